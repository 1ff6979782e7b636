#include "os/RandomName.h"

#include <random>

namespace OS {

std::string RandomNameChars(std::size_t count) {
    static constexpr char kNameChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device random;  // the system's random source
    std::string chars;
    for (std::size_t i = 0; i < count; ++i)
        chars += kNameChars[random() % 36];
    return chars;
}

}  // namespace OS
