// Which window system the window goes to. Qt aborts with a core dump when it cannot
// connect to its display or has no plugin for it, so the program looks for a display it
// can reach itself first and, when there is none, says so in one line instead.
#pragma once

#include <string>

namespace window_system {

struct Choice {
    // The Qt platform to start ("wayland", "xcb"), or empty to leave it to Qt (a platform
    // named in QT_QPA_PLATFORM).
    std::string platform;
    // When the window cannot be shown: the one line, without the final newline, that
    // tells why. Empty otherwise.
    std::string whyNot;
};

// A Wayland display (WAYLAND_DISPLAY) whose socket accepts a connection and for which
// Qt has its plugin comes first, as Qt itself prefers it; then an X display (DISPLAY)
// that accepts a connection.
Choice Choose();

}  // namespace window_system
