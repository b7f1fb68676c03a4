/*
 * Gives Qt an accessibility factory that picks a role by comparing class names taken from the
 * meta-objects, so a renamed class still matches.
 */
#include "accessible_roles.h"

#include <QAccessibleWidget>

#include "form1.h"
#include "option_group.h"

namespace accessible_roles {
namespace {

QAccessibleInterface* RoleFor(const QString& className, QObject* object) {
    if (className == QLatin1String(Form1::staticMetaObject.className())) {
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
    }
    if (className == QLatin1String(OptionGroup::staticMetaObject.className())) {
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Grouping);
    }
    // Null leaves the object to Qt's other factories.
    return nullptr;
}

}  // namespace

void Install() {
    // A function's static is initialised once, so repeated calls, one for each Form1, register the
    // factory a single time.
    static const bool installed = [] {
        QAccessible::installFactory(RoleFor);
        return true;
    }();
    static_cast<void>(installed);
}

}  // namespace accessible_roles
