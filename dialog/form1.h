// The program's one window. The user names a target (WIN.INI or a file), a section, up
// to three keys and values, and an action, then presses Go; Go calls IniModule once and
// reports the outcome in a message box. Exit, Esc, Alt+X or closing the window ends it.
//
// The controls carry their names as objectNames ("txtKeyName_1" for txtKeyName(1)).
// While a Go is under way (a section listing yields to the event loop after each entry),
// further Go clicks are ignored, option clicks are handled as usual, and a close request
// is remembered and carried out once the running Go has shown its message.
#pragma once

#include <QWidget>
#include <array>
#include <cstdint>
#include <string>

class QCloseEvent;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

class Form1 : public QWidget {
    Q_OBJECT

public:
    explicit Form1(QWidget* parent = nullptr);

    // Sets the window state to the initial selection ("Win.Ini", "Query Value"). Runs
    // once, before the window is shown.
    void Form_Load();

    // Shows the window in the centre of its screen, with the keyboard focus on Go.
    void ShowCentred();

    // The selected action (0 Query Value, 1 Query Multiple Value, 2 Write Value, 3 Write
    // Multiple Value) and whether WIN.INI is the target.
    std::int16_t currentAction() const { return CurrentAction; }
    bool useWinIni() const { return UseWinIni; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    using TextBoxArray = std::array<QLineEdit*, 3>;

    void CreateControls();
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
    bool CallModule(std::int16_t action, std::u16string* shownText);
    std::u16string SectionDataBlock() const;

    QPushButton* Command1 = nullptr;
    std::array<QRadioButton*, 2> optWinIni{};
    QLineEdit* txtExtIni = nullptr;
    std::array<QLabel*, 3> Label1{};
    QLineEdit* txtSection = nullptr;
    QFrame* Frame1 = nullptr;
    std::array<QRadioButton*, 4> optAction{};
    TextBoxArray txtKeyName{};
    TextBoxArray txtKeyValue{};
    QPushButton* Command2 = nullptr;

    std::int16_t CurrentAction = 0;
    bool UseWinIni = true;

    bool goUnderWay_ = false;
    bool closeRequested_ = false;
};
