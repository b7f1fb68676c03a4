// The roles under which assistive technology sees the dialog's own widget classes. Qt
// tells a plain QWidget as a "filler" and a QFrame as a "frame", the role of a window, so
// a screen reader would take the window for an unnamed part of something else and the
// option groups for inactive windows, and drop their focus events.
#pragma once

namespace accessible_roles {

// Form1 becomes a window, OptionGroup a group. Takes effect once, for the process.
void Install();

}  // namespace accessible_roles
