#pragma once

// The [Desktop Entry] group of a freedesktop.org desktop entry file, read with
// a size limit. Keys keep their locale suffix ("Name[zh_CN]").

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

class DesktopEntry
{
public:
    // Nothing when the file cannot be read, is larger than the limit or has
    // no [Desktop Entry] group.
    // why, when given, receives the reason a file was not read.
    static std::optional<DesktopEntry> read(const QByteArray &path, QString *why = nullptr);
    static std::optional<DesktopEntry> parse(const QByteArray &bytes);

    QString value(const QString &key) const { return m_values.value(key); }
    bool contains(const QString &key) const { return m_values.contains(key); }
    bool isTrue(const QString &key) const { return m_values.value(key).trimmed() == QLatin1String("true"); }
    // The Chinese form of a localised key where there is one: [zh_CN], then [zh].
    QString chineseValue(const QString &key) const;
    // The key's value and every translation of it ("Name", "Name[de]", ...).
    QStringList allValues(const QString &key) const;
    // Exec split into its arguments by the quoting rules of the format, "%%"
    // read as "%" and the other field codes (%f, %U, %i, ...) left out.
    QStringList execArguments() const;

private:
    QHash<QString, QString> m_values;
};
