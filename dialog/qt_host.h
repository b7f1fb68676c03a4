// The module's host on Qt: its messages go through message_box::Show, over the program's
// window, and its yield handles the pending events once.
#pragma once

#include <QElapsedTimer>
#include <string>

#include "host.h"

class QWidget;

class QtHost final : public IniModule::Host {
public:
    // window: the parent of the message boxes; null shows them on their own.
    explicit QtHost(QWidget* window) : window_(window) {}

    void ShowMessage(const std::u16string& text) override;
    // Handles the pending events, unless it did so less than a millisecond ago: a listing
    // yields after each entry, and asking the window system 100,000 times would take
    // longer than the listing itself, while nothing waits more than a millisecond.
    void Yield() override;

private:
    QWidget* window_;
    QElapsedTimer sinceEventsHandled_;
};
