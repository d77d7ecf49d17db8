#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

// The user defaults of com.pelnor.dravoni (~/.config/com.pelnor.dravoni.conf).
// Every call opens the store afresh, so the values can be read from any thread.
class UserDefaults
{
public:
    static QVariant value(const QString &key);
    static void setValue(const QString &key, const QVariant &value);
    // A missing or non-numeric value reads as 0.
    static qint64 integer(const QString &key);
    static void setInteger(const QString &key, qint64 value);
    static void synchronize();
    static QString domain();

    // The typed values (keys in UserDefaultsKeys.h); each setter synchronises.
    // The pass count of the chosen standard (EraserTimes).
    static qint64 eraserTimes();
    static void setEraserTimes(qint64 passes);
    // The index of the chosen standard (EraserTimesTag).
    static qint64 eraserTimesTag();
    static void setEraserTimesTag(qint64 index);
    static QStringList appleLanguages();
    static void setAppleLanguages(const QStringList &languages);
};
