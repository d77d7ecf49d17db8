/*
 * Paints a two-level tree as rounded cards and turns presses on the two icons of a run row into
 * signals. Painting goes through drawRow, which lays the card under the row's text and the icons
 * over it; presses and tooltips go through iconAt, which finds the icon from the same offsets.
 * Rows are named by visible row number, counted from the top with opened children included, so a
 * number holds only until something above it opens, closes or is reloaded.
 */
#include "ui/history/HistoryOutlineView.h"

#include "core/dispatch/Timing.h"
#include "ui/widgets/Colors.h"
#include "ui/widgets/Images.h"

#include <QHeaderView>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyledItemDelegate>
#include <QToolTip>

namespace {

// The result column of a run row leaves room for the run's two icons, and a
// reason too long for it is cut at its end, where the least is lost.
class ResultCellDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Only rows without a parent give up the room, so a child's text may use its whole cell. With
    // 70 taken off, a run's text ends before the export icon's click area, which starts 66 left of
    // the cell's right edge.
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem o(option);
        if (!index.parent().isValid())
            o.rect.setRight(o.rect.right() - HistoryOutlineView::kIconsWidth);
        QStyledItemDelegate::paint(painter, o, index);
    }
    // The base paint() calls this on its own copy of the option, so the change reaches the drawing
    // and overrides the ElideMiddle that the view hands in.
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        option->textElideMode = Qt::ElideRight;
    }
};

} // namespace

HistoryOutlineView::HistoryOutlineView(QWidget *parent) : QTreeView(parent)
{
    // stateCell() and drawRow() place the icons in column columnCount() - 1, which must stay the
    // same column as this 2. The view does not own its delegates, so the parent is what deletes
    // this one.
    setItemDelegateForColumn(2, new ResultCellDelegate(this));
    setHeaderHidden(true);
    setRootIsDecorated(true);
    // Spares the view from measuring each row; it holds because the style sheet below gives items
    // one height.
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFocusPolicy(Qt::NoFocus);
    // drawBranches() sets the triangle 9 from the right edge of this 18 wide strip, about its
    // middle, so that offset has to change along with this value.
    setIndentation(18);
    setTextElideMode(Qt::ElideMiddle);
    setFrameShape(QFrame::NoFrame);
    // The columns are fitted to the view: a horizontal bar would only scroll
    // the disclosure triangles out of sight.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Items stay transparent even when selected, because drawRow() paints the card and its
    // selection colour beneath them; an opaque item background would cover both.
    setStyleSheet(QStringLiteral(
        "QTreeView { background: transparent; color: white; show-decoration-selected: 1; }"
        "QTreeView::item { background: transparent; border: none; height: 34px; padding-right: 12px; }"
        "QTreeView::item:selected { background: transparent; color: white; }"
        "QScrollBar:vertical { background: transparent; width: 8px; margin: 2px 0; }"
        "QScrollBar::handle:vertical { background: rgba(255,255,255,0.25); border-radius: 4px; min-height: 30px; }"
        "QScrollBar::handle:vertical:hover { background: rgba(255,255,255,0.4); }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }"));
}

// An icon's tooltip comes first, and returning true keeps the base class from replacing it.
// Elsewhere the base class shows the model's tooltip for the cell.
bool HistoryOutlineView::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const QString text = iconToolTipAt(help->pos());
        if (!text.isEmpty()) {
            QToolTip::showText(help->globalPos(), text, viewport());
            return true;
        }
    }
    return QTreeView::viewportEvent(event);
}

QString HistoryOutlineView::iconToolTipAt(const QPoint &pos) const
{
    switch (iconAt(pos).second) {
    case Icon::Export: return QStringLiteral("导出擦除证书");
    case Icon::Delete: return QStringLiteral("删除这条记录");
    case Icon::None: break;
    }
    return QString();
}

// Child rows have no icons and give {-1, None}. The two 30 wide areas are centred 30 apart, so
// they meet without overlapping: in a cell whose right edge is 700, export takes x 634 to 663 and
// delete 664 to 693.
std::pair<int, HistoryOutlineView::Icon> HistoryOutlineView::iconAt(const QPoint &pos) const
{
    const QModelIndex index = indexAt(pos);
    if (!index.isValid() || index.parent().isValid())
        return {-1, Icon::None};
    const int row = visibleRowOf(index);
    QRect area(0, 0, kHitSize, kHitSize);
    area.moveCenter(exportIconCenter(row));
    if (area.contains(pos))
        return {row, Icon::Export};
    area.moveCenter(deleteIconCenter(row));
    if (area.contains(pos))
        return {row, Icon::Delete};
    return {-1, Icon::None};
}

void HistoryOutlineView::setIconRow(int row)
{
    m_iconRow = row;
    // Two rows can change at once, the one losing the full icons and the one gaining them, so the
    // whole viewport is repainted.
    viewport()->update();
}

// Steps down with indexBelow(), which enters opened runs and passes over closed ones. If the first
// run is open with two rows, row 3 is the second run. A row past the end, or an empty model, gives
// an invalid index.
QModelIndex HistoryOutlineView::indexForVisibleRow(int row) const
{
    if (row < 0 || !model())
        return QModelIndex();
    QModelIndex index = model()->index(0, 0);
    for (int i = 0; i < row && index.isValid(); ++i)
        index = indexBelow(index);
    return index;
}

// Walks from the top until it meets the index, so the cost grows with the row's depth in the
// outline. A child of a closed run is not met and gives -1.
int HistoryOutlineView::visibleRowOf(const QModelIndex &index) const
{
    if (!index.isValid() || !model())
        return -1;
    // The walk follows column 0; an index from another column would match nothing.
    const QModelIndex target = index.siblingAtColumn(0);
    int row = 0;
    for (QModelIndex i = model()->index(0, 0); i.isValid(); i = indexBelow(i), ++row) {
        if (i == target)
            return row;
    }
    return -1;
}

QRect HistoryOutlineView::stateCell(int row) const
{
    const QModelIndex index = indexForVisibleRow(row);
    if (!index.isValid() || !model())
        return QRect();
    return visualRect(index.siblingAtColumn(model()->columnCount() - 1));
}

QPoint HistoryOutlineView::exportIconCenter(int row) const
{
    // If there is no such row the cell is an empty QRect, whose right() is -1, so the point lands
    // at x = -53, outside the viewport.
    const QRect cell = stateCell(row < 0 ? m_iconRow : row);
    return QPoint(cell.right() - 52, cell.center().y());
}

QPoint HistoryOutlineView::deleteIconCenter(int row) const
{
    const QRect cell = stateCell(row < 0 ? m_iconRow : row);
    return QPoint(cell.right() - 22, cell.center().y());
}

// The order matters: the card first, then the base class's text and triangle over it, then the
// icons on top.
void HistoryOutlineView::drawRow(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const bool isRun = !index.parent().isValid();
    const bool selected = selectionModel() && selectionModel()->isRowSelected(index.row(), index.parent());
    QRectF card = QRectF(option.rect).adjusted(isRun ? 2 : indentation() + 2, 2, -2, -2);
    // Taken from the viewport, so the card reaches the edge even where the columns do not fill the
    // width.
    card.setRight(viewport()->width() - 2);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    QColor fill = isRun ? Theme::card() : getColor(42, 42, 52);
    if (selected)
        fill = getColor(18, 115, 239, 0.55);
    painter->setBrush(fill);
    painter->drawRoundedRect(card, 8, 8);
    painter->restore();

    QTreeView::drawRow(painter, option, index);

    // Every run shows what can be done with it; the icons of the run the
    // user selected are drawn in full, the others dimmed.
    if (isRun) {
        const qreal dpr = devicePixelRatioF();
        const QPixmap exportIcon = Images::pixmap(QStringLiteral("ic_export"), QSize(kIconSize, kIconSize), dpr);
        const QPixmap trashIcon = Images::pixmap(QStringLiteral("ic_trash"), QSize(kIconSize, kIconSize), dpr);
        const QRect cell = visualRect(index.siblingAtColumn(model()->columnCount() - 1));
        const QPoint half(kIconSize / 2, kIconSize / 2);
        // These offsets repeat those in exportIconCenter() and deleteIconCenter(). They must stay
        // equal, or the icons and their click areas drift apart.
        const QPoint exportAt(cell.right() - 52, cell.center().y());
        const QPoint deleteAt(cell.right() - 22, cell.center().y());
        // Compared by index: counting this row's place from the top for every
        // drawn row would walk the outline once per row.
        const bool full = index.siblingAtColumn(0) == indexForVisibleRow(m_iconRow);
        painter->save();
        // When m_iconRow is -1 or names a child row, no run matches and all icons are dimmed.
        painter->setOpacity(full ? 1.0 : 0.35);
        painter->drawPixmap(QRect(exportAt - half, QSize(kIconSize, kIconSize)), exportIcon);
        painter->drawPixmap(QRect(deleteAt - half, QSize(kIconSize, kIconSize)), trashIcon);
        painter->restore();
    }
}

void HistoryOutlineView::drawBranches(QPainter *painter, const QRect &rect, const QModelIndex &index) const
{
    // Only runs open and close; their rows carry the disclosure triangle.
    if (index.parent().isValid() || !model() || !model()->hasChildren(index))
        return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(Theme::secondaryText());
    const QPointF c(rect.right() - 9, rect.center().y() + 0.5);
    QPainterPath tri;
    if (isExpanded(index)) {
        tri.moveTo(c + QPointF(-4.5, -2.5));
        tri.lineTo(c + QPointF(4.5, -2.5));
        tri.lineTo(c + QPointF(0, 3));
    } else {
        tri.moveTo(c + QPointF(-2.5, -4.5));
        tri.lineTo(c + QPointF(3, 0));
        tri.lineTo(c + QPointF(-2.5, 4.5));
    }
    tri.closeSubpath();
    painter->drawPath(tri);
    painter->restore();
}

// One timer serves both icons on all rows. A refused click does not restart it, so with a guard of
// 200 ms, clicks at 0, 150 and 250 ms are taken, refused and taken.
bool HistoryOutlineView::takeClick()
{
    if (m_lastClick.isValid() && m_lastClick.elapsed() < Timing::ms(kClickGuardMs))
        return false;
    m_lastClick.restart();
    return true;
}

void HistoryOutlineView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        const auto [row, icon] = iconAt(event->position().toPoint());
        if (icon != Icon::None) {
            // A press on an icon stops here, even when refused, so it neither selects the row nor
            // opens or closes the run. The slots may show a dialog and reload the model before the
            // signal returns, so nothing after it uses the row.
            event->accept();
            if (!takeClick())
                return;
            if (icon == Icon::Export)
                Q_EMIT exportClicked(row);
            else
                Q_EMIT deleteClicked(row);
            return;
        }
    }
    QTreeView::mousePressEvent(event);
}
