#include "app/sfx/DisplayProbe.h"

#include "app/console/AnswersWithin.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

namespace Sfx {

namespace {

const char* Named(const char* variable) {
    const char* value = std::getenv(variable);
    return value && *value ? value : nullptr;
}

// Where the Wayland client library connects: the name itself when absolute, else in the user's
// runtime folder.
bool WaylandConnects() {
    const char* name = Named("WAYLAND_DISPLAY");
    if (!name)
        return false;
    std::string path = name;
    if (path[0] != '/') {
        const char* runtime = Named("XDG_RUNTIME_DIR");
        if (!runtime)
            return false;
        path = std::string(runtime) + "/" + path;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool ok = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return ok;
}

bool X11Connects() {
    if (!Named("DISPLAY"))
        return false;
    // The handshake includes the authorisation: a display that refuses us fails here.
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const bool ok = connection && xcb_connection_has_error(connection) == 0;
    if (connection)
        xcb_disconnect(connection);
    return ok;
}

}  // namespace

bool DisplayConnects(DisplayKind kind) {
    return kind == DisplayKind::Wayland ? WaylandConnects() : X11Connects();
}

bool DisplayAnswers(const std::function<bool(DisplayKind)>& connects, int limitMs) {
    // In a child: a server that takes the connection and never replies costs the limit.
    const std::chrono::milliseconds limit(limitMs);
    return (Named("WAYLAND_DISPLAY") &&
            App::AnswersWithin([&] { return connects(DisplayKind::Wayland); }, limit)) ||
           (Named("DISPLAY") &&
            App::AnswersWithin([&] { return connects(DisplayKind::X11); }, limit));
}

}  // namespace Sfx
