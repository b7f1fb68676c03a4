// The program's one way to report to the user: a modal box with the text as plain text,
// an OK button only, no icon and the caption "Marroway". Used by the window and by the
// module's host. While a Recorder exists, messages are recorded instead of shown, so
// that tests never wait on a modal loop.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QDialog;
class QWidget;

namespace message_box {

// The caption of every message box, the window's own caption too.
inline constexpr char kCaption[] = "Marroway";

// Builds the box for text, not yet shown, in the window's font. The text (child
// "messageText", read-only and selectable; a copy gives it back as given) wraps at a
// readable width as wrapped_text breaks it, and scrolls vertically when it is taller than
// most of the screen; it never scrolls sideways. The whole text is also the box's
// accessible description, which screen readers say when it opens. The box is at least
// wide enough for a window manager to show the caption. Its one button is "okButton",
// which has the focus and closes the box.
std::unique_ptr<QDialog> Create(QWidget* parent, const QString& text);

// Shows text in a box made by Create, with the normal cursor also in the middle of a busy
// operation, and returns when the user has closed it, then gives the keyboard back to
// parent. With a Recorder alive, records text and returns at once.
void Show(QWidget* parent, const QString& text);

// Records the texts of all messages shown while it lives, in order. onShow, when set, runs
// for each message at the moment the box would be open. At most one Recorder at a time.
class Recorder {
public:
    Recorder();
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    const QStringList& texts() const { return texts_; }
    std::function<void(const QString&)> onShow;

private:
    friend void Show(QWidget* parent, const QString& text);
    QStringList texts_;
};

}  // namespace message_box
