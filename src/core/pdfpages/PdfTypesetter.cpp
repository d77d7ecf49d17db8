// The PDF typesetter: Qt's PDF writer and text layout over the pages the
// certificate code made (core/certificate/PdfPages.h). Built as a module of
// its own, so that only a run that makes a PDF loads QtGui.
#include "core/certificate/PdfPages.h"

#include <QBuffer>
#include <QFont>
#include <QGuiApplication>
#include <QHash>
#include <QPageLayout>
#include <QPdfWriter>
#include <QRawFont>
#include <QTextDocument>

#include <algorithm>
#include <cstring>

namespace {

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
void restoreToUnicode(QByteArray &pdf, const QString &text, const QString &family)
{
    QList<QRawFont> fonts;
    for (const QFont::Weight w : {QFont::Normal, QFont::Bold}) {
        QFont f(family);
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

extern "C" __attribute__((visibility("default"))) bool dravoni_typeset_pdf(const PdfPages *pages, QByteArray *pdf)
{
    if (!pages || !pdf || !QGuiApplication::instance())
        return false;
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QString plainText;
    {
        QPdfWriter writer(&buffer);
        writer.setPageSize(QPageSize(pages->letter ? QPageSize::Letter : QPageSize::A4));
        writer.setPageMargins(QMarginsF(12, 12, 12, 12), QPageLayout::Millimeter);
        writer.setTitle(pages->title);
        writer.setCreator(pages->creator);
        writer.setDocumentXmpMetadata(pages->xmp);
        if (!pages->attachmentName.isEmpty())
            writer.addFileAttachment(pages->attachmentName, pages->attachment, pages->attachmentType);
        QTextDocument text;
        QFont font(pages->fontFamily);
        font.setPointSizeF(pages->fontPointSize);
        // Shaped, a Latin run of this font comes out with ligatures (ﬁ) and
        // digits that no text extraction reads back; unshaped, every glyph
        // stands for its own character. Neither Latin nor Chinese needs it.
        font.setStyleStrategy(QFont::PreferNoShaping);
        text.setDefaultFont(font);
        text.setHtml(pages->html);
        plainText = text.toPlainText();
        text.print(&writer);
    }
    *pdf = buffer.data();
    restoreToUnicode(*pdf, plainText, pages->fontFamily);
    return !pdf->isEmpty();
}

extern "C" __attribute__((visibility("default"))) QCoreApplication *dravoni_gui_application(int *argc, char **argv)
{
    return new QGuiApplication(*argc, argv);
}
