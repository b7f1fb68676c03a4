/*
 * Keeps the group's tab stop on the checked button by resetting the focus policies after a toggle
 * or a focus change, and turns a plain Up or Down into a step through the group's order.
 */
#include "option_button.h"

#include <QButtonGroup>
#include <QKeyEvent>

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
        // Changes just the Tab bit, so focus by click stays as it was.
        button->setFocusPolicy(button->isChecked() ? Qt::FocusPolicy(policy | Qt::TabFocus)
                                                   : Qt::FocusPolicy(policy & ~Qt::TabFocus));
    }
}

void OptionButton::keyPressEvent(QKeyEvent* event) {
    const int step = event->key() == Qt::Key_Down ? 1 : event->key() == Qt::Key_Up ? -1 : 0;
    if (step == 0 || group() == nullptr || event->modifiers() != Qt::NoModifier) {
        QRadioButton::keyPressEvent(event);
        return;
    }
    SelectNeighbour(step);
}

void OptionButton::SelectNeighbour(int step) {
    const QList<QAbstractButton*> buttons = group()->buttons();
    const qsizetype count = buttons.size();
    // Adding count keeps the sum from going negative: with three buttons, Up on the first gives (0
    // - 1 + 3) % 3 = 2, the last.
    const qsizetype next = (buttons.indexOf(this) + step + count) % count;
    QAbstractButton* neighbour = buttons[next];
    neighbour->setFocus(step > 0 ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    // Focus arrived while the old button was still checked; the toggle from this click brings the
    // tab stop along.
    neighbour->click();
}
