#include "core/settings/UserDefaults.h"

#include <QSettings>

QString UserDefaults::domain()
{
    return QStringLiteral("com.pelnor.dravoni");
}

QVariant UserDefaults::value(const QString &key)
{
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, domain()).value(key);
}

void UserDefaults::setValue(const QString &key, const QVariant &value)
{
    QSettings s(QSettings::NativeFormat, QSettings::UserScope, domain());
    s.setValue(key, value);
    s.sync();
}

qint64 UserDefaults::integer(const QString &key)
{
    bool ok = false;
    const qint64 v = value(key).toLongLong(&ok);
    return ok ? v : 0;
}

void UserDefaults::setInteger(const QString &key, qint64 value)
{
    setValue(key, value);
}

void UserDefaults::synchronize()
{
    QSettings(QSettings::NativeFormat, QSettings::UserScope, domain()).sync();
}
