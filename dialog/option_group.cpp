/*
 * Presents the option container to assistive technology as a grouping, through a factory that Qt
 * asks by class name.
 */
#include "option_group.h"

#include <QAccessibleWidget>

namespace {

QAccessibleInterface* GroupingFor(const QString& className, QObject* object) {
    if (className == QLatin1String(OptionGroup::staticMetaObject.className())) {
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Grouping);
    }
    // Null leaves other classes to Qt's remaining factories.
    return nullptr;
}

}  // namespace

OptionGroup::OptionGroup(QWidget* parent, const QString& accessibleName) : QWidget(parent) {
    // A static's initializer runs once, however many groups are built.
    static const bool installed = [] {
        QAccessible::installFactory(GroupingFor);
        return true;
    }();
    static_cast<void>(installed);
    setAccessibleName(accessibleName);
}
