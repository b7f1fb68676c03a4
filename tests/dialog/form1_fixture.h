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
#include <map>
#include <string>

#include "form1.h"
#include "host.h"
#include "message_box.h"
#include "qt_host.h"
#include "test_files.h"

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
// anything else; through the window, as the window system delivers a click.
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
    QTest::mouseClick(form.windowHandle(), Qt::LeftButton, Qt::NoModifier,
                      button->mapTo(&form, at));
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

// Presses Go in a profile directory of its own, where WIN.INI and Marroway.ini each hold
// [mci extensions] AVI, and tells what Go did: "Query Value", "Query Multiple Value",
// "Write Value" or "Write Multiple Value", then ", WIN.INI" or ", file" for the file it
// read or wrote. The window's boxes must hold their initial texts, and no Recorder or
// ScopedProfileDir of the caller may be alive.
inline QString ObservedGo(QWidget& form) {
    const test_files::ScopedProfileDir profile;
    const std::string winIni = "[mci extensions]\r\nAVI=in WIN.INI\r\n";
    const std::string file = "[mci extensions]\r\nAVI=in the file\r\n";
    test_files::WriteFile(profile.winIni(), winIni);
    test_files::WriteFile(profile.file("Marroway.ini"), file);
    message_box::Recorder messages;
    Click(form, QStringLiteral("Command1"));
    const QString message = messages.texts().value(0);
    const bool wroteWinIni = test_files::ReadFile(profile.winIni()) != std::optional(winIni);
    const bool wroteFile =
        test_files::ReadFile(profile.file("Marroway.ini")) != std::optional(file);
    const QString target = message.contains(QLatin1String("in WIN.INI")) || wroteWinIni
                               ? QStringLiteral(", WIN.INI")
                           : message.contains(QLatin1String("in the file")) || wroteFile
                               ? QStringLiteral(", file")
                               : QStringLiteral(", neither file");
    const std::optional<std::string> written =
        test_files::ReadFile(wroteWinIni ? profile.winIni() : profile.file("Marroway.ini"));
    if (message.contains(QLatin1String("AVI = in "))) {
        return QStringLiteral("Query Multiple Value") + target;
    }
    if (message.contains(QLatin1String("Value is: \r\nin "))) {
        return QStringLiteral("Query Value") + target;
    }
    if (written && written->find("Key2=Value2") != std::string::npos) {
        return QStringLiteral("Write Multiple Value") + target;
    }
    if (wroteWinIni || wroteFile) {
        return QStringLiteral("Write Value") + target;
    }
    return QStringLiteral("nothing: ") + messages.texts().join(QLatin1String(" | "));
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

// A shown Form1 in a profile directory of its own that holds the given files (by name,
// "win.ini" for WIN.INI) before the window opens, with its message boxes recorded. Tests
// take its parts by name: auto& [profile, messages, shown] = scene;
class Form1Scene {
public:
    using Files = std::map<std::string, std::string>;

    explicit Form1Scene(const Files& before = {}) : profile(before) {}

    struct FilledProfileDir : test_files::ScopedProfileDir {
        explicit FilledProfileDir(const Files& files) {
            for (const auto& [name, bytes] : files) {
                test_files::WriteFile(file(name), bytes);
            }
        }
    };

    const FilledProfileDir profile;
    message_box::Recorder messages;
    ShownForm1 shown;
};

}  // namespace dialog_tests
