// What the window does with events that arrive while a Go is under way: the section
// listing yields to the event loop after each entry, and Qt delivers whatever is queued.
// Keys and clicks on the window are dropped, so nothing runs twice and nothing changes
// under the running Go; a close request from the window system waits until the running
// Go has shown its message. The busy cursor shows until the message box opens.
#include <QApplication>
#include <QCursor>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include "dialog_test_suites.h"
#include "form1_fixture.h"
#include "message_box.h"
#include "test_files.h"

using dialog_tests::Find;
using dialog_tests::ShownForm1;

namespace {

const std::string kThreeKeys = "[mci extensions]\r\na=1\r\nb=2\r\nc=3\r\n";
const QString kListing =
    QStringLiteral("Function Succeeds. Value is: \r\na = 1\r\nb = 2\r\nc = 3\r\n");

enum class During { kGo, kReturnOnGo, kExit, kEsc, kAltX, kWindowClose, kOptionClick, kTyping };

void Deliver(During event, Form1& form) {
    switch (event) {
        case During::kGo:
            dialog_tests::Click(form, "Command1");
            break;
        case During::kReturnOnGo:
            dialog_tests::PressKey(form, Qt::Key_Return);
            break;
        case During::kTyping:
            // Into the section box; Go below then still lists "mci extensions".
            Find(form, "txtSection")->setFocus(Qt::OtherFocusReason);
            QTest::keyClicks(Find(form, "txtSection"), QStringLiteral("typed"));
            Find(form, "Command1")->setFocus(Qt::OtherFocusReason);
            break;
        case During::kExit:
            dialog_tests::Click(form, "Command2");
            break;
        case During::kEsc:
            dialog_tests::PressKey(form, Qt::Key_Escape);
            break;
        case During::kAltX:
            dialog_tests::PressKey(form, Qt::Key_X, Qt::AltModifier);
            // The access key would animate its click; give it the time inside this yield.
            QTest::qWait(300);
            break;
        case During::kWindowClose:
            // The title bar's close, as the window system delivers it.
            form.windowHandle()->close();
            break;
        case During::kOptionClick:
            dialog_tests::Click(form, "optAction_2");
            break;
    }
}

}  // namespace

Q_DECLARE_METATYPE(During)

class Form1ReentrancyTest : public QObject {
    Q_OBJECT

private slots:
    void eventDuringListing_data() {
        QTest::addColumn<During>("event");
        QTest::addColumn<bool>("closesAfterMessage");
        QTest::newRow("second Go is dropped") << During::kGo << false;
        QTest::newRow("Return on Go is dropped") << During::kReturnOnGo << false;
        QTest::newRow("Exit is dropped") << During::kExit << false;
        QTest::newRow("Esc is dropped") << During::kEsc << false;
        QTest::newRow("Alt+X is dropped") << During::kAltX << false;
        QTest::newRow("option click is dropped") << During::kOptionClick << false;
        QTest::newRow("typing is dropped") << During::kTyping << false;
        QTest::newRow("window close waits for the message") << During::kWindowClose << true;
    }

    void eventDuringListing() {
        QFETCH(During, event);
        QFETCH(bool, closesAfterMessage);
        ShownForm1 shown;
        {
            const test_files::ScopedProfileDir profile;
            test_files::WriteFile(profile.winIni(), kThreeKeys);
            message_box::Recorder messages;
            QList<bool> visibleAtMessage;
            QList<bool> busyAtMessage;
            messages.onShow = [&](const QString&) {
                visibleAtMessage << shown.form.isVisible();
                busyAtMessage << (QApplication::overrideCursor() != nullptr);
            };
            dialog_tests::Click(shown.form, "optAction_1");
            Find(shown.form, "Command1")->setFocus(Qt::TabFocusReason);

            // Runs at the listing's first yield, like input queued while Go was pressed.
            bool busyDuring = false;
            QTimer::singleShot(0, &shown.form, [&] {
                const QCursor* cursor = QApplication::overrideCursor();
                busyDuring = cursor != nullptr && cursor->shape() == Qt::WaitCursor;
                Deliver(event, shown.form);
            });
            dialog_tests::Click(shown.form, "Command1");

            QVERIFY(busyDuring);
            QCOMPARE(messages.texts(), QStringList{kListing});
            QCOMPARE(visibleAtMessage, QList<bool>{true});
            QCOMPARE(busyAtMessage, QList<bool>{false});
            QCOMPARE(QApplication::overrideCursor(), nullptr);
        }
        QCOMPARE(shown.form.isVisible(), !closesAfterMessage);
        if (!closesAfterMessage) {
            // The action is still the listing, the focus still on Go.
            QVERIFY(Find<QRadioButton>(shown.form, "optAction_1")->isChecked());
            QVERIFY(!Find(shown.form, "txtKeyValue_0")->isEnabled());
            QCOMPARE(QApplication::focusWidget(), Find(shown.form, "Command1"));
            QCOMPARE(dialog_tests::ObservedGo(shown.form),
                     QString("Query Multiple Value, WIN.INI"));
        }
    }

    // Once the Go has ended, Go, typing and Exit work as usual again.
    void windowWorksAfterIgnoredGo() {
        dialog_tests::Form1Scene scene({{"win.ini", kThreeKeys}});
        auto& [profile, messages, shown] = scene;
        dialog_tests::Click(shown.form, "optAction_1");
        QTimer::singleShot(0, &shown.form, [&] { dialog_tests::Click(shown.form, "Command1"); });
        dialog_tests::Click(shown.form, "Command1");
        dialog_tests::Click(shown.form, "Command1");
        QCOMPARE(messages.texts(), QStringList({kListing, kListing}));
        dialog_tests::Run(shown.form, {"type txtSection typed"});
        QCOMPARE(Find<QLineEdit>(shown.form, "txtSection")->text(), QString("typed"));
        dialog_tests::Click(shown.form, "Command2");
        QVERIFY(!shown.form.isVisible());
    }
};

DIALOG_TEST_SUITE(Form1ReentrancyTest);

#include "form1_reentrancy_test.moc"
