// An option button whose button group is one tab stop, always on the selected button. Qt
// by default keeps the tab stop on the button that last had the focus, which need not be
// the selected one.
#pragma once

#include <QRadioButton>

class OptionButton : public QRadioButton {
public:
    OptionButton(const QString& caption, QWidget* parent);

protected:
    void focusInEvent(QFocusEvent* event) override;

private:
    void MoveGroupTabStopToSelected();
};
