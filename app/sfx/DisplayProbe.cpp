#include "app/sfx/DisplayProbe.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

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

// `connects(kind)` in a child, so that a server that accepts the connection and never replies
// costs `limitMs`, not the run.
bool AnswersWithin(const std::function<bool(DisplayKind)>& connects, DisplayKind kind,
                   int limitMs) {
    const pid_t child = fork();
    if (child < 0)
        return false;
    if (child == 0)
        _exit(connects(kind) ? 0 : 1);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child)
            return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (done < 0 || std::chrono::steady_clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    return false;
}

}  // namespace

bool DisplayConnects(DisplayKind kind) {
    return kind == DisplayKind::Wayland ? WaylandConnects() : X11Connects();
}

bool DisplayAnswers(const std::function<bool(DisplayKind)>& connects, int limitMs) {
    return (Named("WAYLAND_DISPLAY") && AnswersWithin(connects, DisplayKind::Wayland, limitMs)) ||
           (Named("DISPLAY") && AnswersWithin(connects, DisplayKind::X11, limitMs));
}

}  // namespace Sfx
