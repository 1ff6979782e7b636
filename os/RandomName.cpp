#include "os/RandomName.h"

#include <sys/random.h>

#include <cerrno>
#include <vector>

#include "os/File.h"

namespace OS {

std::string RandomNameChars(std::size_t count) {
    static constexpr char kNameChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::vector<unsigned char> bytes(count);
    std::size_t got = 0;
    while (got < count) {
        const ssize_t n = getrandom(bytes.data() + got, count - got, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            File::RaiseLastError();
        got += std::size_t(n);
    }
    std::string chars;
    for (unsigned char b : bytes)
        chars += kNameChars[b % 36];
    return chars;
}

}  // namespace OS
