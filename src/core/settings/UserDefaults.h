#pragma once

#include <QString>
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
};
