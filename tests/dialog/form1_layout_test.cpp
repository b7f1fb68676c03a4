// The window as it first appears: every control's name, kind, caption or text, place,
// state and tab order, the font that lets every caption show whole, and the text boxes'
// lack of a length limit.
#include <QAccessible>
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

// Checks the window as a user first meets it by showing the real form and measuring its widgets.
// Tables of expected values are keyed by object name, and the row's tag is what the test looks up,
// so a renamed control needs its rows renamed too. Caption() and TextArea() together tell whether
// a text fits its control, while Ink() tells where a control really paints, which the overlap
// check needs because some widget rectangles cross. The later tests cover accessibility, stacking,
// tab order and text length, each on its own window.
QString Caption(const QWidget* control) {
    if (auto* button = qobject_cast<const QAbstractButton*>(control)) {
        return button->text();
    }
    if (auto* label = qobject_cast<const QLabel*>(control)) {
        return label->text();
    }
    if (auto* box = qobject_cast<const QLineEdit*>(control)) {
        return box->text();
    }
    return {};
}

// The part of the control where its text is drawn, as its style lays it out.
QRect TextArea(const QWidget* control) {
    const QStyle* style = control->style();
    if (auto* box = qobject_cast<const QLineEdit*>(control)) {
        QStyleOptionFrame option;
        option.initFrom(box);
        // initFrom() does not fill in the frame's line width, and the contents rectangle a style
        // returns can depend on it, so it is set by hand first.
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
    // Labels end up here, as does anything that is none of the kinds above: the widget less its
    // contents margins.
    return control->contentsRect();
}

// Where a control draws, in the window's coordinates: an option button's indicator and
// its caption's text, a label's text, the whole of anything else.
QList<QRect> Ink(const QWidget* control, const QWidget* form) {
    const QFontMetrics metrics(control->font());
    const auto textIn = [&](QRect area, const QString& text) {
        const int height = metrics.height();
        // The text is taken as left-aligned and centred vertically: in an area 18 high, a 13 pixel
        // font starts (18 - 13) / 2 = 2 pixels down. The ampersand that marks an access key is not
        // painted, so it must not add to the width.
        return QRect(area.left(), area.top() + (area.height() - height) / 2,
                     metrics.horizontalAdvance(QString(text).remove(QLatin1Char('&'))), height);
    };
    QList<QRect> parts;
    if (auto* option = qobject_cast<const QRadioButton*>(control)) {
        QStyleOptionButton styleOption;
        styleOption.initFrom(option);
        const QStyle* style = option->style();
        // Two separate rectangles rather than one for the widget, because an option button is
        // wider than what it paints and its empty end may lie under a neighbour.
        parts << style->subElementRect(QStyle::SE_RadioButtonIndicator, &styleOption, option)
              << textIn(style->subElementRect(QStyle::SE_RadioButtonContents, &styleOption, option),
                        option->text());
    } else if (auto* label = qobject_cast<const QLabel*>(control)) {
        parts << textIn(label->contentsRect(), label->text());
    } else {
        parts << control->rect();
    }
    for (QRect& part : parts) {
        // The parts are still in the control's own coordinates; moving only the corner keeps their
        // size. The form must be an ancestor of the control for mapTo() to work.
        part.moveTopLeft(control->mapTo(form, part.topLeft()));
    }
    return parts;
}

// The stops reached by Tab from Command1 once every box is enabled. Of each option group only the
// selected button appears, here optWinIni_1 and optAction_3, and the twelfth stop is Command1
// again, which closes the circle.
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
        // Equal minimum and maximum sizes are what keep the window from being resized.
        QCOMPARE(shown.form.minimumSize(), shown.form.maximumSize());
        const QRect screen = shown.form.screen()->availableGeometry();
        // The frame's rectangle is used, title bar included, and compared with the part of the
        // screen left free by panels, so both must be centred to the pixel.
        QVERIFY2(shown.form.frameGeometry().center() == screen.center(),
                 qPrintable(QString("window at %1,%2 on a screen of %3x%4")
                                .arg(shown.form.x())
                                .arg(shown.form.y())
                                .arg(screen.width())
                                .arg(screen.height())));
        QCOMPARE(QApplication::focusWidget(), Find(shown.form, "Command1"));
    }

    // Places are relative to the window, or for the actions to Frame1, whatever
    // containers lie between.
    void controls_data() {
        QTest::addColumn<QString>("className");
        QTest::addColumn<QString>("placedIn");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QRect>("pixels");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("selected");
        const auto row = [](const char* name, const char* kind, const char* parent,
                            const char* caption, QRect pixels, bool enabled, bool selected) {
            // The order of the values must follow the order of the columns above, since QTest
            // matches them by position.
            QTest::newRow(name) << kind << parent << caption << pixels << enabled << selected;
        };
        row("Command1", "QPushButton", "Form1", "Go", {87, 208, 87, 21}, true, false);
        row("optWinIni_0", "QRadioButton", "Form1", "Win.Ini", {14, 7, 84, 18}, true, true);
        // This rectangle overlaps the one before: optWinIni_0 covers x from 14 to 14 + 84 - 1 =
        // 97, and this one starts at 67, so 31 columns are shared. secondTargetButtonLiesOnTop()
        // and nothingTouches() check that this does no harm.
        row("optWinIni_1", "QRadioButton", "Form1", "External IniFile", {67, 7, 89, 18}, true,
            false);
        row("txtExtIni", "QLineEdit", "Form1", "Marroway.ini", {158, 6, 95, 18}, false, false);
        row("Label1_0", "QLabel", "Form1", "Section Name :", {37, 42, 73, 13}, true, false);
        row("txtSection", "QLineEdit", "Form1", "mci extensions", {128, 40, 108, 18}, true, false);
        row("Frame1", "OptionGroup", "Form1", "", {11, 61, 305, 42}, true, false);
        // Measured from Frame1, whose corner is at 11, 61, so in the window this button sits at
        // 18, 71.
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
        QFETCH(QString, placedIn);
        QFETCH(QString, caption);
        QFETCH(QRect, pixels);
        QFETCH(bool, enabled);
        QFETCH(bool, selected);
        ShownForm1 shown;
        QWidget* control = Find(shown.form, QTest::currentDataTag());
        // inherits() also accepts a subclass, so a control may be a class derived from the one
        // named in its row.
        QVERIFY(control->inherits(qPrintable(className)));
        // "Form1" stands for the window itself; other origins are looked up by object name like
        // the controls.
        QWidget* origin = placedIn == "Form1" ? &shown.form : Find(shown.form, placedIn);
        // mapTo() below is only valid towards an ancestor, so this has to hold before the position
        // is computed.
        QVERIFY(origin->isAncestorOf(control));
        // pos() is relative to the direct parent, so the mapping starts from the parent and not
        // from the control.
        QCOMPARE(QRect(control->parentWidget()->mapTo(origin, control->pos()), control->size()),
                 pixels);
        QCOMPARE(control->isEnabled(), enabled);
        QCOMPARE(Caption(control), caption);
        // The selected column counts only for buttons; for labels, text boxes and Frame1 it is not
        // compared. A push button that cannot be checked reports false, as its rows say.
        if (auto* button = qobject_cast<QAbstractButton*>(control)) {
            QCOMPARE(button->isChecked(), selected);
        }
    }

    // Qt's default font clips "Section Nam", "External Ini" and "Query Multiple Va".
    void everyCaptionFits_data() {
        // QTest takes rows only after a column has been added. This one carries nothing, as the
        // row's tag already names the control.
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
        // "E&xit" is measured as "Exit", the way it is drawn.
        const QString shownText = Caption(control).remove(QLatin1Char('&'));
        const QFontMetrics metrics(control->font());
        const QRect area = TextArea(control);
        // The control's own font is measured, so a change of font or of the control's width can
        // both make this fail.
        QVERIFY2(metrics.horizontalAdvance(shownText) <= area.width(),
                 qPrintable(QString("%1 px of text in %2 px")
                                .arg(metrics.horizontalAdvance(shownText))
                                .arg(area.width())));
        // Width alone would let a tall font through with its top or bottom cut off.
        QVERIFY2(
            metrics.height() <= area.height(),
            qPrintable(QString("%1 px high in %2 px").arg(metrics.height()).arg(area.height())));
    }

    // No control draws onto another or comes near it: three clear pixels at least beside
    // it (two still look touching, as "Win.Ini" did the next button's circle), one above
    // and below.
    void nothingTouches() {
        ShownForm1 shown;
        QList<std::pair<QString, QRect>> inks;
        // The search goes through all levels of children. Only buttons, labels and text boxes are
        // kept, since a container necessarily encloses the controls inside it and would count as
        // touching them.
        for (const QWidget* control : shown.form.findChildren<QWidget*>()) {
            if (qobject_cast<const QAbstractButton*>(control) != nullptr ||
                qobject_cast<const QLabel*>(control) != nullptr ||
                qobject_cast<const QLineEdit*>(control) != nullptr) {
                for (const QRect& part : Ink(control, &shown.form)) {
                    inks.append({control->objectName(), part});
                }
            }
        }
        for (qsizetype i = 0; i < inks.size(); ++i) {
            // Starting at i + 1 compares each pair once; that is enough because the gap between
            // two rectangles is the same seen from either side.
            for (qsizetype j = i + 1; j < inks.size(); ++j) {
                const auto& [name, part] = inks[i];
                const auto& [otherName, otherPart] = inks[j];
                // Parts with the same name belong to one option button, whose circle and caption
                // may be close. Otherwise one part is grown by the clearance: if its last column
                // is 50 it reaches 53, so a neighbour starting at 53 fails and one at 54, with
                // columns 51 to 53 clear, passes.
                QVERIFY2(name == otherName || !part.adjusted(-3, -1, 3, 1).intersects(otherPart),
                         qPrintable(QString("%1 at %2,%3 %4x%5 touches %6 at %7,%8 %9x%10")
                                        .arg(name)
                                        .arg(part.x())
                                        .arg(part.y())
                                        .arg(part.width())
                                        .arg(part.height())
                                        .arg(otherName)
                                        .arg(otherPart.x())
                                        .arg(otherPart.y())
                                        .arg(otherPart.width())
                                        .arg(otherPart.height())));
            }
        }
    }

    // What a screen reader says for each control, and the groups it finds the option
    // buttons in: named groups, not frames (the role of a window).
    void accessibleNames_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("role");
        QTest::addColumn<QString>("group");
        const auto row = [](const char* control, const char* name, QAccessible::Role role,
                            const char* group) {
            // An empty group means that the control's accessible parent should be the window
            // itself, which holds for the two groups too.
            QTest::newRow(control) << name << int(role) << group;
        };
        const QAccessible::Role text = QAccessible::EditableText;
        const QAccessible::Role option = QAccessible::RadioButton;
        row("Command1", "Go", QAccessible::Button, "");
        row("fraTarget", "Target", QAccessible::Grouping, "");
        row("optWinIni_0", "Win.Ini", option, "Target");
        row("optWinIni_1", "External IniFile", option, "Target");
        row("txtExtIni", "File Name", text, "");
        row("txtSection", "Section Name", text, "");
        row("Frame1", "Action", QAccessible::Grouping, "");
        row("optAction_0", "Query Value", option, "Action");
        row("optAction_1", "Query Multiple Value", option, "Action");
        row("optAction_2", "Write Value", option, "Action");
        row("optAction_3", "Write Multiple Value", option, "Action");
        // The spoken number starts at 1 while the object name's index starts at 0. Three boxes
        // share one visible heading, so without the number they would sound alike.
        row("txtKeyName_0", "Key Name 1", text, "");
        row("txtKeyName_1", "Key Name 2", text, "");
        row("txtKeyName_2", "Key Name 3", text, "");
        row("txtKeyValue_0", "Key Value 1", text, "");
        row("txtKeyValue_1", "Key Value 2", text, "");
        row("txtKeyValue_2", "Key Value 3", text, "");
        row("Command2", "Exit", QAccessible::Button, "");
    }

    void accessibleNames() {
        QFETCH(QString, name);
        QFETCH(int, role);
        QFETCH(QString, group);
        ShownForm1 shown;
        QWidget* control = Find(shown.form, QTest::currentDataTag());
        // Qt keeps ownership of the returned interface, so the test must not delete it.
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(control);
        QVERIFY(accessible != nullptr);
        // Removing the ampersand lets "E&xit" match "Exit" whether or not the interface has
        // already dropped it.
        QCOMPARE(accessible->text(QAccessible::Name).remove(QLatin1Char('&')), name);
        QCOMPARE(int(accessible->role()), role);
        QAccessibleInterface* parent = accessible->parent();
        if (group.isEmpty()) {
            // Compared by object rather than by name: nothing else may stand between this control
            // and the window in the accessible tree.
            QCOMPARE(parent->object(), &shown.form);
        } else {
            QCOMPARE(int(parent->role()), int(QAccessible::Grouping));
            QCOMPARE(parent->text(QAccessible::Name), group);
        }
    }

    // The labels are the buddies of the boxes they name.
    void labelsNameTheirBoxes() {
        ShownForm1 shown;
        // A QLabel has a single buddy, so the two column headings point at the first box of their
        // column, index 0.
        QCOMPARE(Find<QLabel>(shown.form, "Label1_0")->buddy(), Find(shown.form, "txtSection"));
        QCOMPARE(Find<QLabel>(shown.form, "Label1_1")->buddy(), Find(shown.form, "txtKeyName_0"));
        QCOMPARE(Find<QLabel>(shown.form, "Label1_2")->buddy(), Find(shown.form, "txtKeyValue_0"));
    }

    // The two target buttons overlap; a click on the second one's indicator must reach it.
    void secondTargetButtonLiesOnTop() {
        ShownForm1 shown;
        auto* second = Find<QRadioButton>(shown.form, "optWinIni_1");
        QStyleOptionButton option;
        option.initFrom(second);
        // The style gives the indicator's rectangle in the button's own coordinates, so its centre
        // is mapped to the window, where childAt() expects it.
        const QPoint indicator = second->mapTo(
            &shown.form, second->style()
                             ->subElementRect(QStyle::SE_RadioButtonIndicator, &option, second)
                             .center());
        // The overlap has to be real at this point, or the next check would pass whatever the
        // stacking order.
        QVERIFY(Find(shown.form, "optWinIni_0")->geometry().contains(indicator));
        // childAt() returns the topmost visible child at the point, which is also the one a mouse
        // click there goes to.
        QCOMPARE(shown.form.childAt(indicator), second);
    }

    // Each group is one tab stop, on its selected button, whichever button had the focus.
    void tabOrder_data() {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<bool>("backwards");
        QTest::addColumn<QStringList>("expected");
        // Disabled boxes take no focus, so txtExtIni, the value boxes and the second and third key
        // boxes are left out here.
        QTest::newRow("initial") << QStringList{} << false
                                 << QStringList{"optWinIni_0",  "txtSection", "optAction_0",
                                                "txtKeyName_0", "Command2",   "Command1"};
        // The forward list reversed, except that Command1 stays last: the walk starts on it and
        // comes back to it.
        QTest::newRow("initial, backwards")
            << QStringList{} << true << QStringList{"Command2",   "txtKeyName_0", "optAction_0",
                                                    "txtSection", "optWinIni_0",  "Command1"};
        QTest::newRow("every box open") << QStringList{"click optWinIni_1", "click optAction_3"}
                                        << false << kTabStopsWithAllOpen;
        // The focus steps leave each group's focus on a button other than the selected one. Tab
        // must still stop at optWinIni_1 and optAction_3, so the expected list is the same as
        // above.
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
        // The steps may have moved the focus, so the walk is given a fixed start after they have
        // run.
        Find(shown.form, "Command1")->setFocus(Qt::OtherFocusReason);
        QStringList visited;
        // One press per expected stop, with the focus noted after each, so a stop too many or too
        // few shifts the list and shows in the comparison.
        for (qsizetype i = 0; i < expected.size(); ++i) {
            dialog_tests::PressKey(shown.form, backwards ? Qt::Key_Backtab : Qt::Key_Tab);
            visited << QApplication::focusWidget()->objectName();
        }
        QCOMPARE(visited, expected);
    }

    // No length limit of the box's own (QLineEdit's default is 32767), and NULs stay.
    void textBoxesKeepLongTextAndNuls() {
        ShownForm1 shown;
        // 40000 + 1 + 4 = 40005 characters. With a limit of 32767 the cut would fall among the
        // v's; text ended at the NUL would lose "tail".
        const QString text = QString(40000, QLatin1Char('v')) + QChar(0) + QStringLiteral("tail");
        // Boxes that are disabled at the start are included, as setText() works on them as well.
        for (auto* box : shown.form.findChildren<QLineEdit*>()) {
            box->setText(text);
            QCOMPARE(box->text(), text);
        }
    }
};

DIALOG_TEST_SUITE(Form1LayoutTest);

#include "form1_layout_test.moc"
