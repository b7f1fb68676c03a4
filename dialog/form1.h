// The program's one window. The user names a target (WIN.INI or a file), a section, up
// to three keys and values, and an action, then presses Go; Go calls IniModule once and
// reports the outcome in a message box. Exit, Esc, Alt+X or closing the window ends it.
//
// The controls carry their names as objectNames ("txtKeyName_1" for txtKeyName(1)).
// From the click on Go until its message box is closed the window takes no keyboard or
// mouse input: keys typed while the operation runs (a section listing yields to the event
// loop after each entry) are dropped, so they neither run Go again nor act on the window.
// A close request from the window system is remembered and carried out once the running
// Go has shown its message.
#pragma once

#include <QWidget>
#include <array>
#include <cstdint>
#include <string>

class QCloseEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class OptionGroup;

class Form1 : public QWidget {
    Q_OBJECT

public:
    explicit Form1(QWidget* parent = nullptr);

    // Sets the window state to the initial selection ("Win.Ini", "Query Value"). Runs
    // once, before the window is shown.
    void Form_Load();

    // Shows the window in the centre of its screen, with the keyboard focus on Go.
    void ShowCentred();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The actions, numbered as the optAction buttons are.
    enum class Action : std::int16_t {
        kQueryValue = 0,
        kQueryMultipleValue = 1,
        kWriteValue = 2,
        kWriteMultipleValue = 3,
    };
    using TextBoxArray = std::array<QLineEdit*, 3>;

    void CreateControls();
    void NameForAssistiveTechnology();
    void SetUpKeys();
    void ConnectHandlers();
    void CentreOnScreen();

    void Command1_Click();
    void Command2_Click();
    void optAction_Click(std::int16_t Index);
    void optWinIni_Click(std::int16_t Index);
    void SetControlsEnabled(const TextBoxArray& boxes, bool enabled);

    // Calls the module operation that matches the action and target; returns its outcome
    // and sets *shownText to the text the success message carries.
    bool CallModule(Action action, std::u16string* shownText);
    std::u16string SectionDataBlock() const;
    bool IsInputToThisWindow(QObject* receiver, const QEvent& event) const;

    QPushButton* Command1 = nullptr;
    OptionGroup* fraTarget = nullptr;
    std::array<QRadioButton*, 2> optWinIni{};
    QLineEdit* txtExtIni = nullptr;
    std::array<QLabel*, 3> Label1{};
    QLineEdit* txtSection = nullptr;
    OptionGroup* Frame1 = nullptr;
    std::array<QRadioButton*, 4> optAction{};
    TextBoxArray txtKeyName{};
    TextBoxArray txtKeyValue{};
    QPushButton* Command2 = nullptr;

    Action CurrentAction = Action::kQueryValue;
    bool UseWinIni = true;

    bool GoUnderWay = false;
    bool CloseRequested = false;
};
