// Whether the desktop named in the environment answers. DISPLAY may name a server that is gone,
// refuses us or never replies: a dialog program started on it fails, or waits for ever.
#pragma once

#include <functional>

namespace Sfx {

enum class DisplayKind { Wayland, X11 };

// Opens and closes a connection to the named display: the compositor's socket for Wayland, the
// X server's handshake, its authorisation included, for X11 (through libxcb, linked in: this
// program loads nothing at run time). False when nothing is named or the display refuses.
bool DisplayConnects(DisplayKind kind);

// The displays the environment names, Wayland first, each asked through `connects` in a child
// process given `limitMs`: one that has not answered by then counts as none.
bool DisplayAnswers(const std::function<bool(DisplayKind)>& connects, int limitMs = 3000);

}  // namespace Sfx
