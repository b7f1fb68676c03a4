// The window's keys: Esc and Alt+X press Exit from anywhere, Enter presses only the
// focused button and does nothing in a text box or on an option button.
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "dialog_test_suites.h"
#include "form1_fixture.h"
#include "message_box.h"
#include "test_files.h"

using dialog_tests::Find;

// Sends one key press to a newly shown window per data row and checks which of two things
// followed. Clicks counted on Command2 and the window's visibility show whether it exited; the
// number of recorded messages shows whether Command1 ran. A row names the focused control, the
// key, its modifiers and both outcomes, and keys() plays them in order: focus first, then the key,
// then the checks.
class Form1KeysTest : public QObject {
    Q_OBJECT

private slots:
    void keys_data() {
        QTest::addColumn<QString>("focus");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("exits");
        QTest::addColumn<bool>("runsGo");
        const int none = Qt::NoModifier;
        const int alt = Qt::AltModifier;
        const auto row = [](const char* name, const char* focus, Qt::Key key, int modifiers,
                            bool exits, bool runsGo) {
            // The key goes in as an int to match its column; keys() turns it and the modifiers
            // back into Qt types.
            QTest::newRow(name) << focus << int(key) << modifiers << exits << runsGo;
        };
        row("Esc on Go", "Command1", Qt::Key_Escape, none, true, false);
        row("Esc in a text box", "txtSection", Qt::Key_Escape, none, true, false);
        row("Esc on an option", "optAction_0", Qt::Key_Escape, none, true, false);
        row("Alt+X in a text box", "txtKeyName_0", Qt::Key_X, alt, true, false);
        row("Alt+X on Go", "Command1", Qt::Key_X, alt, true, false);
        row("Enter on Go", "Command1", Qt::Key_Return, none, false, true);
        row("keypad Enter on Go", "Command1", Qt::Key_Enter, none, false, true);
        row("Space on Go", "Command1", Qt::Key_Space, none, false, true);
        row("Enter on Exit", "Command2", Qt::Key_Return, none, true, false);
        row("Enter in a text box", "txtSection", Qt::Key_Return, none, false, false);
        row("Enter on an option", "optWinIni_0", Qt::Key_Return, none, false, false);
        row("x alone in a text box", "txtKeyName_0", Qt::Key_X, none, false, false);
    }

    void keys() {
        QFETCH(QString, focus);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, exits);
        QFETCH(bool, runsGo);
        dialog_tests::Form1Scene scene;
        auto& [profile, messages, shown] = scene;
        // The spy must exist before the key is sent, since it counts only clicks made after its
        // construction.
        QSignalSpy exitClicks(Find<QPushButton>(shown.form, "Command2"), &QPushButton::clicked);
        Find(shown.form, focus)->setFocus(Qt::TabFocusReason);
        dialog_tests::PressKey(shown.form, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        if (exits) {
            // Alt+X animates its click.
            QTRY_COMPARE(exitClicks.count(), 1);
        } else {
            // Long enough for an animated click to land, were there one.
            QTest::qWait(200);
            QCOMPARE(exitClicks.count(), 0);
        }
        QCOMPARE(shown.form.isVisible(), !exits);
        // A row such as "x alone in a text box" expects neither outcome: no click on Command2, a
        // window still visible and no message.
        QCOMPARE(messages.texts().size(), runsGo ? 1 : 0);
    }
};

DIALOG_TEST_SUITE(Form1KeysTest);

#include "form1_keys_test.moc"
