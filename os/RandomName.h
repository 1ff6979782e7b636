// The part of a name nobody can guess: what temporary names and records of pending names are
// made of.
#pragma once

#include <cstddef>
#include <string>

namespace OS {

// `count` characters of [a-z0-9] from the system's random source.
std::string RandomNameChars(std::size_t count);

// Whether the `count` characters of `name` from `at` are all of [a-z0-9].
inline bool AreRandomNameChars(const std::string& name, std::size_t at, std::size_t count) {
    if (at > name.size() || name.size() - at < count)
        return false;
    for (std::size_t i = at; i < at + count; ++i) {
        const char c = name[i];
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
            return false;
    }
    return true;
}

}  // namespace OS
