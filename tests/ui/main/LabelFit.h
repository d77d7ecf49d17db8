#pragma once

#include <QAbstractButton>
#include <QFontMetrics>
#include <QLabel>
#include <QStringList>
#include <QTextDocument>

// Where the ink of a label's text lands in its box, from the metrics of the
// font that is drawn (QFontMetrics reads the face actually loaded), laid out
// the way QLabel lays out plain text. Gives one line per label whose ink
// leaves its box.
inline QStringList labelsThatDoNotFit(const QWidget *root)
{
    QStringList bad;
    for (const QLabel *label : root->findChildren<QLabel *>()) {
        if (!label->isVisibleTo(root) || label->text().isEmpty() || !label->pixmap().isNull())
            continue;
        const QRect box = label->contentsRect();
        const QFontMetricsF fm(label->font());
        QString text = label->text();
        if (label->textFormat() == Qt::RichText || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text))) {
            QTextDocument doc;
            doc.setHtml(text);
            text = doc.toPlainText();
        }
        const QString name = QStringLiteral("%1 \"%2\" in %3x%4")
                                 .arg(label->objectName().isEmpty()
                                          ? QString::fromLatin1(label->parentWidget()->metaObject()->className())
                                          : label->objectName(),
                                      text)
                                 .arg(box.width())
                                 .arg(box.height());
        if (label->wordWrap()) {
            const QRectF need = fm.boundingRect(QRectF(box), Qt::TextWordWrap | label->alignment(), text);
            if (need.height() > box.height() + 0.5)
                bad << name + QStringLiteral(": wraps to %1 high").arg(need.height());
            continue;
        }
        const QRectF ink = fm.tightBoundingRect(text);
        const qreal advance = fm.horizontalAdvance(text);
        if (advance > box.width() + 0.5)
            bad << name + QStringLiteral(": %1 wide").arg(advance);
        qreal top = 0;
        const qreal lineHeight = fm.height();
        if (label->alignment() & Qt::AlignVCenter)
            top = (box.height() - lineHeight) / 2;
        else if (label->alignment() & Qt::AlignBottom)
            top = box.height() - lineHeight;
        const qreal baseline = top + fm.ascent();
        const qreal inkTop = baseline + ink.top();
        const qreal inkBottom = baseline + ink.bottom();
        // A pixel of antialiasing may touch the edge; a stroke may not be cut.
        if (inkTop < -1.0 || inkBottom > box.height() + 1.0)
            bad << name + QStringLiteral(": ink from %1 to %2").arg(inkTop).arg(inkBottom);
    }
    return bad;
}
