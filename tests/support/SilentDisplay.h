// An X display on loopback whose server takes every connection and never replies: what a
// forwarded display looks like once its far end is gone.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>

class SilentDisplay {
  public:
    SilentDisplay() {
        m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_fd < 0)
            return;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        for (int display = 50; display < 100; ++display) {
            address.sin_port = htons(std::uint16_t(6000 + display));
            if (bind(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
                listen(m_fd, 4) == 0) {
                m_name = "127.0.0.1:" + std::to_string(display);
                return;
            }
        }
    }
    ~SilentDisplay() {
        if (m_fd >= 0)
            close(m_fd);
    }
    SilentDisplay(const SilentDisplay&) = delete;
    SilentDisplay& operator=(const SilentDisplay&) = delete;

    // The value for DISPLAY; empty when no port could be had.
    const std::string& Name() const { return m_name; }

  private:
    int m_fd = -1;
    std::string m_name;
};
