// QSettings in INI format: reads the whole file on first use; sync() writes it back.
#include <QSettings>
#include <QString>

#include "driver_main.h"

namespace {

// QSettings separates group and key with '/', so "End-Target" and "FindMe" become
// "End-Target/FindMe".
QString GroupKey(const char* section, const char* key) {
    return QString::fromUtf8(section) + '/' + QString::fromUtf8(key);
}

bool GetValue(const char* file, const char* section, const char* key, std::string* value) {
    QSettings settings(QString::fromUtf8(file), QSettings::IniFormat);
    const QVariant found = settings.value(GroupKey(section, key));
    // An invalid QVariant means the key is absent; a key with an empty value is still found.
    if (!found.isValid()) {
        return false;
    }
    *value = found.toString().toStdString();
    return true;
}

bool ListSection(const char* file, const char* section, std::vector<std::string>* entries) {
    QSettings settings(QString::fromUtf8(file), QSettings::IniFormat);
    // Inside the group, childKeys() and value() take names relative to the section, so the entries
    // come out as "key=value" without the section's name.
    settings.beginGroup(QString::fromUtf8(section));
    for (const QString& key : settings.childKeys()) {
        entries->push_back((key + '=' + settings.value(key).toString()).toStdString());
    }
    return !entries->empty();
}

bool SetValue(const char* file, const char* section, const char* key, const char* value) {
    QSettings settings(QString::fromUtf8(file), QSettings::IniFormat);
    settings.setValue(GroupKey(section, key), QString::fromUtf8(value));
    // setValue() changes only the settings in memory. sync() writes them out here, before status()
    // is read, so that a failed write is reported to the caller.
    settings.sync();
    return settings.status() == QSettings::NoError;
}

}  // namespace

int main(int argc, char** argv) {
    return bench_driver::RunDriver(argc, argv, {GetValue, ListSection, SetValue});
}
