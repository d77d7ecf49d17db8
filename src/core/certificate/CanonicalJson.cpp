/*
 * Writes a JSON value by walking it recursively and appending each part to one byte array. The
 * type decides the step: strings and numbers go to their own writers, arrays and objects call back
 * into the walk. The HTML switch is handed down unchanged and affects strings alone, member names
 * included.
 */
#include "core/certificate/CanonicalJson.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace CanonicalJson {
namespace {

void writeString(QByteArray &out, const QString &s, bool forHtml)
{
    out += '"';
    // Runs that need no escape go over whole, so a character outside the
    // basic plane (two UTF-16 units) is encoded as one.
    qsizetype plainFrom = 0;
    // Copies the pending text from plainFrom up to, not including, upTo; nothing when two escapes
    // stand side by side.
    auto flush = [&](qsizetype upTo) {
        if (upTo > plainFrom)
            out += QStringView(s).mid(plainFrom, upTo - plainFrom).toUtf8();
    };
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t u = s.at(i).unicode();
        const char *escape = nullptr;
        switch (u) {
        case '"': escape = "\\\""; break;
        case '\\': escape = "\\\\"; break;
        case '\b': escape = "\\b"; break;
        case '\f': escape = "\\f"; break;
        case '\n': escape = "\\n"; break;
        case '\r': escape = "\\r"; break;
        case '\t': escape = "\\t"; break;
        default: break;
        }
        const bool hex = !escape && (u < 0x20 || (forHtml && (u == '<' || u == '>' || u == '&')));
        if (!escape && !hex)
            continue;
        flush(i);
        // Skips the escaped character itself; otherwise the next flush would write it a second
        // time, unescaped.
        plainFrom = i + 1;
        if (escape)
            out += escape;
        else
            out += QByteArray("\\u00") + QByteArray::number(u, 16).rightJustified(2, '0');
    }
    flush(s.size());
    out += '"';
}

void writeNumber(QByteArray &out, double d)
{
    // The signed documents hold counts and sizes only: whole numbers well
    // inside a double's exact range print as their digits.
    if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9007199254740992.0) {
        out += QByteArray::number(qint64(d));
        return;
    }
    out += QByteArray::number(d, 'g', QLocale::FloatingPointShortest);
}

void write(QByteArray &out, const QJsonValue &v, bool forHtml)
{
    switch (v.type()) {
    case QJsonValue::Null:
    // An undefined value is written like null, so the two give the same bytes.
    case QJsonValue::Undefined: out += "null"; return;
    case QJsonValue::Bool: out += v.toBool() ? "true" : "false"; return;
    case QJsonValue::Double: writeNumber(out, v.toDouble()); return;
    case QJsonValue::String: writeString(out, v.toString(), forHtml); return;
    case QJsonValue::Array: {
        out += '[';
        bool first = true;
        for (const auto &e : v.toArray()) {
            if (!first)
                out += ',';
            first = false;
            write(out, e, forHtml);
        }
        out += ']';
        return;
    }
    case QJsonValue::Object: {
        const QJsonObject o = v.toObject();
        QStringList keys = o.keys();
        // QString orders by UTF-16 code units, as the scheme asks.
        std::sort(keys.begin(), keys.end());
        out += '{';
        bool first = true;
        for (const QString &k : std::as_const(keys)) {
            if (!first)
                out += ',';
            first = false;
            writeString(out, k, forHtml);
            out += ':';
            write(out, o.value(k), forHtml);
        }
        out += '}';
        return;
    }
    }
}

} // namespace

QByteArray serialize(const QJsonValue &value)
{
    QByteArray out;
    write(out, value, false);
    return out;
}

// These bytes differ from serialize's wherever a <, > or & occurs, so a signature has to be
// checked over serialize's form after parsing.
QByteArray serializeForHtml(const QJsonValue &value)
{
    QByteArray out;
    write(out, value, true);
    return out;
}

} // namespace CanonicalJson
