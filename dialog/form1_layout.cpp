// Form1's controls: names, captions, initial texts and states, positions in twips, tab
// order, names for assistive technology, keys, and the wiring of the control arrays to their shared
// handlers.
#include <QButtonGroup>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <climits>
#include <cmath>

#include "dialog_font.h"
#include "form1.h"
#include "message_box.h"
#include "option_button.h"
#include "option_group.h"

namespace {

// At Qt's 96 logical dots per inch a pixel is 15 twips (1/1440 inch).
constexpr double kTwipsPerPixel = 15.0;

struct Twips {
    int left, top, width, height;
};

int Pixels(int twips) {
    return static_cast<int>(std::lround(twips / kTwipsPerPixel));
}

// Rounds position and size each on its own, so that controls of one size in twips keep one
// size on screen.
void Place(QWidget* control, Twips at) {
    control->setGeometry(Pixels(at.left), Pixels(at.top), Pixels(at.width), Pixels(at.height));
}

template <class Control>
Control* Make(QWidget* parent, const char* name, const QString& caption, Twips at) {
    Control* control = new Control(caption, parent);
    control->setObjectName(QString::fromLatin1(name));
    Place(control, at);
    return control;
}

QLineEdit* MakeTextBox(QWidget* parent, const char* name, const QString& text, Twips at,
                       bool enabled) {
    QLineEdit* box = Make<QLineEdit>(parent, name, text, at);
    box->setMaxLength(INT_MAX);
    box->setEnabled(enabled);
    return box;
}

QPushButton* MakeCommandButton(QWidget* parent, const char* name, const QString& caption,
                               Twips at) {
    QPushButton* button = Make<QPushButton>(parent, name, caption, at);
    // Enter presses the focused button only: no button is the default, each is auto-default.
    button->setAutoDefault(true);
    return button;
}

// Makes buttons one exclusive group. Qt's automatic grouping by parent would also take in
// the buttons of child frames.
template <std::size_t N>
void MakeGroup(QObject* owner, const std::array<QRadioButton*, N>& buttons) {
    auto* group = new QButtonGroup(owner);
    for (std::size_t i = 0; i < N; ++i) {
        group->addButton(buttons[i], static_cast<int>(i));
    }
}

}  // namespace

void Form1::CreateControls() {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QString::fromLatin1(message_box::kCaption));
    setFont(dialog_font::DialogFont());
    setFixedSize(Pixels(4056), Pixels(3516));

    Command1 = MakeCommandButton(this, "Command1", "Go", {1300, 3120, 1300, 320});
    // The target buttons lie on the window; their group covers exactly the two of them.
    fraTarget = new OptionGroup(this, QStringLiteral("Target"));
    fraTarget->setObjectName(QStringLiteral("fraTarget"));
    Place(fraTarget, {216, 100, 2124, 276});
    optWinIni[0] = Make<OptionButton>(fraTarget, "optWinIni_0", "Win.Ini", {0, 0, 1260, 276});
    optWinIni[1] =
        Make<OptionButton>(fraTarget, "optWinIni_1", "External IniFile", {792, 0, 1332, 276});
    // The two rectangles overlap; the second button's indicator lies in the first's.
    optWinIni[1]->raise();
    txtExtIni = MakeTextBox(this, "txtExtIni", "Marroway.ini", {2376, 96, 1428, 276}, false);
    Label1[0] = Make<QLabel>(this, "Label1_0", "Section Name :", {552, 624, 1092, 192});
    txtSection = MakeTextBox(this, "txtSection", "mci extensions", {1920, 600, 1620, 276}, true);

    Frame1 = new OptionGroup(this, QStringLiteral("Action"));
    Frame1->setObjectName(QStringLiteral("Frame1"));
    Place(Frame1, {168, 912, 4572, 636});
    optAction[0] = Make<OptionButton>(Frame1, "optAction_0", "Query Value", {100, 150, 1380, 192});
    optAction[2] = Make<OptionButton>(Frame1, "optAction_2", "Write Value", {2000, 150, 1380, 192});
    optAction[3] =
        Make<OptionButton>(Frame1, "optAction_3", "Write Multiple Value", {2000, 400, 1812, 192});
    optAction[1] =
        Make<OptionButton>(Frame1, "optAction_1", "Query Multiple Value", {100, 400, 1860, 192});

    Label1[1] = Make<QLabel>(this, "Label1_1", "Key Name", {384, 1650, 1092, 192});
    Label1[2] = Make<QLabel>(this, "Label1_2", "Key Value", {2496, 1650, 1092, 192});
    txtKeyName[0] = MakeTextBox(this, "txtKeyName_0", "AVI", {200, 1875, 1300, 300}, true);
    txtKeyName[1] = MakeTextBox(this, "txtKeyName_1", "Key2", {200, 2260, 1300, 300}, false);
    txtKeyName[2] = MakeTextBox(this, "txtKeyName_2", "Key3", {200, 2640, 1300, 300}, false);
    txtKeyValue[0] = MakeTextBox(this, "txtKeyValue_0", "AVIVideo", {2500, 1875, 1300, 300}, false);
    txtKeyValue[1] = MakeTextBox(this, "txtKeyValue_1", "Value2", {2500, 2260, 1300, 300}, false);
    txtKeyValue[2] = MakeTextBox(this, "txtKeyValue_2", "Value3", {2500, 2640, 1300, 300}, false);
    Command2 = MakeCommandButton(this, "Command2", "E&xit", {2688, 3120, 1300, 320});

    MakeGroup(this, optWinIni);
    MakeGroup(this, optAction);
    optWinIni[0]->setChecked(true);
    optAction[0]->setChecked(true);

    QWidget* const tabOrder[] = {Command1,       optWinIni[0],   optWinIni[1],   txtExtIni,
                                 txtSection,     optAction[0],   optAction[2],   optAction[3],
                                 optAction[1],   txtKeyName[0],  txtKeyName[1],  txtKeyName[2],
                                 txtKeyValue[0], txtKeyValue[1], txtKeyValue[2], Command2};
    for (std::size_t i = 1; i < std::size(tabOrder); ++i) {
        setTabOrder(tabOrder[i - 1], tabOrder[i]);
    }
}

void Form1::NameForAssistiveTechnology() {
    Label1[0]->setBuddy(txtSection);
    Label1[1]->setBuddy(txtKeyName[0]);
    Label1[2]->setBuddy(txtKeyValue[0]);
    txtExtIni->setAccessibleName(QStringLiteral("File Name"));
    txtSection->setAccessibleName(QStringLiteral("Section Name"));
    for (std::size_t row = 0; row < txtKeyName.size(); ++row) {
        const QString number = QString::number(row + 1);
        txtKeyName[row]->setAccessibleName(QStringLiteral("Key Name ") + number);
        txtKeyValue[row]->setAccessibleName(QStringLiteral("Key Value ") + number);
    }
}

void Form1::SetUpKeys() {
    // Esc presses Exit from anywhere in the window; Alt+X comes with the "E&xit" caption.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, Command2, &QPushButton::click);
}

void Form1::ConnectHandlers() {
    connect(Command1, &QPushButton::clicked, this, &Form1::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &Form1::Command2_Click);
    const auto connectArray = [this](const auto& buttons, void (Form1::*handler)(std::int16_t)) {
        for (std::size_t i = 0; i < buttons.size(); ++i) {
            connect(buttons[i], &QRadioButton::toggled, this, [this, handler, i](bool selected) {
                if (selected) {
                    (this->*handler)(static_cast<std::int16_t>(i));
                }
            });
        }
    };
    connectArray(optAction, &Form1::optAction_Click);
    connectArray(optWinIni, &Form1::optWinIni_Click);
}
