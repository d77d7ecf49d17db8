/*
 * Builds a warning icon and a text label on a dialog, both hidden at first, and later fills and
 * shows them or hides them again. The two widgets are children of the dialog. The returned height
 * tells the caller how much room the text takes.
 */
#include "ui/widgets/StorageWarningNote.h"

#include "ui/widgets/DialogKit.h"
#include "ui/widgets/Fonts.h"
#include "ui/widgets/Images.h"

#include <QLabel>

StorageWarningNote::StorageWarningNote(QWidget *dialog, int x, int y, int width) : m_y(y)
{
    m_icon = new QLabel(dialog);
    m_icon->setObjectName(QStringLiteral("storageWarningIcon"));
    m_icon->setGeometry(x, y + 2, 20, 20);
    m_icon->setPixmap(Images::pixmap(QStringLiteral("ic_warning"), QSize(20, 20), dialog->devicePixelRatioF()));
    m_icon->hide();
    m_text = DialogKit::label(dialog, QString(), Fonts::light(12), QRect(x + 28, y, width, 20), 0.8, true);
    m_text->setObjectName(QStringLiteral("storageWarning"));
    m_text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_text->hide();
}

int StorageWarningNote::setWarning(const QString &text)
{
    const QString shown = text.trimmed();
    if (shown.isEmpty()) {
        m_text->clear();
        m_text->hide();
        m_icon->hide();
        return 0;
    }
    // Paragraphs apart, so "what cannot be guaranteed" and "what to do
    // instead" read as the separate sentences they are.
    m_text->setTextFormat(Qt::RichText);
    // Escaping runs before the break tags go in; the other way round the tags themselves would
    // show as text.
    m_text->setText(shown.toHtmlEscaped().replace(QLatin1Char('\n'), QLatin1String("<br>")));
    // Measured after setText, because the height depends on how the new text wraps at the fixed
    // width.
    const int height = m_text->heightForWidth(m_text->width());
    m_text->setGeometry(m_text->x(), m_y, m_text->width(), height);
    m_text->show();
    m_icon->show();
    return height;
}
