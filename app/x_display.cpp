/*
 * Tries a platform override, then a real X connection, then the mere presence of a Wayland
 * display, and words the refusal when none of them holds.
 */
#include "x_display.h"

#include <xcb/xcb.h>

#include <cstdlib>

namespace x_display {
namespace {

// A variable set to an empty string counts as unset.
const char* Variable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : nullptr;
}

// Connects as Qt's X platform would (DISPLAY, XAUTHORITY) and disconnects at once.
bool CanConnect() {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    // xcb_connect returns a connection object even on failure, never null, so the error must be
    // queried and the object released either way.
    const bool connected = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    return connected;
}

}  // namespace

std::optional<std::string> WhyNoDisplay() {
    if (Variable("QT_QPA_PLATFORM") != nullptr) {
        return std::nullopt;
    }
    const char* display = Variable("DISPLAY");
    if (display != nullptr && CanConnect()) {
        return std::nullopt;
    }
    // Also reached when DISPLAY is set but refuses the connection.
    if (Variable("WAYLAND_DISPLAY") != nullptr) {
        return std::nullopt;
    }
    const std::string reason = display == nullptr
                                   ? "DISPLAY is not set"
                                   : "cannot connect to DISPLAY " + std::string(display);
    return "marroway: no display to show the window on (" + reason + ")";
}

}  // namespace x_display
