#include "core/certificate/CertificatePdf.h"

#include "core/certificate/CanonicalJson.h"
#include "core/certificate/CertificateView.h"
#include "core/certificate/HistoryHtml.h"

#include <QBuffer>
#include <QFont>
#include <QHash>
#include <QJsonDocument>
#include <QPageLayout>
#include <QPdfWriter>
#include <QRawFont>
#include <QTextDocument>

namespace CertificatePdf {
namespace {

const QByteArray kDocumentOpen = "<dravoni:certificate>";
const QByteArray kDocumentClose = "</dravoni:certificate>";
const QByteArray kSignatureOpen = "<dravoni:fileSignature>";
const QByteArray kSignatureClose = "</dravoni:fileSignature>";
constexpr int kSignatureHex = 128; // an Ed25519 signature, 64 bytes, in hex
// The family the pages are set in: one font for Latin and Chinese text, so
// that the text a reader copies out of the file is the text written.
const char kFamily[] = "Noto Sans CJK SC";

QString stateColour(Certificate::State s)
{
    switch (s) {
    case Certificate::State::Verified: return QStringLiteral("#1E8E3E");
    case Certificate::State::Warning: return QStringLiteral("#B26A00");
    case Certificate::State::Failed:
    case Certificate::State::Cancelled: break;
    }
    return QStringLiteral("#C5221F");
}

QString esc(const QString &s)
{
    return HistoryHtml::escape(s);
}

// Rich text as QTextDocument lays it out: tables with their own borders,
// no style sheet selectors.
QString pagesHtml(const CertificateView &v)
{
    auto table = [](const QStringList &header, const QList<QStringList> &rows) {
        QString t = QStringLiteral("<table width=\"100%\" border=\"1\" cellspacing=\"0\" cellpadding=\"3\" "
                                   "style=\"border-collapse: collapse; border-color: #2A304E;\"><tr>");
        for (const QString &h : header)
            t += QStringLiteral("<th bgcolor=\"#767C9A\"><font color=\"#ffffff\">%1</font></th>").arg(esc(h));
        t += QStringLiteral("</tr>");
        for (const QStringList &r : rows) {
            t += QStringLiteral("<tr>");
            for (const QString &c : r)
                t += QStringLiteral("<td>%1</td>").arg(esc(c));
            t += QStringLiteral("</tr>");
        }
        return t + QStringLiteral("</table>");
    };
    auto fields = [](const QList<CertificateView::Field> &list) {
        QString t = QStringLiteral("<table width=\"100%\" border=\"1\" cellspacing=\"0\" cellpadding=\"3\" "
                                   "style=\"border-collapse: collapse; border-color: #2A304E;\">");
        for (const CertificateView::Field &f : list) {
            const bool code = f.label == QStringLiteral("公钥") || f.label == QStringLiteral("签名");
            t += QStringLiteral("<tr><td width=\"22%\" bgcolor=\"#E8EAF2\"><b>%1</b></td><td>%2</td></tr>")
                     .arg(esc(f.label), code ? QStringLiteral("<pre>%1</pre>").arg(esc(f.value)) : esc(f.value));
        }
        return t + QStringLiteral("</table>");
    };
    QString h = QStringLiteral("<html><body>");
    h += QStringLiteral("<h2>擦除证书</h2>");
    h += QStringLiteral("<table width=\"100%\" cellspacing=\"0\" cellpadding=\"8\"><tr><td bgcolor=\"%1\">"
                        "<font color=\"#ffffff\" size=\"4\"><b>%2</b></font></td></tr></table>")
             .arg(stateColour(v.state), esc(v.stateText));
    if (!v.caveats.isEmpty()) {
        h += QStringLiteral("<p><b>警告</b></p><ul>");
        for (const QString &c : v.caveats)
            h += QStringLiteral("<li><font color=\"#7A4A00\">%1</font></li>").arg(esc(c));
        h += QStringLiteral("</ul>");
    }
    h += QStringLiteral("<h3>擦除信息</h3>") + fields(v.fields);
    h += QStringLiteral("<h3>擦除历史中的记录</h3>") + table(v.rowsHeader, v.rows);
    if (!v.passes.isEmpty())
        h += QStringLiteral("<h3>擦除标准的每一遍</h3>") + table(v.passesHeader, v.passes);
    if (!v.media.isEmpty())
        h += QStringLiteral("<h3>介质</h3>") + table(v.mediaHeader, v.media);
    if (!v.items.isEmpty())
        h += QStringLiteral("<h3>各项结果</h3>") + table(v.itemsHeader, v.items);
    h += QStringLiteral("<h3>签名</h3>") + fields(v.signature);
    h += QStringLiteral(
        "<p><font size=\"2\">签名所覆盖的内容以 JSON 格式附在本文件中（dravoni-certificate.json）。"
        "用 dravoni-cli report verify 检查本文件，或按说明用 openssl pkeyutl -verify 检查附件。</font></p>");
    return h + QStringLiteral("</body></html>");
}

QByteArray xmp(const QJsonObject &document)
{
    const QByteArray encoded = CanonicalJson::serialize(document).toBase64();
    QByteArray lines;
    for (qsizetype i = 0; i < encoded.size(); i += 76)
        lines += encoded.mid(i, 76) + '\n';
    QByteArray x;
    x += "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n";
    x += "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n";
    x += "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n";
    x += "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
         "xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmlns:dravoni=\"urn:dravoni:erasure-certificate:1\">\n";
    x += "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">擦除证书</rdf:li></rdf:Alt></dc:title>\n";
    x += "<xmp:CreatorTool>Dravoni " DRAVONI_VERSION "</xmp:CreatorTool>\n";
    x += kDocumentOpen + '\n' + lines + kDocumentClose + '\n';
    x += kSignatureOpen + QByteArray(kSignatureHex, '0') + kSignatureClose + '\n';
    x += "</rdf:Description>\n</rdf:RDF>\n</x:xmpmeta>\n<?xpacket end=\"w\"?>";
    return x;
}

bool inLookAlikeBlock(uint c)
{
    // Kangxi radicals and their supplement, and the compatibility
    // ideographs: each looks like (and shares its glyph with) an ideograph.
    return (c >= 0x2E80 && c <= 0x2FDF) || (c >= 0xF900 && c <= 0xFAFF);
}

// Qt names each glyph in a font's ToUnicode map by the lowest character that
// shows it, so 文 (U+6587) comes out of the file as the Kangxi radical ⽂
// (U+2F42), which looks the same but is another character: the words a
// reader copies or searches for would not match. Every such name is put back
// to the character of the pages' own text that has the same glyph. Hex
// digits are replaced by as many hex digits, so no offset in the file moves.
void restoreToUnicode(QByteArray &pdf, const QString &text)
{
    QList<QRawFont> fonts;
    for (const QFont::Weight w : {QFont::Normal, QFont::Bold}) {
        QFont f(QString::fromLatin1(kFamily));
        f.setWeight(w);
        const QRawFont raw = QRawFont::fromFont(f);
        if (raw.isValid())
            fonts << raw;
    }
    // Each font's glyph → the character of the text that shows it.
    QList<QHash<quint32, char16_t>> shownBy(fonts.size());
    for (const QChar c : text) {
        if (c.isSurrogate() || inLookAlikeBlock(c.unicode()) || c.unicode() < 0x2E80)
            continue;
        for (qsizetype f = 0; f < fonts.size(); ++f) {
            const QList<quint32> g = fonts[f].glyphIndexesForString(QString(c));
            if (g.size() == 1 && g.first() != 0)
                shownBy[f].insert(g.first(), c.unicode());
        }
    }
    auto replacement = [&](uint code) -> int {
        for (qsizetype f = 0; f < fonts.size(); ++f) {
            const QList<quint32> g = fonts[f].glyphIndexesForString(QString(QChar(char16_t(code))));
            if (g.size() == 1 && shownBy[f].contains(g.first()))
                return shownBy[f].value(g.first());
        }
        return -1;
    };
    // The destinations of each "beginbfchar" and "beginbfrange" section:
    // the second token of a bfchar line, the array entries of a bfrange line
    // (a range onto consecutive characters is left as it is).
    auto fixToken = [&](qsizetype at) {
        // at points at "<XXXX>"
        bool ok = false;
        const uint code = pdf.mid(at + 1, 4).toUInt(&ok, 16);
        if (!ok || !inLookAlikeBlock(code))
            return;
        const int to = replacement(code);
        if (to < 0)
            return;
        const QByteArray hex = QByteArray::number(to, 16).toUpper().rightJustified(4, '0');
        std::copy(hex.cbegin(), hex.cend(), pdf.begin() + at + 1);
    };
    for (const char *section : {"beginbfchar", "beginbfrange"}) {
        const bool range = std::strcmp(section, "beginbfrange") == 0;
        const QByteArray close = range ? QByteArray("endbfrange") : QByteArray("endbfchar");
        for (qsizetype from = pdf.indexOf(section); from >= 0; from = pdf.indexOf(section, from)) {
            const qsizetype end = pdf.indexOf(close, from);
            if (end < 0)
                break;
            qsizetype line = pdf.indexOf('\n', from) + 1;
            while (line > 0 && line < end) {
                const qsizetype lineEnd = std::min(pdf.indexOf('\n', line), end);
                int token = 0;
                const bool array = range && pdf.mid(line, lineEnd - line).contains('[');
                for (qsizetype p = pdf.indexOf('<', line); p >= 0 && p < lineEnd; p = pdf.indexOf('<', p + 1)) {
                    const qsizetype q = pdf.indexOf('>', p);
                    if (q < 0 || q > lineEnd)
                        break;
                    ++token;
                    const bool destination = range ? array && token > 2 : token == 2;
                    if (destination && q - p == 5)
                        fixToken(p);
                }
                line = lineEnd + 1;
            }
            from = end;
        }
    }
}

} // namespace

QByteArray render(const QJsonObject &document, const SigningKey &key, Paper paper)
{
    const CertificateView view = CertificateView::of(document);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QString plainText;
    {
        QPdfWriter writer(&buffer);
        writer.setPageSize(QPageSize(paper == Paper::Letter ? QPageSize::Letter : QPageSize::A4));
        writer.setPageMargins(QMarginsF(12, 12, 12, 12), QPageLayout::Millimeter);
        writer.setTitle(QStringLiteral("擦除证书 %1").arg(view.timeText));
        writer.setCreator(QStringLiteral("Dravoni " DRAVONI_VERSION));
        writer.setDocumentXmpMetadata(xmp(document));
        QJsonDocument attached(document);
        writer.addFileAttachment(QStringLiteral("dravoni-certificate.json"), attached.toJson(QJsonDocument::Indented),
                                 QStringLiteral("application/json"));
        QTextDocument text;
        QFont font(QString::fromLatin1(kFamily));
        font.setPointSizeF(8.5);
        // Shaped, a Latin run of this font comes out with ligatures (ﬁ) and
        // digits that no text extraction reads back; unshaped, every glyph
        // stands for its own character. Neither Latin nor Chinese needs it.
        font.setStyleStrategy(QFont::PreferNoShaping);
        text.setDefaultFont(font);
        text.setHtml(pagesHtml(view));
        plainText = text.toPlainText();
        text.print(&writer);
    }
    QByteArray pdf = buffer.data();
    restoreToUnicode(pdf, plainText);
    const qsizetype at = pdf.indexOf(kSignatureOpen + QByteArray(kSignatureHex, '0') + kSignatureClose);
    if (at < 0 || !key.canSign())
        return {};
    const QByteArray signature = key.sign(pdf).toHex();
    if (signature.size() != kSignatureHex)
        return {};
    std::copy(signature.cbegin(), signature.cend(), pdf.begin() + at + kSignatureOpen.size());
    return pdf;
}

std::optional<QJsonObject> documentOf(const QByteArray &pdf)
{
    const qsizetype open = pdf.indexOf(kDocumentOpen);
    if (open < 0)
        return std::nullopt;
    const qsizetype from = open + kDocumentOpen.size();
    const qsizetype close = pdf.indexOf(kDocumentClose, from);
    if (close < 0)
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromBase64(pdf.mid(from, close - from)), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}

FileCheck checkFile(const QByteArray &pdf, const SigningKey &key)
{
    const qsizetype open = pdf.indexOf(kSignatureOpen);
    if (open < 0)
        return FileCheck::Unsigned;
    const qsizetype from = open + kSignatureOpen.size();
    if (pdf.mid(from + kSignatureHex, kSignatureClose.size()) != kSignatureClose)
        return FileCheck::Altered;
    const QByteArray signature = QByteArray::fromHex(pdf.mid(from, kSignatureHex));
    QByteArray zeroed = pdf;
    std::fill(zeroed.begin() + from, zeroed.begin() + from + kSignatureHex, '0');
    return key.verify(zeroed, signature) ? FileCheck::Whole : FileCheck::Altered;
}

} // namespace CertificatePdf
