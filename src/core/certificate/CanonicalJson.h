#pragma once

#include <QByteArray>
#include <QJsonValue>

// The canonical form of a JSON value (RFC 8785, JSON Canonicalization
// Scheme): members sorted by their names' UTF-16 code units, no whitespace,
// strings with only the escapes JSON requires, integers as plain digits. Two
// documents that say the same give the same bytes, which is what a signature
// covers; `jq -cjS .` writes the same bytes for the documents signed here.
namespace CanonicalJson {

QByteArray serialize(const QJsonValue &value);
// The same, with <, > and & escaped as \u003c, \u003e and \u0026, so the
// text can stand inside an HTML script element; it parses to the same value.
QByteArray serializeForHtml(const QJsonValue &value);

} // namespace CanonicalJson
