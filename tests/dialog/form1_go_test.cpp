// The Go button against a real profile directory: each action on each target calls the
// right operation with the boxes' texts, copies a read value back, leaves the files as
// asked, and reports exactly the outcome message, after the module's own error message
// when the operation fails.
#include <QLineEdit>
#include <QTest>
#include <map>
#include <new>

#include <marroway/testing/env.h>
#include "dialog_test_suites.h"
#include "form1_fixture.h"
#include "message_box.h"
#include "scoped_env.h"
#include "test_files.h"

using dialog_tests::Find;

namespace {

// The trailing blank counts: messages are compared exactly, and ValueIs appends straight after it.
// A value found empty is reported with this text alone.
const QString kSucceeds = QStringLiteral("Function Succeeds. ");
const QString kFailed = QStringLiteral("Function Failed");

QString ValueIs(const QString& text) {
    return kSucceeds + "Value is: \r\n" + text;
}

// Writes value with Write Value, empties the value box, then queries the key back with
// Query Value.
void WriteThenQuery(Form1& form, const QString& value) {
    // Run takes everything after the second blank as the text, so blanks at the ends of value
    // survive: "  spaced  " reaches the box with all four.
    dialog_tests::Run(form, {"click optAction_2", "set txtKeyValue_0 " + value});
    dialog_tests::Click(form, "Command1");
    // The step ends in a blank with nothing after it, which sets an empty text. With the box
    // emptied, a value seen there later can only have come from the second Go.
    dialog_tests::Run(form, {"set txtKeyValue_0 ", "click optAction_0"});
    dialog_tests::Click(form, "Command1");
}

// One row for go(): the files to start from, the steps, and what must hold after the final press
// of Go.
struct GoCase {
    // Files in the profile directory before Go, by name.
    std::map<std::string, std::string> before;
    // Steps run on the window before Go (see dialog_tests::Run).
    QStringList steps;
    // Every message shown since the window opened, in order. Steps that press Go themselves add
    // theirs before the final one.
    QStringList messages;
    QString valueBoxAfter;
    // Texts each file must hold after Go; an empty list means the file must not exist.
    std::map<std::string, std::vector<std::string>> after;
};

// The two files hold different values under the same section and key, so the value shown tells
// which file was read.
const std::string kWinIniAvi = "[mci extensions]\r\nAVI=mciavi.drv\r\n";
const std::string kMarrowayAvi = "[mci extensions]\r\nAVI=from the file\r\n";

}  // namespace

// Lets QTest carry a GoCase in a data column. It has to stand at global scope, after the complete
// type and before addColumn and QFETCH use it.
Q_DECLARE_METATYPE(GoCase)

class Form1GoTest : public QObject {
    Q_OBJECT

private slots:
    // Rows without steps rely on the window's initial state: Query Value on WIN.INI, section "mci
    // extensions", key AVI and "AVIVideo" in the value box. A row that expects "AVIVideo"
    // afterwards therefore checks that Go left the box alone.
    void go_data() {
        QTest::addColumn<GoCase>("go");
        const QStringList file = {"click optWinIni_1"};
        QTest::newRow("Query Value, found")
            << GoCase{{{"win.ini", kWinIniAvi}}, {}, {ValueIs("mciavi.drv")}, "mciavi.drv", {}};
        // An empty value still counts as found: success without "Value is", unlike the missing key
        // below, which fails. The box ends empty in both cases.
        QTest::newRow("Query Value, found empty")
            << GoCase{{{"win.ini", "[mci extensions]\r\nAVI=\r\n"}}, {}, {kSucceeds}, "", {}};
        QTest::newRow("Query Value, markup shown as typed")
            << GoCase{{{"win.ini", "[mci extensions]\r\nAVI=<b>x</b>\r\n"}},
                      {},
                      {ValueIs("<b>x</b>")},
                      "<b>x</b>",
                      {}};
        QTest::newRow("Query Value, missing key empties the value box")
            << GoCase{{{"win.ini", "[mci extensions]\r\nMID=x\r\n"}}, {}, {kFailed}, "", {}};
        QTest::newRow("Query Value, no WIN.INI") << GoCase{{}, {}, {kFailed}, "", {}};
        QTest::newRow("Query Value, file target")
            << GoCase{{{"win.ini", kWinIniAvi}, {"Marroway.ini", kMarrowayAvi}},
                      file,
                      {ValueIs("from the file")},
                      "from the file",
                      {}};
        QTest::newRow("Query Value, back on WIN.INI")
            << GoCase{{{"win.ini", kWinIniAvi}, {"Marroway.ini", kMarrowayAvi}},
                      {"click optWinIni_1", "click optWinIni_0"},
                      {ValueIs("mciavi.drv")},
                      "mciavi.drv",
                      {}};
        // Only the first "=" of a line separates key from value, so "b=x=y" is listed as "b =
        // x=y". Each entry ends in a line break, the last one included.
        QTest::newRow("Query Multiple Value")
            << GoCase{{{"win.ini", "[mci extensions]\r\na=1\r\nb=x=y\r\n"}},
                      {"click optAction_1"},
                      {ValueIs("a = 1\r\nb = x=y\r\n")},
                      "AVIVideo",
                      {}};
        QTest::newRow("Query Multiple Value, missing section")
            << GoCase{{{"win.ini", kWinIniAvi}},
                      {"click optAction_1", "set txtSection other"},
                      {kFailed},
                      "AVIVideo",
                      {}};
        // There is no WIN.INI here, so a read from the wrong target would fail instead of listing
        // the entry.
        QTest::newRow("Query Multiple Value, file target")
            << GoCase{{{"Marroway.ini", kMarrowayAvi}},
                      {"click optAction_1", "click optWinIni_1"},
                      {ValueIs("AVI = from the file\r\n")},
                      "AVIVideo",
                      {}};
        // Marroway.ini exists and holds the section, so falling back to it for an empty name would
        // show up as a success.
        QTest::newRow("Query Multiple Value, empty file name")
            << GoCase{{{"Marroway.ini", kMarrowayAvi}},
                      {"click optAction_1", "click optWinIni_1", "set txtExtIni "},
                      {kFailed},
                      "AVIVideo",
                      {}};
        // The action is chosen before typing because the value box is disabled under Query Value.
        // WIN.INI does not exist yet, so the write has to create it.
        QTest::newRow("Write Value")
            << GoCase{{},
                      {"click optAction_2", "type txtKeyValue_0 new value"},
                      {kSucceeds},
                      "new value",
                      {{"win.ini", {"[mci extensions]", "AVI=new value"}}}};
        // WIN.INI must keep its old AVI entry, which shows that the write went to the chosen file
        // only.
        QTest::newRow("Write Value, file target")
            << GoCase{{{"win.ini", kWinIniAvi}},
                      {"click optAction_2", "click optWinIni_1"},
                      {kSucceeds},
                      "AVIVideo",
                      {{"Marroway.ini", {"[mci extensions]", "AVI=AVIVideo"}},
                       {"win.ini", {"AVI=mciavi.drv"}}}};
        // Writing "folder/inner.ini" makes "folder" a directory, which cannot be written as a
        // file. The refusal gives only the failure message, with no module message before it.
        QTest::newRow("Write Value, refused: the file is a directory")
            << GoCase{{{"folder/inner.ini", ""}},
                      {"click optAction_2", "click optWinIni_1", "set txtExtIni folder"},
                      {kFailed},
                      "AVIVideo",
                      {}};
        QTest::newRow("Write Multiple Value")
            << GoCase{{},
                      {"click optAction_3"},
                      {kSucceeds},
                      "AVIVideo",
                      {{"win.ini", {"AVI=AVIVideo", "Key2=Value2", "Key3=Value3"}}}};
        // The steps press Go once to write, then switch to Query Multiple Value; go() presses it
        // again to list. Hence two messages, with each empty row coming back as " = ".
        QTest::newRow("Write Multiple Value, empty rows still sent, then listed") << GoCase{
            {},
            {"click optAction_3", "set txtKeyName_1 ", "set txtKeyValue_1 ", "set txtKeyName_2 ",
             "set txtKeyValue_2 ", "click Command1", "click optAction_1"},
            {kSucceeds, ValueIs("AVI = AVIVideo\r\n = \r\n = \r\n")},
            "AVIVideo",
            {}};
        // Leaving Write Multiple Value and returning must keep the typed "k3", and the target
        // changed in between must apply. The empty list for win.ini demands that no such file was
        // created.
        QTest::newRow("Write Multiple Value, file target, texts typed while open") << GoCase{
            {},
            {"click optAction_3", "type txtKeyName_2 k3", "click optAction_0", "click optWinIni_1",
             "click optAction_3"},
            {kSucceeds},
            "AVIVideo",
            {{"Marroway.ini", {"AVI=AVIVideo", "Key2=Value2", "k3=Value3"}}, {"win.ini", {}}}};
    }

    void go() {
        QFETCH(GoCase, go);
        dialog_tests::Form1Scene scene(go.before);
        auto& [profile, messages, shown] = scene;
        dialog_tests::Run(shown.form, go.steps);
        dialog_tests::Click(shown.form, "Command1");
        // The whole list is compared, so an extra, missing or reordered message fails the row.
        QCOMPARE(messages.texts(), go.messages);
        QCOMPARE(Find<QLineEdit>(shown.form, "txtKeyValue_0")->text(), go.valueBoxAfter);
        for (const auto& [name, texts] : go.after) {
            const std::optional<std::string> bytes = test_files::ReadFile(profile.file(name));
            // QCOMPARE returns from the test on a mismatch, so bytes is dereferenced below only
            // when the file exists. For an empty list the loop does not run at all.
            QCOMPARE(bytes.has_value(), !texts.empty());
            for (const std::string& text : texts) {
                // Looks for the text anywhere in the file, so other content and the order of
                // entries are not checked. On failure the missing text is printed.
                QVERIFY2(bytes->find(text) != std::string::npos, text.c_str());
            }
        }
    }

    // "Query Value" copies the value in even while the value box is disabled, and a value
    // far longer than the store's first buffer comes back whole through both boxes.
    void longValueRoundTrip() {
        dialog_tests::Form1Scene scene;
        auto& [profile, messages, shown] = scene;
        const QString value(40000, QLatin1Char('w'));
        WriteThenQuery(shown.form, value);
        // The first message comes from the write, the second from the query.
        QCOMPARE(messages.texts(), QStringList({kSucceeds, ValueIs(value)}));
        auto* valueBox = Find<QLineEdit>(shown.form, "txtKeyValue_0");
        // Query Value is still selected after WriteThenQuery, so the box is disabled while it
        // receives the value.
        QVERIFY(!valueBox->isEnabled());
        QCOMPARE(valueBox->text(), value);
        // The box shows the value's start.
        QCOMPARE(valueBox->cursorPosition(), 0);
    }

    // A value with blanks or quotes at its ends is queried back exactly as it was written.
    void valueReadsBackAsWritten_data() {
        QTest::addColumn<QString>("value");
        QTest::newRow("blanks") << "  spaced  ";
        QTest::newRow("double quotes") << "\"quoted\"";
        QTest::newRow("single quotes and a tab") << "'\tsingle'";
    }

    void valueReadsBackAsWritten() {
        QFETCH(QString, value);
        dialog_tests::Form1Scene scene;
        auto& [profile, messages, shown] = scene;
        WriteThenQuery(shown.form, value);
        QCOMPARE(messages.texts(), QStringList({kSucceeds, ValueIs(value)}));
        QCOMPARE(Find<QLineEdit>(shown.form, "txtKeyValue_0")->text(), value);
    }

    // An operation that fails shows its own message first, then Go reports the failure.
    void moduleFailureMessagesComeFirst_data() {
        // Each row pairs an action button with the message the module shows when that operation
        // throws.
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("error");
        QTest::newRow("Query Value") << "optAction_0"
                                     << "Error Retrieving Key";
        QTest::newRow("Query Multiple Value") << "optAction_1"
                                              << "Error Retrieving Keys";
        QTest::newRow("Write Value") << "optAction_2"
                                     << "Error Writing Key";
        QTest::newRow("Write Multiple Value") << "optAction_3"
                                              << "Error Writing Keys";
    }

    void moduleFailureMessagesComeFirst() {
        QFETCH(QString, action);
        QFETCH(QString, error);
        // AVI is present, so the queries have something to find and their failure comes from the
        // throwing environment alone.
        dialog_tests::Form1Scene scene({{"win.ini", kWinIniAvi}});
        auto& [profile, messages, shown] = scene;
        dialog_tests::Click(shown.form, action);
        // Memory runs out in the store: the module reports it as a failure raised inside.
        test_env::ThrowingEnv throwing;
        {
            // Installed only around the press of Go: the window is already open and the action
            // chosen, and the environment is restored before the file is read back below.
            const test_env::ScopedEnv scoped(throwing);
            dialog_tests::Click(shown.form, "Command1");
        }
        QCOMPARE(messages.texts(), QStringList({error, kFailed}));
        // For the two write actions this shows that a failed write leaves WIN.INI byte for byte as
        // it was.
        QCOMPARE(test_files::ReadFile(profile.winIni()), std::optional(kWinIniAvi));
    }
};

// Passing Form1GoTest as the program's first argument runs this suite alone.
DIALOG_TEST_SUITE(Form1GoTest);

#include "form1_go_test.moc"
