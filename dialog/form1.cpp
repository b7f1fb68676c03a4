/*
 * Runs one INI operation at a time from the state of the window's controls. The option handlers
 * keep CurrentAction and UseWinIni in step with the buttons; Command1_Click passes the action to
 * CallModule, which reads the text boxes and makes the module call, and then shows the outcome.
 * Between the click and the closed message box, GoUnderWay and an event filter on the whole
 * application hold back input, and closeEvent turns a close into CloseRequested, which the end of
 * Command1_Click carries out.
 */
#include "form1.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QWindow>

#include "accessible_roles.h"
#include "ini_module.h"
#include "message_box.h"
#include "option_group.h"

namespace {

std::u16string TextOf(const QLineEdit* box) {
    return box->text().toStdU16String();
}

QString OutcomeMessage(bool outcome, const std::u16string& shownText) {
    if (!outcome) {
        return QStringLiteral("Function Failed");
    }
    std::u16string message = u"Function Succeeds. ";
    // Writes leave shownText empty, as does an empty value, so their message is the first sentence
    // alone.
    if (!shownText.empty()) {
        message += u"Value is: \r\n" + shownText;
    }
    return QString::fromStdU16String(message);
}

}  // namespace

// CreateControls must come first, because the later steps use the pointers it sets.
// ConnectHandlers comes last, so the buttons checked during creation do not call the click
// handlers; the initial state comes from Form_Load and the member defaults.
Form1::Form1(QWidget* parent) : QWidget(parent) {
    accessible_roles::Install();
    CreateControls();
    NameForAssistiveTechnology();
    SetUpKeys();
    ConnectHandlers();
}

void Form1::Form_Load() {
    UseWinIni = true;
    CurrentAction = Action::kQueryValue;
}

void Form1::ShowCentred() {
    // Once before showing, to appear in place, and once after, when the frame is known.
    CentreOnScreen();
    show();
    CentreOnScreen();
    // Without a window manager the window gets the keyboard only when it asks for it.
    activateWindow();
    Command1->setFocus(Qt::ActiveWindowFocusReason);
}

void Form1::CentreOnScreen() {
    if (const QScreen* screen = this->screen()) {
        // Moves by the distance between the two centres. With the screen's centre at (960, 520)
        // and the frame's at (400, 300), the window shifts by (560, 220).
        move(pos() + screen->availableGeometry().center() - frameGeometry().center());
    }
}

void Form1::closeEvent(QCloseEvent* event) {
    // The running operation still uses the window and its text boxes, so the close has to wait.
    if (GoUnderWay) {
        CloseRequested = true;
        event->ignore();
        return;
    }
    event->accept();
}

bool Form1::IsInputToThisWindow(QObject* receiver, const QEvent& event) const {
    switch (event.type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
            break;
        default:
            // Painting, timers and other events go through, so the window can still redraw during
            // an operation.
            return false;
    }
    // The window system delivers to the window, which hands on to its widgets (and a
    // mouse press there moves the focus); shortcuts go to widgets and to the window's own
    // QShortcut (Esc).
    if (const auto* widget = qobject_cast<const QWidget*>(receiver)) {
        // A dialog is its own window() even when this window is its parent, so its input is not
        // held back.
        return widget->window() == this;
    }
    return receiver == windowHandle() || receiver->parent() == this;
}

bool Form1::eventFilter(QObject* watched, QEvent* event) {
    if (!IsInputToThisWindow(watched, *event)) {
        return QWidget::eventFilter(watched, event);
    }
    // An accepted override keeps a key from being taken as a shortcut; the key itself
    // then comes as a KeyPress, dropped here too.
    event->accept();
    return true;
}

void Form1::Command1_Click() {
    // The operation and the message box can run the event loop, so a second call could otherwise
    // start inside the first.
    if (GoUnderWay) {
        return;
    }
    GoUnderWay = true;
    // On the application object the filter sees events before their receivers do, including those
    // for child widgets and the native window.
    QApplication::instance()->installEventFilter(this);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The window system shows the cursor now, not when the event loop next runs.
    QGuiApplication::sync();
    std::u16string shownText;
    const bool outcome = CallModule(CurrentAction, &shownText);
    QApplication::restoreOverrideCursor();
    message_box::Show(this, OutcomeMessage(outcome, shownText));
    // The filter stays until the message box is closed, so input to the window behind it is
    // dropped too.
    QApplication::instance()->removeEventFilter(this);
    // This must be cleared before close() below, or closeEvent would only put the close off again.
    GoUnderWay = false;
    if (CloseRequested) {
        CloseRequested = false;
        close();
    }
}

bool Form1::CallModule(Action action, std::u16string* shownText) {
    // The texts are copied before the call, so the operation works on fixed values even if events
    // are handled meanwhile. Disabled boxes are read as well.
    const std::u16string section = TextOf(txtSection);
    const std::u16string key = TextOf(txtKeyName[0]);
    const std::u16string value = TextOf(txtKeyValue[0]);
    const std::u16string fileName = TextOf(txtExtIni);
    switch (action) {
        case Action::kQueryValue: {
            const bool found = UseWinIni ? IniModule::GetWinIniValue(section, key)
                                         : IniModule::GetIniFileValue(section, key, fileName);
            // The box takes the module's result even when the value was not found, and although
            // the box is disabled for this action.
            txtKeyValue[0]->setText(QString::fromStdU16String(IniModule::IniResult));
            // The start of a long value, not its end.
            txtKeyValue[0]->setCursorPosition(0);
            *shownText = IniModule::IniResult;
            return found;
        }
        case Action::kQueryMultipleValue: {
            const bool listed = UseWinIni ? IniModule::GetWinIniSection(section)
                                          : IniModule::GetIniFileSection(section, fileName);
            *shownText = IniModule::IniResult;
            return listed;
        }
        case Action::kWriteValue:
            return IniModule::IsTrue(
                UseWinIni ? IniModule::WriteWinIniValue(section, key, value)
                          : IniModule::WriteIniFileValue(section, key, value, fileName));
        case Action::kWriteMultipleValue: {
            const std::u16string block = SectionDataBlock();
            return UseWinIni ? IniModule::WriteWinIniSection(section, block)
                             : IniModule::WriteIniFileSection(section, block, fileName);
        }
    }
    return false;
}

std::u16string Form1::SectionDataBlock() const {
    std::u16string block;
    for (std::size_t row = 0; row < txtKeyName.size(); ++row) {
        // The null is added as a character, since a string literal holding only a null would
        // append nothing. The initial texts give AVI=AVIVideo, Key2=Value2 and Key3=Value3, each
        // ended by a null, and one more null ends the block.
        block += TextOf(txtKeyName[row]) + u"=" + TextOf(txtKeyValue[row]) + u'\0';
    }
    block += u'\0';
    return block;
}

void Form1::Command2_Click() {
    close();
}

void Form1::optAction_Click(std::int16_t Index) {
    // The index is the button's position in optAction, so that order and the enum's numbers must
    // agree.
    const auto action = static_cast<Action>(Index);
    const bool writesAllRows = action == Action::kWriteMultipleValue;
    // All rows are set first and the first row is then opened as needed: Query Value leaves one
    // key box enabled, Write Value adds its value box, and Query Multiple Value leaves none.
    SetControlsEnabled(txtKeyName, writesAllRows);
    SetControlsEnabled(txtKeyValue, writesAllRows);
    if (action == Action::kQueryValue || action == Action::kWriteValue) {
        txtKeyName[0]->setEnabled(true);
    }
    if (action == Action::kWriteValue) {
        txtKeyValue[0]->setEnabled(true);
    }
    CurrentAction = action;
}

void Form1::optWinIni_Click(std::int16_t) {
    // Both settings are read from the buttons themselves, so the index is not needed.
    txtExtIni->setEnabled(optWinIni[1]->isChecked());
    UseWinIni = optWinIni[0]->isChecked();
}

void Form1::SetControlsEnabled(const TextBoxArray& boxes, bool enabled) {
    for (QLineEdit* box : boxes) {
        box->setEnabled(enabled);
    }
}
