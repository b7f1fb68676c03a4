/*
 * Passes the module's messages to the message box and its yields to Qt's event loop, at a limited
 * rate.
 */
#include "qt_host.h"

#include <QCoreApplication>
#include <QString>

#include "message_box.h"

void QtHost::ShowMessage(const std::u16string& text) {
    message_box::Show(window_, QString::fromStdU16String(text));
}

void QtHost::Yield() {
    constexpr qint64 kNanosecondsBetween = 1'000'000;
    if (sinceEventsHandled_.isValid() && sinceEventsHandled_.nsecsElapsed() < kNanosecondsBetween) {
        return;
    }
    QCoreApplication::processEvents();
    // Restarted after the events, so their own handling time does not count towards the interval.
    sinceEventsHandled_.start();
}
