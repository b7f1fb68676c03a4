// Choosing the action and the target: which key, value and file name boxes are open
// afterwards, the recorded CurrentAction and UseWinIni, and texts kept while boxes are
// closed and opened again.
#include <QLineEdit>
#include <QTest>

#include "dialog_test_suites.h"
#include "form1_fixture.h"

using dialog_tests::Find;
using dialog_tests::ShownForm1;

namespace {

const QStringList kBoxes = {"txtKeyName_0",  "txtKeyName_1",  "txtKeyName_2", "txtKeyValue_0",
                            "txtKeyValue_1", "txtKeyValue_2", "txtExtIni"};

// The boxes among kBoxes that are enabled.
QStringList OpenBoxes(QWidget& form) {
    QStringList open;
    for (const QString& name : kBoxes) {
        if (Find(form, name)->isEnabled()) {
            open << name;
        }
    }
    return open;
}

}  // namespace

class Form1SelectionTest : public QObject {
    Q_OBJECT

private slots:
    void selection_data() {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("open");
        QTest::addColumn<int>("action");
        QTest::addColumn<bool>("winIni");
        const QStringList queryValueBoxes = {"txtKeyName_0"};
        const QStringList writeValueBoxes = {"txtKeyName_0", "txtKeyValue_0"};
        const QStringList allRows = kBoxes.mid(0, 6);
        QTest::newRow("start") << QStringList{} << queryValueBoxes << 0 << true;
        QTest::newRow("Query Multiple Value")
            << QStringList{"click optAction_1"} << QStringList{} << 1 << true;
        QTest::newRow("Write Value")
            << QStringList{"click optAction_2"} << writeValueBoxes << 2 << true;
        QTest::newRow("Write Multiple Value")
            << QStringList{"click optAction_3"} << allRows << 3 << true;
        QTest::newRow("Write Multiple Value, then Query Value")
            << QStringList{"click optAction_3", "click optAction_0"} << queryValueBoxes << 0
            << true;
        QTest::newRow("Write Multiple Value, then Write Value")
            << QStringList{"click optAction_3", "click optAction_2"} << writeValueBoxes << 2
            << true;
        QTest::newRow("Write Value, selected again")
            << QStringList{"click optAction_2", "click optAction_2"} << writeValueBoxes << 2
            << true;
        QTest::newRow("External IniFile") << QStringList{"click optWinIni_1"}
                                          << QStringList{"txtKeyName_0", "txtExtIni"} << 0 << false;
        QTest::newRow("External IniFile, then Win.Ini")
            << QStringList{"click optWinIni_1", "click optWinIni_0"} << queryValueBoxes << 0
            << true;
        QTest::newRow("Win.Ini, selected again")
            << QStringList{"click optWinIni_0"} << queryValueBoxes << 0 << true;
        QTest::newRow("both groups")
            << QStringList{"click optWinIni_1", "click optAction_3"} << kBoxes << 3 << false;
    }

    void selection() {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, open);
        QFETCH(int, action);
        QFETCH(bool, winIni);
        ShownForm1 shown;
        dialog_tests::Run(shown.form, steps);
        QCOMPARE(OpenBoxes(shown.form), open);
        QCOMPARE(shown.form.currentAction(), action);
        QCOMPARE(shown.form.useWinIni(), winIni);
    }

    // An arrow key moves the selection within a group and runs its handler like a click.
    void arrowKeysSelect_data() {
        QTest::addColumn<QString>("from");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QStringList>("open");
        QTest::newRow("Query Value, right") << "optAction_0" << int(Qt::Key_Right) << "optAction_2"
                                            << QStringList{"txtKeyName_0", "txtKeyValue_0"};
        QTest::newRow("Query Value, down")
            << "optAction_0" << int(Qt::Key_Down) << "optAction_1" << QStringList{};
        QTest::newRow("Win.Ini, right") << "optWinIni_0" << int(Qt::Key_Right) << "optWinIni_1"
                                        << QStringList{"txtKeyName_0", "txtExtIni"};
    }

    void arrowKeysSelect() {
        QFETCH(QString, from);
        QFETCH(int, key);
        QFETCH(QString, selected);
        QFETCH(QStringList, open);
        ShownForm1 shown;
        Find(shown.form, from)->setFocus(Qt::TabFocusReason);
        dialog_tests::PressKey(shown.form, Qt::Key(key));
        QVERIFY(Find<QRadioButton>(shown.form, selected)->isChecked());
        QCOMPARE(QApplication::focusWidget(), Find(shown.form, selected));
        QCOMPARE(OpenBoxes(shown.form), open);
    }

    // Closing a box keeps what was typed into it, and reopening shows it again.
    void textsSurviveClosedBoxes() {
        ShownForm1 shown;
        QStringList typed;
        dialog_tests::Run(shown.form, {"click optWinIni_1", "click optAction_3"});
        for (const QString& name : kBoxes) {
            typed << name + QStringLiteral(" typed");
            dialog_tests::Run(shown.form, {"type " + name + " " + typed.last()});
        }
        dialog_tests::Run(shown.form, {"click optAction_1", "click optWinIni_0"});
        QCOMPARE(OpenBoxes(shown.form), QStringList{});
        dialog_tests::Run(shown.form, {"click optAction_3", "click optWinIni_1"});
        for (qsizetype i = 0; i < kBoxes.size(); ++i) {
            QCOMPARE(Find<QLineEdit>(shown.form, kBoxes[i])->text(), typed[i]);
        }
    }
};

DIALOG_TEST_SUITE(Form1SelectionTest);

#include "form1_selection_test.moc"
