// A Form1 started the way the program starts it (Form_Load, then shown centred), and the
// ways the tests find and drive its controls: by objectName, with real mouse clicks and
// key presses delivered through the window.
#pragma once

#include <QAbstractButton>
#include <QLineEdit>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QWindow>

#include "form1.h"
#include "host.h"
#include "qt_host.h"

namespace dialog_tests {

template <class Control = QWidget>
Control* Find(QWidget& form, const QString& name) {
    Control* control = form.findChild<Control*>(name);
    if (control == nullptr) {
        qFatal("no control named %s", qPrintable(name));
    }
    return control;
}

// Clicks where a user would: on the indicator of an option button, in the middle of
// anything else.
inline void Click(QWidget& form, const QString& name) {
    auto* button = Find<QAbstractButton>(form, name);
    QPoint at = button->rect().center();
    if (auto* option = qobject_cast<QRadioButton*>(button)) {
        QStyleOptionButton style;
        style.initFrom(option);
        at = option->style()
                 ->subElementRect(QStyle::SE_RadioButtonIndicator, &style, option)
                 .center();
    }
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, at);
}

// A key press as the window system delivers it: to the window, through its shortcuts, to
// the focused control.
inline void PressKey(QWidget& form, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(form.windowHandle(), key, modifiers);
}

// Runs steps of the form "click NAME", "focus NAME", "type NAME TEXT" (replaces the text
// the way a user does: select all, then type) and "set NAME TEXT" (sets it directly).
inline void Run(QWidget& form, const QStringList& steps) {
    for (const QString& step : steps) {
        const QString verb = step.section(QLatin1Char(' '), 0, 0);
        const QString name = step.section(QLatin1Char(' '), 1, 1);
        const QString text = step.section(QLatin1Char(' '), 2);
        if (verb == QLatin1String("click")) {
            Click(form, name);
        } else if (verb == QLatin1String("focus")) {
            Find(form, name)->setFocus(Qt::OtherFocusReason);
        } else if (verb == QLatin1String("type")) {
            auto* box = Find<QLineEdit>(form, name);
            box->setFocus(Qt::OtherFocusReason);
            box->selectAll();
            QTest::keyClicks(box, text);
        } else if (verb == QLatin1String("set")) {
            Find<QLineEdit>(form, name)->setText(text);
        } else {
            qFatal("unknown step %s", qPrintable(step));
        }
    }
}

// A Form1 as the program shows it, active, with the focus where the program puts it, and
// the module's host wired to Qt over it.
class ShownForm1 {
public:
    ShownForm1() {
        IniModule::SetHost(&host);
        form.Form_Load();
        form.ShowCentred();
        if (!QTest::qWaitForWindowActive(&form)) {
            qFatal("the window did not become active");
        }
    }
    ~ShownForm1() { IniModule::SetHost(nullptr); }
    ShownForm1(const ShownForm1&) = delete;
    ShownForm1& operator=(const ShownForm1&) = delete;

    Form1 form;
    QtHost host{&form};
};

}  // namespace dialog_tests
