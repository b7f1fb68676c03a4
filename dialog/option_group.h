// A container of option buttons that draws nothing and tells assistive technology that
// it is a group, under its accessible name. (A QFrame would be announced as a frame, the
// role of a window, and screen readers then drop the focus events of its buttons.)
#pragma once

#include <QWidget>

class OptionGroup : public QWidget {
    Q_OBJECT

public:
    OptionGroup(QWidget* parent, const QString& accessibleName);
};
