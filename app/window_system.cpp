#include "window_system.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QDir>
#include <QLibraryInfo>
#include <cstdlib>
#include <cstring>

namespace window_system {
namespace {

const char* Variable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : nullptr;
}

// Connects as Qt's X platform would (DISPLAY, XAUTHORITY) and disconnects at once.
bool CanConnectToX() {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const bool connected = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    return connected;
}

// The socket a Wayland client connects to: the name itself when it is a path, otherwise
// the name in XDG_RUNTIME_DIR. Empty when there is none.
std::string WaylandSocketPath(const char* display) {
    if (display[0] == '/') {
        return display;
    }
    const char* runtimeDir = Variable("XDG_RUNTIME_DIR");
    return runtimeDir != nullptr ? std::string(runtimeDir) + "/" + display : std::string();
}

// Connects to the socket as a Wayland client would and disconnects at once.
bool CanConnectToWayland(const char* display) {
    const std::string path = WaylandSocketPath(display);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof(address.sun_path)) {
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0) {
        return false;
    }
    const bool connected =
        ::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    ::close(socket);
    return connected;
}

// Whether Qt has a Wayland platform plugin (Debian ships it in qt6-wayland).
bool HasWaylandPlugin() {
    const QDir platforms(QLibraryInfo::path(QLibraryInfo::PluginsPath) + "/platforms");
    return !platforms.entryList({QStringLiteral("libqwayland-*")}, QDir::Files).isEmpty();
}

}  // namespace

Choice Choose() {
    if (Variable("QT_QPA_PLATFORM") != nullptr) {
        return {};
    }
    std::string reasons;
    if (const char* wayland = Variable("WAYLAND_DISPLAY")) {
        if (!CanConnectToWayland(wayland)) {
            reasons = "cannot connect to WAYLAND_DISPLAY " + std::string(wayland);
        } else if (!HasWaylandPlugin()) {
            reasons = "WAYLAND_DISPLAY " + std::string(wayland) +
                      " needs Qt's Wayland plugin, Debian package qt6-wayland";
        } else {
            return {"wayland", {}};
        }
    }
    const char* x = Variable("DISPLAY");
    if (x != nullptr && CanConnectToX()) {
        return {"xcb", {}};
    }
    const std::string xReason =
        x == nullptr ? "DISPLAY is not set" : "cannot connect to DISPLAY " + std::string(x);
    reasons = reasons.empty() ? xReason : reasons + "; " + xReason;
    return {{}, "marroway: no display to show the window on (" + reasons + ")"};
}

}  // namespace window_system
