// The static program has no name service: glibc's resolver would load one at run time, from a
// glibc that may not be the one linked in. The only hosts this program resolves are those of an
// X display on TCP (libxcb's connect), which are numeric or "localhost" (ssh's forwarding): the
// linker sends libxcb's calls here (-Wl,--wrap=getaddrinfo), and any other name fails as an
// unknown host would.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int __wrap_getaddrinfo(const char* node, const char* service, const addrinfo* hints,
                                  addrinfo** results);

namespace {

// One result laid out as glibc lays it out, the address in the same block, so that its
// freeaddrinfo releases it.
addrinfo* Result(int family, const void* address, int port, const addrinfo* hints) {
    const std::size_t size = family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
    auto* result = static_cast<addrinfo*>(std::calloc(1, sizeof(addrinfo) + size));
    if (!result)
        return nullptr;
    auto* where = reinterpret_cast<sockaddr*>(result + 1);
    if (family == AF_INET) {
        auto* in = reinterpret_cast<sockaddr_in*>(where);
        in->sin_family = AF_INET;
        in->sin_port = htons(static_cast<std::uint16_t>(port));
        std::memcpy(&in->sin_addr, address, sizeof in->sin_addr);
    } else {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(where);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(static_cast<std::uint16_t>(port));
        std::memcpy(&in6->sin6_addr, address, sizeof in6->sin6_addr);
    }
    result->ai_family = family;
    result->ai_socktype = hints ? hints->ai_socktype : SOCK_STREAM;
    result->ai_protocol = hints ? hints->ai_protocol : 0;
    result->ai_addrlen = static_cast<socklen_t>(size);
    result->ai_addr = where;
    return result;
}

}  // namespace

extern "C" int __wrap_getaddrinfo(const char* node, const char* service, const addrinfo* hints,
                                  addrinfo** results) {
    *results = nullptr;
    if (!node)
        return EAI_NONAME;
    int port = 0;
    if (service) {
        char* end = nullptr;
        errno = 0;
        const long value = std::strtol(service, &end, 10);
        if (*service == '\0' || *end != '\0' || errno != 0 || value < 0 || value > 65535)
            return EAI_SERVICE;
        port = static_cast<int>(value);
    }
    in_addr v4{};
    in6_addr v6{};
    bool hasV4 = false, hasV6 = false;
    if (std::strcmp(node, "localhost") == 0) {
        v4.s_addr = htonl(INADDR_LOOPBACK);
        v6 = in6addr_loopback;
        hasV4 = hasV6 = true;
    } else if (inet_pton(AF_INET, node, &v4) == 1) {
        hasV4 = true;
    } else if (inet_pton(AF_INET6, node, &v6) == 1) {
        hasV6 = true;
    } else {
        return EAI_NONAME;
    }
    const int family = hints ? hints->ai_family : AF_UNSPEC;
    addrinfo** next = results;
    if (hasV4 && (family == AF_UNSPEC || family == AF_INET)) {
        if (!(*next = Result(AF_INET, &v4, port, hints)))
            return EAI_MEMORY;
        next = &(*next)->ai_next;
    }
    if (hasV6 && (family == AF_UNSPEC || family == AF_INET6)) {
        if (!(*next = Result(AF_INET6, &v6, port, hints))) {
            freeaddrinfo(*results);
            *results = nullptr;
            return EAI_MEMORY;
        }
    }
    return *results ? 0 : EAI_FAMILY;
}
