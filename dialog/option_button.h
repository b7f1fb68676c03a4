// An option button whose button group is one tab stop, always on the selected button (Qt
// by default keeps the tab stop on the button that last had the focus, which need not be
// the selected one), and in which Up and Down select the button before and after in the
// group's order, from the last round to the first and back. Left and Right move by
// position on the screen, as Qt's buttons do.
#pragma once

#include <QRadioButton>

class OptionButton : public QRadioButton {
public:
    OptionButton(const QString& caption, QWidget* parent);

protected:
    void focusInEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void MoveGroupTabStopToSelected();
    void SelectNeighbour(int step);
};
