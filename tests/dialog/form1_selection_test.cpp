// Choosing the action and the target: which key, value and file name boxes are open
// afterwards, what Go then does on which file, the arrow keys within each group, and
// texts kept while boxes are closed and opened again.
#include <QLineEdit>
#include <QTest>

#include "dialog_test_suites.h"
#include "form1_fixture.h"

using dialog_tests::Find;
using dialog_tests::ShownForm1;

namespace {

// Drives the two option groups by clicks and arrow keys and compares which boxes are enabled, and
// which action and target Go then reports, with the expected ones. The order of kBoxes matters
// throughout: the six key and value boxes come first and the file name box last, so mid(0, 6)
// gives the rows alone, and OpenBoxes() returns its names in this same order. The last test relies
// on it too, pairing each box with its typed text by index.
const QStringList kBoxes = {"txtKeyName_0",  "txtKeyName_1",  "txtKeyName_2", "txtKeyValue_0",
                            "txtKeyValue_1", "txtKeyValue_2", "txtExtIni"};

// The boxes among kBoxes that are enabled.
QStringList OpenBoxes(QWidget& form) {
    QStringList open;
    // Expected lists are compared element by element, so they must name their boxes in the order
    // of kBoxes, for example txtKeyName_0 before txtExtIni.
    for (const QString& name : kBoxes) {
        if (Find(form, name)->isEnabled()) {
            open << name;
        }
    }
    return open;
}

}  // namespace

// Each test or row shows its own window, so every sequence of steps begins from Query Value and
// Win.Ini.
class Form1SelectionTest : public QObject {
    Q_OBJECT

private slots:
    void selection_data() {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("open");
        QTest::addColumn<QString>("go");
        const QStringList queryValueBoxes = {"txtKeyName_0"};
        const QStringList writeValueBoxes = {"txtKeyName_0", "txtKeyValue_0"};
        const QStringList allRows = kBoxes.mid(0, 6);
        const auto row = [](const char* name, const QStringList& steps, const QStringList& open,
                            const char* go) { QTest::newRow(name) << steps << open << go; };
        row("start", {}, queryValueBoxes, "Query Value, WIN.INI");
        row("Query Multiple Value", {"click optAction_1"}, {}, "Query Multiple Value, WIN.INI");
        row("Write Value", {"click optAction_2"}, writeValueBoxes, "Write Value, WIN.INI");
        row("Write Multiple Value", {"click optAction_3"}, allRows,
            "Write Multiple Value, WIN.INI");
        row("Write Multiple Value, then Query Value", {"click optAction_3", "click optAction_0"},
            queryValueBoxes, "Query Value, WIN.INI");
        row("Write Multiple Value, then Write Value", {"click optAction_3", "click optAction_2"},
            writeValueBoxes, "Write Value, WIN.INI");
        // Clicking a button that is already selected must leave the boxes as they are, not toggle
        // them.
        row("Write Value, selected again", {"click optAction_2", "click optAction_2"},
            writeValueBoxes, "Write Value, WIN.INI");
        row("External IniFile", {"click optWinIni_1"}, {"txtKeyName_0", "txtExtIni"},
            "Query Value, file");
        row("External IniFile, then Win.Ini", {"click optWinIni_1", "click optWinIni_0"},
            queryValueBoxes, "Query Value, WIN.INI");
        row("Win.Ini, selected again", {"click optWinIni_0"}, queryValueBoxes,
            "Query Value, WIN.INI");
        // The two groups act independently: the target opens only txtExtIni and the action the
        // other six, so together they open all of kBoxes.
        row("both groups", {"click optWinIni_1", "click optAction_3"}, kBoxes,
            "Write Multiple Value, file");
        row("listing from the file", {"click optWinIni_1", "click optAction_1"}, {"txtExtIni"},
            "Query Multiple Value, file");
    }

    void selection() {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, open);
        QFETCH(QString, go);
        ShownForm1 shown;
        dialog_tests::Run(shown.form, steps);
        // The boxes are read before Go is tried, so the list reflects the steps alone.
        QCOMPARE(OpenBoxes(shown.form), open);
        QCOMPARE(dialog_tests::ObservedGo(shown.form), go);
    }

    // An arrow key moves the selection within a group and runs its handler like a click.
    void arrowKeysSelect_data() {
        QTest::addColumn<QString>("from");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QStringList>("open");
        // Right leads to the button beside, Write Value, while Down in the next row leads to Query
        // Multiple Value.
        QTest::newRow("Query Value, right") << "optAction_0" << int(Qt::Key_Right) << "optAction_2"
                                            << QStringList{"txtKeyName_0", "txtKeyValue_0"};
        QTest::newRow("Query Value, down")
            << "optAction_0" << int(Qt::Key_Down) << "optAction_1" << QStringList{};
        // Up and Down walk the four actions in their order, round from the last to the first.
        QTest::newRow("Query Multiple Value, down")
            << "optAction_1" << int(Qt::Key_Down) << "optAction_2"
            << QStringList{"txtKeyName_0", "txtKeyValue_0"};
        QTest::newRow("Write Value, down")
            << "optAction_2" << int(Qt::Key_Down) << "optAction_3" << kBoxes.mid(0, 6);
        QTest::newRow("Write Multiple Value, down")
            << "optAction_3" << int(Qt::Key_Down) << "optAction_0" << QStringList{"txtKeyName_0"};
        QTest::newRow("Write Value, up")
            << "optAction_2" << int(Qt::Key_Up) << "optAction_1" << QStringList{};
        QTest::newRow("Query Value, up")
            << "optAction_0" << int(Qt::Key_Up) << "optAction_3" << kBoxes.mid(0, 6);
        // With only two buttons in this group, Down, Up and Right all lead from the first to the
        // second.
        QTest::newRow("Win.Ini, down") << "optWinIni_0" << int(Qt::Key_Down) << "optWinIni_1"
                                       << QStringList{"txtKeyName_0", "txtExtIni"};
        QTest::newRow("Win.Ini, up") << "optWinIni_0" << int(Qt::Key_Up) << "optWinIni_1"
                                     << QStringList{"txtKeyName_0", "txtExtIni"};
        QTest::newRow("Win.Ini, right") << "optWinIni_0" << int(Qt::Key_Right) << "optWinIni_1"
                                        << QStringList{"txtKeyName_0", "txtExtIni"};
    }

    void arrowKeysSelect() {
        QFETCH(QString, from);
        QFETCH(int, key);
        QFETCH(QString, selected);
        QFETCH(QStringList, open);
        ShownForm1 shown;
        // The click makes this button the selected one, and the focus is then set on it
        // explicitly, because the arrow key acts from the focused button.
        dialog_tests::Click(shown.form, from);
        Find(shown.form, from)->setFocus(Qt::TabFocusReason);
        dialog_tests::PressKey(shown.form, Qt::Key(key));
        QVERIFY(Find<QRadioButton>(shown.form, selected)->isChecked());
        // The focus has to move along with the selection, or the next arrow key would start from
        // the old button.
        QCOMPARE(QApplication::focusWidget(), Find(shown.form, selected));
        QCOMPARE(OpenBoxes(shown.form), open);
    }

    // Closing a box keeps what was typed into it, and reopening shows it again.
    void textsSurviveClosedBoxes() {
        ShownForm1 shown;
        QStringList typed;
        // Every box must be open before the typing starts, so the file target and the action that
        // uses all rows are chosen first.
        dialog_tests::Run(shown.form, {"click optWinIni_1", "click optAction_3"});
        for (const QString& name : kBoxes) {
            // Each text contains its box's name, as in "txtSection typed" for a box of that name,
            // so texts swapped between boxes would be noticed.
            typed << name + QStringLiteral(" typed");
            dialog_tests::Run(shown.form, {"type " + name + " " + typed.last()});
        }
        // The listing closes the six key and value boxes and Win.Ini closes the file name box; the
        // check below confirms that none stayed open.
        dialog_tests::Run(shown.form, {"click optAction_1", "click optWinIni_0"});
        QCOMPARE(OpenBoxes(shown.form), QStringList{});
        dialog_tests::Run(shown.form, {"click optAction_3", "click optWinIni_1"});
        // typed was filled in the order of kBoxes, so the same index gives a box and its text.
        for (qsizetype i = 0; i < kBoxes.size(); ++i) {
            QCOMPARE(Find<QLineEdit>(shown.form, kBoxes[i])->text(), typed[i]);
        }
    }
};

DIALOG_TEST_SUITE(Form1SelectionTest);

#include "form1_selection_test.moc"
