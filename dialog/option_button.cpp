#include "option_button.h"

#include <QList>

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
    const QList<QRadioButton*> group =
        parentWidget()->findChildren<QRadioButton*>(Qt::FindDirectChildrenOnly);
    for (QRadioButton* button : group) {
        if (!button->autoExclusive()) {
            continue;
        }
        const Qt::FocusPolicy policy = button->focusPolicy();
        button->setFocusPolicy(button->isChecked() ? Qt::FocusPolicy(policy | Qt::TabFocus)
                                                   : Qt::FocusPolicy(policy & ~Qt::TabFocus));
    }
}
