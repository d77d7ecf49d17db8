/*
 * Stores per-user preferences through short-lived QSettings objects, all opened on the same
 * domain. The typed accessors go through value() and setValue(), so no state is shared between
 * calls except the store itself.
 */
#include "core/settings/UserDefaults.h"

#include "core/settings/UserDefaultsKeys.h"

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
    // Writes the change out now, so that the next call's fresh object finds it.
    s.sync();
}

qint64 UserDefaults::integer(const QString &key)
{
    bool ok = false;
    // The whole text must be a number: "12abc" gives 0 here, whereas SettingsFile::integerValue
    // makes it 12.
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

qint64 UserDefaults::eraserTimes()
{
    return integer(UserDefaultsKeys::EraserTimes);
}

void UserDefaults::setEraserTimes(qint64 passes)
{
    setInteger(UserDefaultsKeys::EraserTimes, passes);
}

qint64 UserDefaults::eraserTimesTag()
{
    return integer(UserDefaultsKeys::EraserTimesTag);
}

void UserDefaults::setEraserTimesTag(qint64 index)
{
    setInteger(UserDefaultsKeys::EraserTimesTag, index);
}

QStringList UserDefaults::appleLanguages()
{
    // QSettings may hand a one-entry list back as plain text; toStringList turns that into a list
    // of one again.
    return value(UserDefaultsKeys::AppleLanguages).toStringList();
}

void UserDefaults::setAppleLanguages(const QStringList &languages)
{
    setValue(UserDefaultsKeys::AppleLanguages, languages);
}
