// What the window does with events that arrive while a Go is under way: the section
// listing yields to the event loop after each entry, and Qt delivers whatever is queued.
// A second Go is ignored, a close request waits until the running Go has shown its
// message, and option clicks are handled at once.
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

const QString kListing =
    QStringLiteral("Function Succeeds. Value is: \r\na = 1\r\nb = 2\r\nc = 3\r\n");

enum class During { kGo, kExit, kEsc, kAltX, kWindowClose, kOptionClick };

void Deliver(During event, Form1& form) {
    switch (event) {
        case During::kGo:
            dialog_tests::Click(form, "Command1");
            break;
        case During::kExit:
            dialog_tests::Click(form, "Command2");
            break;
        case During::kEsc:
            dialog_tests::PressKey(form, Qt::Key_Escape);
            break;
        case During::kAltX: {
            // The access key animates its click; wait for it inside this yield.
            QSignalSpy exitClicks(Find<QPushButton>(form, "Command2"), &QPushButton::clicked);
            dialog_tests::PressKey(form, Qt::Key_X, Qt::AltModifier);
            if (!QTest::qWaitFor([&] { return exitClicks.count() > 0; })) {
                qFatal("Alt+X did not press Exit");
            }
            break;
        }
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
        QTest::addColumn<int>("actionAfter");
        QTest::newRow("second Go is ignored") << During::kGo << false << 1;
        QTest::newRow("Exit waits for the message") << During::kExit << true << 1;
        QTest::newRow("Esc waits for the message") << During::kEsc << true << 1;
        QTest::newRow("Alt+X waits for the message") << During::kAltX << true << 1;
        QTest::newRow("window close waits for the message") << During::kWindowClose << true << 1;
        QTest::newRow("option click is handled") << During::kOptionClick << false << 2;
    }

    void eventDuringListing() {
        QFETCH(During, event);
        QFETCH(bool, closesAfterMessage);
        QFETCH(int, actionAfter);
        const test_files::ScopedProfileDir profile;
        test_files::WriteFile(profile.winIni(), "[mci extensions]\r\na=1\r\nb=2\r\nc=3\r\n");
        ShownForm1 shown;
        message_box::Recorder messages;
        QList<bool> visibleAtMessage;
        messages.onShow = [&](const QString&) { visibleAtMessage << shown.form.isVisible(); };
        dialog_tests::Click(shown.form, "optAction_1");

        // Runs at the listing's first yield, like a click queued while Go was pressed.
        QTimer::singleShot(0, &shown.form, [&] { Deliver(event, shown.form); });
        dialog_tests::Click(shown.form, "Command1");

        QCOMPARE(messages.texts(), QStringList{kListing});
        QCOMPARE(visibleAtMessage, QList<bool>{true});
        QCOMPARE(shown.form.isVisible(), !closesAfterMessage);
        QCOMPARE(shown.form.currentAction(), actionAfter);
        QCOMPARE(Find(shown.form, "txtKeyValue_0")->isEnabled(), actionAfter == 2);
    }

    // Once the Go has ended, Go and Exit work as usual again.
    void windowWorksAfterIgnoredGo() {
        const test_files::ScopedProfileDir profile;
        test_files::WriteFile(profile.winIni(), "[mci extensions]\r\na=1\r\nb=2\r\nc=3\r\n");
        ShownForm1 shown;
        message_box::Recorder messages;
        dialog_tests::Click(shown.form, "optAction_1");
        QTimer::singleShot(0, &shown.form, [&] { dialog_tests::Click(shown.form, "Command1"); });
        dialog_tests::Click(shown.form, "Command1");
        dialog_tests::Click(shown.form, "Command1");
        QCOMPARE(messages.texts(), QStringList({kListing, kListing}));
        dialog_tests::Click(shown.form, "Command2");
        QVERIFY(!shown.form.isVisible());
    }
};

DIALOG_TEST_SUITE(Form1ReentrancyTest);

#include "form1_reentrancy_test.moc"
