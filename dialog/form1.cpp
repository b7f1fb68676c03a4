#include "form1.h"

#include <QCloseEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>

#include "ini_module.h"
#include "message_box.h"

namespace {

std::u16string TextOf(const QLineEdit* box) {
    return box->text().toStdU16String();
}

QString OutcomeMessage(bool outcome, const std::u16string& shownText) {
    if (!outcome) {
        return QStringLiteral("Function Failed");
    }
    std::u16string message = u"Function Succeeds. ";
    if (!shownText.empty()) {
        message += u"Value is: \r\n" + shownText;
    }
    return QString::fromStdU16String(message);
}

}  // namespace

Form1::Form1(QWidget* parent) : QWidget(parent) {
    CreateControls();
    SetUpKeys();
    ConnectHandlers();
}

void Form1::Form_Load() {
    UseWinIni = true;
    CurrentAction = 0;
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
        move(pos() + screen->availableGeometry().center() - frameGeometry().center());
    }
}

void Form1::closeEvent(QCloseEvent* event) {
    if (goUnderWay_) {
        closeRequested_ = true;
        event->ignore();
        return;
    }
    event->accept();
}

void Form1::Command1_Click() {
    // A Go clicked while the listing of another one yields is ignored.
    if (goUnderWay_) {
        return;
    }
    goUnderWay_ = true;
    std::u16string shownText;
    const bool outcome = CallModule(CurrentAction, &shownText);
    message_box::Show(this, OutcomeMessage(outcome, shownText));
    goUnderWay_ = false;
    if (closeRequested_) {
        closeRequested_ = false;
        close();
    }
}

bool Form1::CallModule(std::int16_t action, std::u16string* shownText) {
    const std::u16string section = TextOf(txtSection);
    const std::u16string key = TextOf(txtKeyName[0]);
    const std::u16string value = TextOf(txtKeyValue[0]);
    const std::u16string fileName = TextOf(txtExtIni);
    switch (action) {
        case 0: {
            const bool found = UseWinIni ? IniModule::GetWinIniValue(section, key)
                                         : IniModule::GetIniFileValue(section, key, fileName);
            txtKeyValue[0]->setText(QString::fromStdU16String(IniModule::IniResult));
            *shownText = IniModule::IniResult;
            return found;
        }
        case 1: {
            const bool listed = UseWinIni ? IniModule::GetWinIniSection(section)
                                          : IniModule::GetIniFileSection(section, fileName);
            *shownText = IniModule::IniResult;
            return listed;
        }
        case 2:
            return IniModule::IsTrue(
                UseWinIni ? IniModule::WriteWinIniValue(section, key, value)
                          : IniModule::WriteIniFileValue(section, key, value, fileName));
        case 3: {
            const std::u16string block = SectionDataBlock();
            return UseWinIni ? IniModule::WriteWinIniSection(section, block)
                             : IniModule::WriteIniFileSection(section, block, fileName);
        }
        default:
            return false;
    }
}

std::u16string Form1::SectionDataBlock() const {
    std::u16string block;
    for (std::size_t row = 0; row < txtKeyName.size(); ++row) {
        block += TextOf(txtKeyName[row]) + u"=" + TextOf(txtKeyValue[row]) + u'\0';
    }
    block += u'\0';
    return block;
}

void Form1::Command2_Click() {
    close();
}

void Form1::optAction_Click(std::int16_t Index) {
    const bool writesAllRows = Index == 3;
    SetControlsEnabled(txtKeyName, writesAllRows);
    SetControlsEnabled(txtKeyValue, writesAllRows);
    if (Index == 0 || Index == 2) {
        txtKeyName[0]->setEnabled(true);
    }
    if (Index == 2) {
        txtKeyValue[0]->setEnabled(true);
    }
    CurrentAction = Index;
}

void Form1::optWinIni_Click(std::int16_t) {
    txtExtIni->setEnabled(optWinIni[1]->isChecked());
    UseWinIni = optWinIni[0]->isChecked();
}

void Form1::SetControlsEnabled(const TextBoxArray& boxes, bool enabled) {
    for (QLineEdit* box : boxes) {
        box->setEnabled(enabled);
    }
}
