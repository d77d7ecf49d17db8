#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <optional>

// Property lists (XML or binary) as Qt values: dictionaries become QVariantMap,
// arrays QVariantList, integers qint64, reals double, booleans bool, data
// QByteArray, dates QDateTime, strings QString.
namespace Plist {

std::optional<QVariant> parse(const QByteArray &bytes);
QByteArray toXml(const QVariant &value);

// The dictionary at the root of the file, or nothing when the file is missing,
// unreadable or holds something else.
std::optional<QVariantMap> readDictionary(const QString &path);
// Writes to a temporary file that then replaces path, so that a reader never
// sees half a file.
bool writeDictionary(const QString &path, const QVariantMap &dict);

} // namespace Plist
