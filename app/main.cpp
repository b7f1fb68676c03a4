// Starts the program: the application, the window and its handlers, the module's host,
// then the event loop until the window is closed.
#include <QApplication>
#include <cstdio>
#include <cstdlib>

#include "form1.h"
#include "host.h"
#include "qt_host.h"

namespace {

bool IsSet(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

// Qt aborts when it finds no display; say so in one line instead.
bool DisplayAvailable() {
    return IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY") || IsSet("QT_QPA_PLATFORM");
}

}  // namespace

int main(int argc, char* argv[]) {
    if (!DisplayAvailable()) {
        std::fputs(
            "marroway: no display to show the window on (DISPLAY and WAYLAND_DISPLAY are unset)\n",
            stderr);
        return EXIT_FAILURE;
    }
    QApplication application(argc, argv);
    Form1 window;
    QtHost host(&window);
    IniModule::SetHost(&host);
    window.Form_Load();
    window.ShowCentred();
    const int status = QApplication::exec();
    IniModule::SetHost(nullptr);
    return status;
}
