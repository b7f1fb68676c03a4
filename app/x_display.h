// Whether the window can be shown. Qt aborts with a core dump when it cannot connect to
// the X display, so the program tries the connection itself first and, when it fails,
// says so in one line instead.
#pragma once

#include <optional>
#include <string>

namespace x_display {

// Nothing when the window can be shown, or Qt is left to decide (a platform chosen in
// QT_QPA_PLATFORM, or a Wayland display); otherwise the one line, without the final
// newline, that tells why not.
std::optional<std::string> WhyNoDisplay();

}  // namespace x_display
