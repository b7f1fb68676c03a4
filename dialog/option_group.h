// A container of option buttons that draws nothing and that assistive technology sees
// as a group under its accessible name (see accessible_roles.h).
#pragma once

#include <QWidget>

class OptionGroup : public QWidget {
    Q_OBJECT

public:
    OptionGroup(QWidget* parent, const QString& accessibleName) : QWidget(parent) {
        setAccessibleName(accessibleName);
    }
};
