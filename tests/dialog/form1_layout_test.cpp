// The window as it first appears: every control's name, kind, caption or text, place,
// state and tab order, the font that lets every caption show whole, and the text boxes'
// lack of a length limit.
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyleOptionFrame>
#include <QTest>

#include "dialog_test_suites.h"
#include "form1_fixture.h"

using dialog_tests::Find;
using dialog_tests::ShownForm1;

namespace {

QString Caption(const QWidget* control) {
    if (auto* button = qobject_cast<const QAbstractButton*>(control)) {
        return button->text();
    }
    if (auto* label = qobject_cast<const QLabel*>(control)) {
        return label->text();
    }
    return qobject_cast<const QLineEdit*>(control)->text();
}

// The part of the control where its text is drawn, as its style lays it out.
QRect TextArea(const QWidget* control) {
    const QStyle* style = control->style();
    if (auto* box = qobject_cast<const QLineEdit*>(control)) {
        QStyleOptionFrame option;
        option.initFrom(box);
        option.lineWidth = style->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, box);
        // QLineEdit keeps a further margin of 2 pixels left and right, 1 above and below.
        return style->subElementRect(QStyle::SE_LineEditContents, &option, box)
            .marginsRemoved(box->textMargins())
            .adjusted(2, 1, -2, -1);
    }
    if (auto* option = qobject_cast<const QRadioButton*>(control)) {
        QStyleOptionButton styleOption;
        styleOption.initFrom(option);
        return style->subElementRect(QStyle::SE_RadioButtonContents, &styleOption, option);
    }
    if (auto* button = qobject_cast<const QPushButton*>(control)) {
        QStyleOptionButton styleOption;
        styleOption.initFrom(button);
        return style->subElementRect(QStyle::SE_PushButtonContents, &styleOption, button);
    }
    return control->contentsRect();
}

const QStringList kTabStopsWithAllOpen = {"optWinIni_1",   "txtExtIni",     "txtSection",
                                          "optAction_3",   "txtKeyName_0",  "txtKeyName_1",
                                          "txtKeyName_2",  "txtKeyValue_0", "txtKeyValue_1",
                                          "txtKeyValue_2", "Command2",      "Command1"};

}  // namespace

class Form1LayoutTest : public QObject {
    Q_OBJECT

private slots:
    void window() {
        ShownForm1 shown;
        QCOMPARE(shown.form.windowTitle(), QString("Marroway"));
        QCOMPARE(shown.form.size(), QSize(270, 234));
        QCOMPARE(shown.form.minimumSize(), shown.form.maximumSize());
        const QRect screen = shown.form.screen()->availableGeometry();
        QVERIFY2(shown.form.frameGeometry().center() == screen.center(),
                 qPrintable(QString("window at %1,%2 on a screen of %3x%4")
                                .arg(shown.form.x())
                                .arg(shown.form.y())
                                .arg(screen.width())
                                .arg(screen.height())));
        QCOMPARE(QApplication::focusWidget(), Find(shown.form, "Command1"));
        QCOMPARE(shown.form.currentAction(), std::int16_t{0});
        QVERIFY(shown.form.useWinIni());
    }

    void controls_data() {
        QTest::addColumn<QString>("className");
        QTest::addColumn<QString>("parentName");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QRect>("pixels");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("selected");
        const auto row = [](const char* name, const char* kind, const char* parent,
                            const char* caption, QRect pixels, bool enabled, bool selected) {
            QTest::newRow(name) << kind << parent << caption << pixels << enabled << selected;
        };
        row("Command1", "QPushButton", "Form1", "Go", {87, 208, 87, 21}, true, false);
        row("optWinIni_0", "QRadioButton", "Form1", "Win.Ini", {14, 7, 84, 18}, true, true);
        row("optWinIni_1", "QRadioButton", "Form1", "External IniFile", {67, 7, 89, 18}, true,
            false);
        row("txtExtIni", "QLineEdit", "Form1", "Marroway.ini", {158, 6, 95, 18}, false, false);
        row("Label1_0", "QLabel", "Form1", "Section Name :", {37, 42, 73, 13}, true, false);
        row("txtSection", "QLineEdit", "Form1", "mci extensions", {128, 40, 108, 18}, true, false);
        row("Frame1", "QFrame", "Form1", "", {11, 61, 305, 42}, true, false);
        row("optAction_0", "QRadioButton", "Frame1", "Query Value", {7, 10, 92, 13}, true, true);
        row("optAction_2", "QRadioButton", "Frame1", "Write Value", {133, 10, 92, 13}, true, false);
        row("optAction_3", "QRadioButton", "Frame1", "Write Multiple Value", {133, 27, 121, 13},
            true, false);
        row("optAction_1", "QRadioButton", "Frame1", "Query Multiple Value", {7, 27, 124, 13}, true,
            false);
        row("Label1_1", "QLabel", "Form1", "Key Name", {26, 110, 73, 13}, true, false);
        row("Label1_2", "QLabel", "Form1", "Key Value", {166, 110, 73, 13}, true, false);
        row("txtKeyName_0", "QLineEdit", "Form1", "AVI", {13, 125, 87, 20}, true, false);
        row("txtKeyName_1", "QLineEdit", "Form1", "Key2", {13, 151, 87, 20}, false, false);
        row("txtKeyName_2", "QLineEdit", "Form1", "Key3", {13, 176, 87, 20}, false, false);
        row("txtKeyValue_0", "QLineEdit", "Form1", "AVIVideo", {167, 125, 87, 20}, false, false);
        row("txtKeyValue_1", "QLineEdit", "Form1", "Value2", {167, 151, 87, 20}, false, false);
        row("txtKeyValue_2", "QLineEdit", "Form1", "Value3", {167, 176, 87, 20}, false, false);
        row("Command2", "QPushButton", "Form1", "E&xit", {179, 208, 87, 21}, true, false);
    }

    void controls() {
        QFETCH(QString, className);
        QFETCH(QString, parentName);
        QFETCH(QString, caption);
        QFETCH(QRect, pixels);
        QFETCH(bool, enabled);
        QFETCH(bool, selected);
        ShownForm1 shown;
        QWidget* control = Find(shown.form, QTest::currentDataTag());
        QVERIFY(control->inherits(qPrintable(className)));
        QCOMPARE(control->parentWidget()->objectName(), parentName);
        QCOMPARE(control->geometry(), pixels);
        QCOMPARE(control->isEnabled(), enabled);
        if (auto* frame = qobject_cast<QFrame*>(control); frame != nullptr && caption.isEmpty()) {
            QCOMPARE(frame->frameShape(), QFrame::NoFrame);
            return;
        }
        QCOMPARE(Caption(control), caption);
        if (auto* button = qobject_cast<QAbstractButton*>(control)) {
            QCOMPARE(button->isChecked(), selected);
        }
    }

    // Qt's default font clips "Section Nam", "External Ini" and "Query Multiple Va".
    void everyCaptionFits_data() {
        QTest::addColumn<QString>("unused");
        for (const char* name :
             {"Command1", "optWinIni_0", "optWinIni_1", "txtExtIni", "Label1_0", "txtSection",
              "optAction_0", "optAction_2", "optAction_3", "optAction_1", "Label1_1", "Label1_2",
              "txtKeyName_0", "txtKeyName_1", "txtKeyName_2", "txtKeyValue_0", "txtKeyValue_1",
              "txtKeyValue_2", "Command2"}) {
            QTest::newRow(name) << QString();
        }
    }

    void everyCaptionFits() {
        ShownForm1 shown;
        const QWidget* control = Find(shown.form, QTest::currentDataTag());
        const QString shownText = Caption(control).remove(QLatin1Char('&'));
        const QFontMetrics metrics(control->font());
        const QRect area = TextArea(control);
        QVERIFY2(metrics.horizontalAdvance(shownText) <= area.width(),
                 qPrintable(QString("%1 px of text in %2 px")
                                .arg(metrics.horizontalAdvance(shownText))
                                .arg(area.width())));
        QVERIFY2(
            metrics.height() <= area.height(),
            qPrintable(QString("%1 px high in %2 px").arg(metrics.height()).arg(area.height())));
    }

    // The two target buttons overlap; a click on the second one's indicator must reach it.
    void secondTargetButtonLiesOnTop() {
        ShownForm1 shown;
        auto* second = Find<QRadioButton>(shown.form, "optWinIni_1");
        QStyleOptionButton option;
        option.initFrom(second);
        const QPoint indicator = second->mapTo(
            &shown.form, second->style()
                             ->subElementRect(QStyle::SE_RadioButtonIndicator, &option, second)
                             .center());
        QVERIFY(Find(shown.form, "optWinIni_0")->geometry().contains(indicator));
        QCOMPARE(shown.form.childAt(indicator), second);
    }

    // Each group is one tab stop, on its selected button, whichever button had the focus.
    void tabOrder_data() {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<bool>("backwards");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("initial") << QStringList{} << false
                                 << QStringList{"optWinIni_0",  "txtSection", "optAction_0",
                                                "txtKeyName_0", "Command2",   "Command1"};
        QTest::newRow("initial, backwards")
            << QStringList{} << true << QStringList{"Command2",   "txtKeyName_0", "optAction_0",
                                                    "txtSection", "optWinIni_0",  "Command1"};
        QTest::newRow("every box open") << QStringList{"click optWinIni_1", "click optAction_3"}
                                        << false << kTabStopsWithAllOpen;
        QTest::newRow("focus left on a button not selected")
            << QStringList{"click optAction_3", "focus optAction_2", "click optWinIni_1",
                           "focus optWinIni_0"}
            << false << kTabStopsWithAllOpen;
    }

    void tabOrder() {
        QFETCH(QStringList, steps);
        QFETCH(bool, backwards);
        QFETCH(QStringList, expected);
        ShownForm1 shown;
        dialog_tests::Run(shown.form, steps);
        Find(shown.form, "Command1")->setFocus(Qt::OtherFocusReason);
        QStringList visited;
        for (qsizetype i = 0; i < expected.size(); ++i) {
            dialog_tests::PressKey(shown.form, backwards ? Qt::Key_Backtab : Qt::Key_Tab);
            visited << QApplication::focusWidget()->objectName();
        }
        QCOMPARE(visited, expected);
    }

    // No length limit of the box's own (QLineEdit's default is 32767), and NULs stay.
    void textBoxesKeepLongTextAndNuls() {
        ShownForm1 shown;
        const QString text = QString(40000, QLatin1Char('v')) + QChar(0) + QStringLiteral("tail");
        for (auto* box : shown.form.findChildren<QLineEdit*>()) {
            box->setText(text);
            QCOMPARE(box->text(), text);
        }
    }
};

DIALOG_TEST_SUITE(Form1LayoutTest);

#include "form1_layout_test.moc"
