// The whole usage of cryvan, from the option tables: --help prints it, and the window shows it
// beside the argument at fault when a command line is refused.
#pragma once

#include <string>

namespace App {

enum class UsageFor { Terminal, Window };

// Columns aligned with spaces, lines of at most 80 characters: meant for a fixed-width font.
std::string UsageText(UsageFor frontEnd);

}  // namespace App
