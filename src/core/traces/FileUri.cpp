#include "core/traces/FileUri.h"

#include <QCryptographicHash>

namespace traces {

namespace {

bool keptAsIs(unsigned char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    switch (c) {
    case '/':
    case '!':
    case '$':
    case '&':
    case '\'':
    case '(':
    case ')':
    case '*':
    case '+':
    case ',':
    case '-':
    case '.':
    case ':':
    case '=':
    case '@':
    case '_':
    case '~': return true;
    default: return false;
    }
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

QByteArray fileUri(const QByteArray &absolutePath)
{
    return "file://" + uriEscaped(absolutePath);
}

QByteArray uriEscaped(const QByteArray &bytes)
{
    static const char hex[] = "0123456789ABCDEF";
    QByteArray uri;
    uri.reserve(bytes.size() * 3);
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (keptAsIs(c)) {
            uri.append(ch);
        } else {
            uri.append('%');
            uri.append(hex[c >> 4]);
            uri.append(hex[c & 0xF]);
        }
    }
    return uri;
}

std::optional<QByteArray> percentDecoded(const QByteArray &text)
{
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text.at(i);
        if (c != '%') {
            if (c == '\0')
                return std::nullopt;
            out.append(c);
            continue;
        }
        if (i + 2 >= text.size())
            return std::nullopt;
        const int hi = hexValue(text.at(i + 1));
        const int lo = hexValue(text.at(i + 2));
        if (hi < 0 || lo < 0)
            return std::nullopt;
        const char byte = char(hi * 16 + lo);
        if (byte == '\0')
            return std::nullopt;
        out.append(byte);
        i += 2;
    }
    return out;
}

std::optional<QByteArray> pathFromFileUri(const QByteArray &uri)
{
    QByteArray rest;
    if (uri.startsWith("file:///"))
        rest = uri.mid(7);
    else if (uri.startsWith("file://localhost/"))
        rest = uri.mid(16);
    else
        return std::nullopt;
    // A query or fragment is no part of a file's name.
    if (rest.contains('?') || rest.contains('#'))
        return std::nullopt;
    // An escaped slash would join two names into one path that the URI's
    // writer never meant; GLib refuses such a URI too.
    for (qsizetype i = rest.indexOf('%'); i >= 0; i = rest.indexOf('%', i + 1)) {
        if (i + 2 < rest.size() && rest.at(i + 1) == '2' && (rest.at(i + 2) == 'F' || rest.at(i + 2) == 'f'))
            return std::nullopt;
    }
    return percentDecoded(rest);
}

QByteArray thumbnailName(const QByteArray &uri)
{
    return QCryptographicHash::hash(uri, QCryptographicHash::Md5).toHex() + ".png";
}

} // namespace traces
