#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <optional>

// Property lists (XML or binary) as Qt values: dictionaries become QVariantMap,
// arrays QVariantList, integers qint64, reals double, booleans bool, data
// QByteArray, dates QDateTime, strings QString.
namespace Plist {

// Property lists come from outside (settings files, answers of tools): one
// nested deeper or bigger than this is treated as corrupt.
constexpr int kMaxDepth = 64;
constexpr qsizetype kMaxBytes = 32 * 1024 * 1024;

// Nothing for a bad, too deep or too big list.
std::optional<QVariant> parse(const QByteArray &bytes);
std::optional<QVariantMap> dictionaryFromBytes(const QByteArray &bytes);
QByteArray toXml(const QVariant &value);

enum class ReadStatus { Ok, Missing, Corrupt };
// The dictionary at the root of the file, or nothing when the file is missing,
// unreadable or holds something else; status says which.
std::optional<QVariantMap> readDictionary(const QString &path, ReadStatus *status = nullptr);
// Writes to a temporary file that replaces path only when every write and the
// flush to the disk succeeded, so that a reader never sees half a file and a
// failure leaves the old one intact. False (and a log line) on failure.
bool writeDictionary(const QString &path, const QVariantMap &dict);

} // namespace Plist
