#include "option_button.h"

#include <QButtonGroup>

OptionButton::OptionButton(const QString& caption, QWidget* parent)
    : QRadioButton(caption, parent) {
    connect(this, &QAbstractButton::toggled, this, [this] { MoveGroupTabStopToSelected(); });
}

void OptionButton::focusInEvent(QFocusEvent* event) {
    // The base class moves the tab stop to the focused button; put it back.
    QRadioButton::focusInEvent(event);
    MoveGroupTabStopToSelected();
}

void OptionButton::MoveGroupTabStopToSelected() {
    if (group() == nullptr) {
        return;
    }
    for (QAbstractButton* button : group()->buttons()) {
        const Qt::FocusPolicy policy = button->focusPolicy();
        button->setFocusPolicy(button->isChecked() ? Qt::FocusPolicy(policy | Qt::TabFocus)
                                                   : Qt::FocusPolicy(policy & ~Qt::TabFocus));
    }
}
