/*
 * Draws a signed document as one HTML page, takes the document out of such a page again, and tells
 * where a page departs from its document. page() sets escaped text from CertificateView into fixed
 * templates and closes with the document itself in a script element, which documentOf() finds by
 * the same opening tag. difference() draws the page anew and compares bytes, so page() must give
 * the same output for the same document, and even one blank changed in a template makes pages
 * drawn with the old one differ. The signature itself is not checked here.
 */
#include "core/certificate/HistoryHtml.h"

#include "core/certificate/CanonicalJson.h"
#include "core/certificate/CertificateView.h"

#include <QJsonDocument>
#include <QRegularExpression>

namespace HistoryHtml {
namespace {

// The class names here must match those that stateClass(), table() and page() write. The nth-child
// numbers follow the column order set in CertificateView::of: column 6 of the media table is the
// capacity. The table without a class is the one with the history's own rows.
const char kPrologue[] =
    "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
    "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">\n"
    "<html xmlns=\"http://www.w3.org/1999/xhtml\">\n"
    "<head>\n"
    "<meta name=\"viewport\" content=\"initial-scale=1.0,user-scalable=no,maximum-scale=1,width=device-width\" />\n"
    "<meta name=\"format-detection\" content=\"telephone=no\" />\n"
    "<meta name=\"apple-mobile-web-app-status-bar-style\" content=\"black\" />\n"
    "<meta name=\"apple-mobile-web-app-capable\" content=\"yes\" />\n"
    "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\" />\n"
    "<title>擦除历史</title>\n"
    "<style type=\"text/css\">\n"
    "table, table tr th, table tr td { border: 1px solid #2A304E; font-family: Segoe, \"Segoe UI \", \"DejaVu Sans \", "
    "\"Trebuchet MS \", Verdana, sans-serif; }\n"
    "table { width: 800px; min-height: 25px; line-height: 25px; border-collapse: collapse; margin: 0 auto; font-size: "
    "12px; color: #2A304E; }\n"
    "table tr td { padding: 4px 12px; }\n"
    "table tr th { padding: 4px 12px; background: #767C9A; color: #fff; }\n"
    "table.items th, table.media th, table.passes th { white-space: nowrap; }\n"
    ".title { background: #7FCFDC; text-align: center; color: #fff; }\n"
    // A path breaks after its slashes (each is followed by a <wbr />), and
    // inside a name only when the name alone is wider than its column;
    // results, standards and sizes stay on one line.
    "table tr td { overflow-wrap: break-word; word-wrap: break-word; }\n"
    "table tr td:first-child, table.report td { overflow-wrap: anywhere; }\n"
    "table:not([class]) td:nth-child(2), table:not([class]) td:nth-child(3) { white-space: nowrap; }\n"
    "table.report th { width: 120px; text-align: left; white-space: nowrap; }\n"
    "table.items td:nth-child(2), table.items td:nth-child(3), table.items td:nth-child(4),\n"
    "table.items td:nth-child(5), table.media td:nth-child(6) { white-space: nowrap; }\n"
    "table { margin-bottom: 16px; }\n"
    "h1, h2, .state, ul.caveats { width: 800px; margin: 24px auto 12px; color: #2A304E; font-family: sans-serif; }\n"
    "h1 { font-size: 20px; }\n"
    "h2 { font-size: 15px; margin-top: 20px; }\n"
    ".state { box-sizing: border-box; padding: 10px 16px; font-size: 16px; font-weight: bold; color: #fff; "
    "border-radius: 6px; }\n"
    ".state.verified { background: #1E8E3E; }\n"
    ".state.warning { background: #B26A00; }\n"
    ".state.failed, .state.cancelled { background: #C5221F; }\n"
    "ul.caveats { font-size: 12px; color: #7A4A00; padding-left: 20px; box-sizing: border-box; }\n"
    "td.key { font-family: monospace; white-space: pre; font-size: 11px; }\n"
    "td.code { font-family: monospace; word-break: break-all; font-size: 11px; }\n"
    "</style>\n"
    "</head>\n"
    "<body>\n";

// The row templates keep their runs of blanks; pages exported earlier look
// the same, and tools that compare them need not normalise whitespace.
const char kHeading[] = "<tr>                        <th colspan=\"3\">%1</th>                         </tr>\n";
const char kTitleRow[] = "<tr class=\"title\">                      <td>%1</td>                       <td>%2</td>      "
                         "                 <td>%3</td>                       </tr>\n";
const char kRow[] = "<tr>                      <td>%1</td>                       <td>%2</td>                       "
                    "<td>%3</td>                       </tr>\n";
const char kEpilogue[] = "</body>      </html>\n";
// Written by page() and searched for by documentOf(), byte for byte and with its line break. A
// page holding any other spelling of this tag counts as carrying no document.
const char kScriptOpen[] = "<script type=\"application/json\" id=\"dravoni-certificate\">\n";

QString stateClass(Certificate::State s)
{
    // There is no default, so a compiler that warns about unhandled enum values points here when a
    // state is added. A new state also needs a colour rule in the style sheet.
    switch (s) {
    case Certificate::State::Verified: return QStringLiteral("verified");
    case Certificate::State::Warning: return QStringLiteral("warning");
    case Certificate::State::Failed: return QStringLiteral("failed");
    case Certificate::State::Cancelled: return QStringLiteral("cancelled");
    }
    return QString();
}

// A path breaks after a slash rather than inside a name.
QString breakable(const QString &text)
{
    // Escaping comes first; the other way round the <wbr /> would itself be escaped and show as
    // text. "/a&b" becomes "/<wbr />a&amp;b".
    return escape(text).replace(QLatin1Char('/'), QStringLiteral("/<wbr />"));
}

QString cells(const QStringList &values, const char *tag, bool paths)
{
    QString row = QStringLiteral("<tr>");
    for (qsizetype i = 0; i < values.size(); ++i) {
        const QString value = paths && i == 0 ? breakable(values.at(i)) : escape(values.at(i));
        // One arg() call with both values fills %1 twice, for the opening and closing tag, and
        // does not look for slots inside the value, so a path holding "%1" stays whole.
        row += QStringLiteral("<%1>%2</%1>").arg(QLatin1String(tag), value);
    }
    return row + QStringLiteral("</tr>\n");
}

QString table(const QString &cssClass, const QStringList &header, const QList<QStringList> &rows, bool paths)
{
    // The class goes in unescaped, so it has to be a plain literal, as the callers in page() pass.
    QString t = QStringLiteral("<table width=\"200\" border=\"1\" class=\"%1\">\n").arg(cssClass);
    t += cells(header, "th", false);
    for (const QStringList &r : rows)
        t += cells(r, "td", paths);
    return t + QStringLiteral("</table>\n");
}

} // namespace

// Goes over the text once, so the "&" of an entity just written is not escaped again. The single
// quote is left as it is, so an attribute holding this text needs double quotes.
QString escape(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '&': out += QLatin1String("&amp;"); break;
        case '<': out += QLatin1String("&lt;"); break;
        case '>': out += QLatin1String("&gt;"); break;
        case '"': out += QLatin1String("&quot;"); break;
        default: out += c;
        }
    }
    return out;
}

QByteArray page(const QJsonObject &document)
{
    const CertificateView v = CertificateView::of(document);
    QString body;
    body += QStringLiteral("<h1>擦除证书</h1>\n");
    body += QStringLiteral("<p class=\"state %1\">%2</p>\n").arg(stateClass(v.state), escape(v.stateText));
    // A run without caveats gets no list at all, as XHTML does not allow an empty ul.
    if (!v.caveats.isEmpty()) {
        body += QStringLiteral("<ul class=\"caveats\">\n");
        for (const QString &c : v.caveats)
            body += QStringLiteral("<li>%1</li>\n").arg(breakable(c));
        body += QStringLiteral("</ul>\n");
    }
    // The history's own rows, as every page has had them. The several-
    // argument arg() fills every slot in one pass, so a "%1" inside a path
    // stays literal text.
    body += QStringLiteral("<!--toplink-->\n<table width=\"200\" border=\"1\">\n");
    body += QString::fromUtf8(kHeading).arg(escape(v.timeText));
    // The header words go in unescaped because CertificateView::of sets them from literals; the
    // cells below come from the document and must be escaped.
    body += QString::fromUtf8(kTitleRow).arg(v.rowsHeader.at(0), v.rowsHeader.at(1), v.rowsHeader.at(2));
    for (const QStringList &r : v.rows)
        body += QString::fromUtf8(kRow).arg(breakable(r.at(0)), escape(r.at(1)), escape(r.at(2)));
    body += QStringLiteral("</table>\n");

    body += QStringLiteral("<h2>擦除信息</h2>\n<table width=\"200\" border=\"1\" class=\"report\">\n");
    for (const CertificateView::Field &f : v.fields)
        body += QStringLiteral("<tr><th>%1</th><td>%2</td></tr>\n").arg(escape(f.label), breakable(f.value));
    body += QStringLiteral("</table>\n");
    // This section and the two after it are left out whole when they have no rows, so no table
    // shows a header alone. The first column of the passes is a number in words, hence no breaks
    // after slashes there.
    if (!v.passes.isEmpty())
        body += QStringLiteral("<h2>擦除标准的每一遍</h2>\n")
                + table(QStringLiteral("passes"), v.passesHeader, v.passes, false);
    if (!v.media.isEmpty())
        body += QStringLiteral("<h2>介质</h2>\n") + table(QStringLiteral("media"), v.mediaHeader, v.media, true);
    if (!v.items.isEmpty())
        body += QStringLiteral("<h2>各项结果</h2>\n") + table(QStringLiteral("items"), v.itemsHeader, v.items, true);

    body += QStringLiteral("<h2>签名</h2>\n<table width=\"200\" border=\"1\" class=\"report\">\n");
    for (const CertificateView::Field &f : v.signature) {
        // The public key runs over several lines, which the "key" class keeps with white-space:
        // pre. The other values are single long strings, and "code" lets them break anywhere.
        const bool key = f.label == QStringLiteral("公钥");
        body += QStringLiteral("<tr><th>%1</th><td class=\"%2\">%3</td></tr>\n")
                    .arg(escape(f.label), key ? QStringLiteral("key") : QStringLiteral("code"), escape(f.value));
    }
    body += QStringLiteral("</table>\n");
    // The document the page was drawn from, which is what the signature
    // covers; "<", ">" and "&" are escaped inside it, so no text of a path
    // can end the element.
    const QString script = QString::fromLatin1(kScriptOpen)
                           + QString::fromUtf8(CanonicalJson::serializeForHtml(document))
                           + QStringLiteral("\n</script>\n");
    // The parts are joined with + and not arg(), so a "%1" in the body or the JSON is not taken
    // for a slot. UTF-8 is what the prologue's charset declares.
    return (QString::fromUtf8(kPrologue) + body + script + QString::fromUtf8(kEpilogue)).toUtf8();
}

std::optional<QJsonObject> documentOf(const QByteArray &html)
{
    const qsizetype open = html.indexOf(kScriptOpen);
    if (open < 0)
        return std::nullopt;
    // sizeof counts the closing zero of the literal, hence the - 1: from is the first byte after
    // the tag's line break.
    const qsizetype from = open + qsizetype(sizeof kScriptOpen) - 1;
    // The first closing tag after from is the right one because the JSON holds no bare "<". The
    // line break before it stays in the slice, and the JSON parser skips it as white space.
    const qsizetype close = html.indexOf("</script>", from);
    if (close < 0)
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(html.mid(from, close - from), &error);
    // An array can parse without an error as well, so being an object is a condition of its own.
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}

QString difference(const QByteArray &html, const QJsonObject &document)
{
    const QByteArray drawn = page(document);
    if (drawn == html)
        return QString();
    const QList<QByteArray> want = drawn.split('\n');
    const QList<QByteArray> have = html.split('\n');
    static const QRegularExpression tags(QStringLiteral("<[^>]*>"));
    // Makes a line readable for the message; the comparison itself is on bytes. Tags become blanks
    // so that neighbouring cells do not run together, and they go before the entities are decoded,
    // or "&lt;b&gt;" in a path would vanish as a tag. "&amp;" is decoded last: "&amp;lt;" has to
    // end as "&lt;", not as "<".
    auto words = [](const QByteArray &line) {
        QString text = QString::fromUtf8(line);
        text.replace(tags, QStringLiteral(" "));
        text.replace(QStringLiteral("&lt;"), QStringLiteral("<"))
            .replace(QStringLiteral("&gt;"), QStringLiteral(">"))
            .replace(QStringLiteral("&quot;"), QStringLiteral("\""))
            .replace(QStringLiteral("&amp;"), QStringLiteral("&"));
        return text.simplified();
    };
    // Runs to the end of the longer page, with an empty line in place of a missing one, so text
    // appended after the last line is found too.
    for (qsizetype i = 0; i < std::max(want.size(), have.size()); ++i) {
        const QByteArray a = i < want.size() ? want.at(i) : QByteArray();
        const QByteArray b = i < have.size() ? have.at(i) : QByteArray();
        if (a == b)
            continue;
        // The number is filled in first and both texts together after it, so a "%3" within the
        // page's own words is not replaced.
        return QStringLiteral("line %1 of the page says \"%2\" where its signed content says \"%3\"")
            .arg(i + 1)
            .arg(words(b), words(a));
    }
    // Reached when the extra lines are all empty. A page "a\n" splits into "a" and "", and "a\n\n"
    // into "a", "" and "": the third piece equals the empty line put in for the missing one, yet
    // the bytes differ.
    return QStringLiteral("the page differs from its signed content");
}

} // namespace HistoryHtml
