#include "qt_host.h"

#include <QCoreApplication>
#include <QString>

#include "message_box.h"

void QtHost::ShowMessage(const std::u16string& text) {
    message_box::Show(window_, QString::fromStdU16String(text));
}

void QtHost::Yield() {
    QCoreApplication::processEvents();
}
