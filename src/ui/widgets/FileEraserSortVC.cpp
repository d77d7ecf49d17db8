/*
 * Builds a five-row menu in which one number serves as title index, row identifier and stored
 * choice: 0 to 2 are sort keys, 3 and 4 directions. A row reports back through selectSortType,
 * which changes one of the two choices, updates the marks and passes both on to the menu's
 * delegate.
 */
#include "ui/widgets/FileEraserSortVC.h"

#include "ui/widgets/Fonts.h"
#include "ui/widgets/Images.h"

#include <QLabel>

namespace {
const char *const kTitles[] = {"名称", "大小", "占用空间", "升序", "降序"};
}

FileEraserSortVC::FileEraserSortVC(int key, int ad, QWidget *parent) : QWidget(parent), m_key(key), m_ad(ad)
{
    const int width = 150;
    const int margin = 6;
    const int gap = 9;
    // Five rows, a margin above and below, and the separator's gap: 150 + 12 + 9 = 171 pixels.
    resize(width, 5 * kRowHeight + 2 * margin + gap);
    int y = margin;
    for (int i = 0; i < 5; ++i) {
        // The separator goes between keys and directions. After three rows y is 96, so the line
        // sits at 100 and the ascending row starts at 105.
        if (i == kAscending) {
            auto *line = new QWidget(this);
            line->setGeometry(10, y + gap / 2, width - 20, 1);
            line->setStyleSheet(QStringLiteral("background: rgba(255,255,255,0.12);"));
            y += gap;
        }
        auto *row = new SortSelectBgView(QString::number(i), this);
        row->setGeometry(0, y, width, kRowHeight);
        row->setDelegate(this);
        auto *check = new QLabel(row);
        check->setPixmap(Images::pixmap(QStringLiteral("ic_check"), QSize(14, 14), devicePixelRatioF()));
        check->setGeometry(12, (kRowHeight - 14) / 2, 14, 14);
        // Both labels let the mouse through, so the row itself receives the click.
        check->setAttribute(Qt::WA_TransparentForMouseEvents);
        auto *text = new QLabel(QString::fromUtf8(kTitles[i]), row);
        text->setFont(Fonts::light(13));
        text->setGeometry(34, 0, width - 40, kRowHeight);
        text->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_rows.append(row);
        m_texts.append(text);
        m_checks.append(check);
        y += kRowHeight;
    }
    refreshMarks();
}

void FileEraserSortVC::selectSortType(SortSelectBgView *row)
{
    const int id = row->identifier().toInt();
    if (id == kAscending || id == kDescending)
        m_ad = id;
    else
        m_key = id;
    refreshMarks();
    // The delegate hears of each selection, even one that repeats the current choice, and sees the
    // marks already updated.
    if (m_delegate)
        m_delegate->selectSortbyType(m_key, m_ad);
}

SortSelectBgView *FileEraserSortVC::rowView(int identifier) const
{
    return identifier >= 0 && identifier < m_rows.size() ? m_rows.at(identifier) : nullptr;
}

bool FileEraserSortVC::isMarked(int identifier) const
{
    // One test serves both groups because key and direction numbers do not overlap.
    return identifier == m_key || identifier == m_ad;
}

void FileEraserSortVC::refreshMarks()
{
    for (int i = 0; i < m_rows.size(); ++i) {
        const bool marked = isMarked(i);
        m_checks.at(i)->setVisible(marked);
        m_texts.at(i)->setStyleSheet(marked ? QStringLiteral("color: rgba(255,255,255,1.0);")
                                            : QStringLiteral("color: rgba(255,255,255,0.7);"));
    }
}
