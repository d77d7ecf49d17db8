#include "core/traces/RecentLists.h"

#include "core/traces/FileUri.h"

#include <QXmlStreamReader>

namespace traces {

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool isNameChar(char c)
{
    return !isBlank(c) && c != '>' && c != '/' && c != '=' && c != '\0';
}

// Resolves the five named entities and numeric character references of an
// attribute value, writing the characters as UTF-8.
std::optional<QByteArray> unescapedAttribute(const QByteArray &raw)
{
    QByteArray out;
    for (qsizetype i = 0; i < raw.size(); ++i) {
        if (raw.at(i) != '&') {
            out.append(raw.at(i));
            continue;
        }
        const qsizetype semi = raw.indexOf(';', i);
        if (semi < 0)
            return std::nullopt;
        const QByteArray ref = raw.mid(i + 1, semi - i - 1);
        if (ref == "amp")
            out.append('&');
        else if (ref == "lt")
            out.append('<');
        else if (ref == "gt")
            out.append('>');
        else if (ref == "quot")
            out.append('"');
        else if (ref == "apos")
            out.append('\'');
        else if (ref.startsWith('#')) {
            bool ok = false;
            const uint code = ref.startsWith("#x") ? ref.mid(2).toUInt(&ok, 16) : ref.mid(1).toUInt(&ok, 10);
            if (!ok || code == 0 || code > 0x10FFFF)
                return std::nullopt;
            const char32_t c = char32_t(code);
            out.append(QString::fromUcs4(&c, 1).toUtf8());
        } else {
            return std::nullopt;
        }
        i = semi;
    }
    return out;
}

// A small scanner over the document's bytes that knows just enough XML to
// find where each top-level element begins and ends; the document's
// well-formedness is checked by QXmlStreamReader beforehand.
class Scanner
{
public:
    explicit Scanner(const QByteArray &doc) : m_doc(doc) {}

    std::optional<QList<XbelBookmark>> bookmarks()
    {
        QList<XbelBookmark> out;
        int depth = 0;
        qsizetype lastTagEnd = 0;
        qsizetype bookmarkStart = -1;
        QByteArray bookmarkHref;
        qsizetype i = 0;
        while (true) {
            const qsizetype lt = m_doc.indexOf('<', i);
            if (lt < 0)
                break;
            if (m_doc.mid(lt, 4) == "<!--") {
                const qsizetype e = m_doc.indexOf("-->", lt + 4);
                if (e < 0)
                    return std::nullopt;
                i = e + 3;
                continue;
            }
            if (m_doc.mid(lt, 9) == "<![CDATA[") {
                const qsizetype e = m_doc.indexOf("]]>", lt + 9);
                if (e < 0)
                    return std::nullopt;
                i = e + 3;
                continue;
            }
            if (m_doc.mid(lt, 2) == "<?") {
                const qsizetype e = m_doc.indexOf("?>", lt + 2);
                if (e < 0)
                    return std::nullopt;
                i = e + 2;
                if (depth == 0)
                    lastTagEnd = i;
                continue;
            }
            if (m_doc.mid(lt, 2) == "<!") {
                // A document type declaration; an internal subset is not
                // expected in a recent list and is refused.
                const qsizetype e = m_doc.indexOf('>', lt + 2);
                if (e < 0 || m_doc.mid(lt, e - lt).contains('['))
                    return std::nullopt;
                i = e + 1;
                continue;
            }
            Tag tag;
            if (!readTag(lt, &tag))
                return std::nullopt;
            i = tag.end;
            if (tag.closing) {
                --depth;
                if (depth == 1 && bookmarkStart >= 0 && tag.name == "bookmark") {
                    out.append({bookmarkStart, tag.end, bookmarkHref});
                    bookmarkStart = -1;
                }
                if (depth < 0)
                    return std::nullopt;
            } else {
                if (depth == 1 && tag.name == "bookmark") {
                    std::optional<QByteArray> href = unescapedAttribute(tag.href);
                    if (!href)
                        return std::nullopt;
                    // The blanks before the element go with it, so the
                    // lines left keep their layout.
                    qsizetype start = lt;
                    while (start > lastTagEnd && isBlank(m_doc.at(start - 1)))
                        --start;
                    if (tag.selfClosing)
                        out.append({start, tag.end, *href});
                    else {
                        bookmarkStart = start;
                        bookmarkHref = *href;
                    }
                }
                if (!tag.selfClosing)
                    ++depth;
            }
            lastTagEnd = tag.end;
        }
        if (depth != 0)
            return std::nullopt;
        return out;
    }

private:
    struct Tag {
        QByteArray name;
        QByteArray href;
        bool closing = false;
        bool selfClosing = false;
        qsizetype end = 0;
    };

    bool readTag(qsizetype lt, Tag *tag) const
    {
        qsizetype i = lt + 1;
        if (i < m_doc.size() && m_doc.at(i) == '/') {
            tag->closing = true;
            ++i;
        }
        const qsizetype nameStart = i;
        while (i < m_doc.size() && isNameChar(m_doc.at(i)))
            ++i;
        tag->name = m_doc.mid(nameStart, i - nameStart);
        if (tag->name.isEmpty())
            return false;
        while (i < m_doc.size()) {
            const char c = m_doc.at(i);
            if (isBlank(c)) {
                ++i;
            } else if (c == '>') {
                tag->end = i + 1;
                return true;
            } else if (c == '/' && i + 1 < m_doc.size() && m_doc.at(i + 1) == '>') {
                tag->selfClosing = true;
                tag->end = i + 2;
                return !tag->closing;
            } else {
                const qsizetype attrStart = i;
                while (i < m_doc.size() && isNameChar(m_doc.at(i)))
                    ++i;
                const QByteArray attr = m_doc.mid(attrStart, i - attrStart);
                while (i < m_doc.size() && isBlank(m_doc.at(i)))
                    ++i;
                if (attr.isEmpty() || i >= m_doc.size() || m_doc.at(i) != '=')
                    return false;
                ++i;
                while (i < m_doc.size() && isBlank(m_doc.at(i)))
                    ++i;
                if (i >= m_doc.size() || (m_doc.at(i) != '"' && m_doc.at(i) != '\''))
                    return false;
                const char quote = m_doc.at(i);
                const qsizetype close = m_doc.indexOf(quote, i + 1);
                if (close < 0)
                    return false;
                if (attr == "href")
                    tag->href = m_doc.mid(i + 1, close - i - 1);
                i = close + 1;
            }
        }
        return false;
    }

    const QByteArray &m_doc;
};

// Desktop-entry escapes in a value: \s, \n, \t, \r, \\.
QByteArray unescapedValue(const QByteArray &raw)
{
    QByteArray out;
    for (qsizetype i = 0; i < raw.size(); ++i) {
        if (raw.at(i) == '\\' && i + 1 < raw.size()) {
            const char n = raw.at(++i);
            out.append(n == 's' ? ' ' : n == 'n' ? '\n' : n == 't' ? '\t' : n == 'r' ? '\r' : n);
        } else {
            out.append(raw.at(i));
        }
    }
    return out;
}

} // namespace

std::optional<QList<XbelBookmark>> xbelBookmarks(const QByteArray &document)
{
    // Well-formed, and an xbel document: what QXmlStreamReader finds is
    // what the scanner must find too, href for href.
    QXmlStreamReader reader(document);
    QList<QByteArray> hrefs;
    int depth = 0;
    bool rootSeen = false;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            if (depth == 0) {
                if (reader.name() != QLatin1String("xbel"))
                    return std::nullopt;
                rootSeen = true;
            }
            if (depth == 1 && reader.name() == QLatin1String("bookmark"))
                hrefs.append(reader.attributes().value(QLatin1String("href")).toUtf8());
            ++depth;
        } else if (reader.isEndElement()) {
            --depth;
        }
    }
    if (reader.hasError() || !rootSeen)
        return std::nullopt;
    std::optional<QList<XbelBookmark>> found = Scanner(document).bookmarks();
    if (!found || found->size() != hrefs.size())
        return std::nullopt;
    for (qsizetype i = 0; i < hrefs.size(); ++i) {
        if (found->at(i).href != hrefs.at(i))
            return std::nullopt;
    }
    return found;
}

QByteArray withoutBookmarks(const QByteArray &document, const QList<XbelBookmark> &remove)
{
    QByteArray out;
    out.reserve(document.size());
    qsizetype from = 0;
    for (const XbelBookmark &b : remove) {
        if (b.start < from)
            continue;
        out.append(document.mid(from, b.start - from));
        from = b.end;
    }
    out.append(document.mid(from));
    return out;
}

std::optional<QByteArray> kdeRecentDocumentPath(const QByteArray &desktopEntry, const QByteArray &home)
{
    bool inEntry = false;
    for (QByteArray line : desktopEntry.split('\n')) {
        line = line.trimmed();
        if (line.startsWith('[')) {
            inEntry = line == "[Desktop Entry]";
            continue;
        }
        if (!inEntry)
            continue;
        const qsizetype eq = line.indexOf('=');
        if (eq < 0)
            continue;
        const QByteArray key = line.left(eq).trimmed();
        if (key != "URL" && key != "URL[$e]")
            continue;
        QByteArray value = unescapedValue(line.mid(eq + 1).trimmed());
        if (key == "URL[$e]") {
            if (value.startsWith("$HOME"))
                value = home + value.mid(5);
            else if (value.startsWith("file://$HOME"))
                value = "file://" + home + value.mid(12);
        }
        if (value.startsWith("file:"))
            return pathFromFileUri(value);
        if (value.startsWith('/'))
            return value;
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace traces
