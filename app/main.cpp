// Starts the program: reads the command line, makes sure there is a display, then the
// application, the window and its handlers, the module's host, and the event loop until
// the window is closed.
#include <QApplication>
#include <QIcon>
#include <cstdio>
#include <cstdlib>

#include "command_line.h"
#include "form1.h"
#include "host.h"
#include "qt_host.h"
#include "window_system.h"

namespace {

constexpr int kUsageStatus = 2;

// The icon in every size the program carries (app/icons, built into the program).
QIcon ApplicationIcon() {
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
        icon.addFile(QStringLiteral(":/icons/%1x%1/marroway.png").arg(size));
    }
    return icon;
}

int RunWindow(int argc, char* argv[], const std::string& platform) {
    if (!platform.empty()) {
        qputenv("QT_QPA_PLATFORM", platform.c_str());
    }
    QApplication application(argc, argv);
    QApplication::setWindowIcon(ApplicationIcon());
    Form1 window;
    QtHost host(&window);
    IniModule::SetHost(&host);
    window.Form_Load();
    window.ShowCentred();
    const int status = QApplication::exec();
    IniModule::SetHost(nullptr);
    return status;
}

}  // namespace

int main(int argc, char* argv[]) {
    const command_line::Request request = command_line::Parse(argc, argv);
    switch (request.action) {
        case command_line::Action::kPrintHelp:
            std::fputs(command_line::HelpText(), stdout);
            return EXIT_SUCCESS;
        case command_line::Action::kPrintVersion:
            std::puts("marroway " MARROWAY_VERSION);
            return EXIT_SUCCESS;
        case command_line::Action::kUsageError:
            std::fprintf(stderr, "%s\n", request.error.c_str());
            return kUsageStatus;
        case command_line::Action::kOpenWindow:
            break;
    }
    const window_system::Choice display = window_system::Choose();
    if (!display.whyNot.empty()) {
        std::fprintf(stderr, "%s\n", display.whyNot.c_str());
        return EXIT_FAILURE;
    }
    return RunWindow(argc, argv, display.platform);
}
