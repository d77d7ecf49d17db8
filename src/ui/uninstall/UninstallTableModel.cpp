/*
 * Feeds the uninstall catalogue to a Qt table view and paints its name cells. Sizes are fetched on
 * demand: the first time data() is asked for a row's size it calls sizeNeeded, and the answer
 * comes back through setSize(), which has the cell redrawn. Ticks are kept as paths and the
 * hovered row as a number, both beside the items, so changing them touches just the cells
 * concerned. AppNameDelegate reads the same model to draw an icon, a name and an identifier in one
 * cell.
 */
#include "ui/uninstall/UninstallTableModel.h"

#include "ui/widgets/Colors.h"
#include "ui/widgets/Fonts.h"
#include "ui/widgets/Images.h"

#include <QApplication>
#include <QFileInfo>
#include <QIcon>
#include <QPainter>

UninstallTableModel::UninstallTableModel(QObject *parent) : QAbstractTableModel(parent) {}

// The hover is a row number and means nothing in the new list, so it is dropped. Ticks are paths
// and survive the reset.
void UninstallTableModel::setItems(const QList<AMAppItem> &items)
{
    beginResetModel();
    m_items = items;
    m_hoverRow = -1;
    endResetModel();
}

void UninstallTableModel::setTicked(const QList<QByteArray> &paths)
{
    m_ticked = paths;
    // With no rows, index() would give invalid indexes, so nothing is emitted.
    if (!m_items.isEmpty())
        Q_EMIT dataChanged(index(0, CheckBox), index(m_items.size() - 1, CheckBox));
}

void UninstallTableModel::setNameHeader(const QString &title)
{
    m_nameHeader = title;
    Q_EMIT headerDataChanged(Qt::Horizontal, AppName, AppName);
}

// A row of -1 means no hover. Both the row left and the row entered are redrawn: moving from 3 to
// 5 redraws the two, moving from 5 to -1 redraws row 5.
void UninstallTableModel::setHoverRow(int row)
{
    if (row == m_hoverRow)
        return;
    const int old = m_hoverRow;
    m_hoverRow = row;
    for (int r : {old, row})
        if (r >= 0 && r < m_items.size())
            Q_EMIT dataChanged(index(r, Uninstall), index(r, Uninstall));
}

// Finds the row by path because the list may have been replaced or reordered since the size was
// asked for. All rows with that path are filled, and an unknown path changes nothing.
void UninstallTableModel::setSize(const QByteArray &path, quint64 bytes)
{
    for (int r = 0; r < m_items.size(); ++r) {
        if (m_items[r].path != path)
            continue;
        m_items[r].sizeBytes = bytes;
        // A size that arrives unasked also counts as fetched, so data() will not request it.
        m_items[r].bIsGetSize = true;
        Q_EMIT dataChanged(index(r, Size), index(r, Size));
    }
}

int UninstallTableModel::rowCount(const QModelIndex &parent) const
{
    // The table is flat: Qt expects no rows below a valid index.
    return parent.isValid() ? 0 : m_items.size();
}
int UninstallTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

// Tries the item's own icon file, then its name in the icon theme, then a generic theme icon for
// its kind, and last the bundled picture. Each later step runs while the icon is still null.
QIcon UninstallTableModel::iconFor(const AMAppItem &item)
{
    QIcon icon;
    if (item.iconName.startsWith(QLatin1Char('/')) && QFileInfo(item.iconName).isFile())
        icon = QIcon(item.iconName);
    else if (!item.iconName.isEmpty())
        icon = QIcon::fromTheme(item.iconName);
    if (icon.isNull())
        icon = QIcon::fromTheme(item.kind == AppKind::Applications ? QStringLiteral("application-x-executable")
                                                                   : QStringLiteral("application-x-addon"));
    if (icon.isNull())
        icon = QIcon(Images::pixmap(QStringLiteral("ic_file"), QSize(32, 32), 2.0));
    return icon;
}

QVariant UninstallTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_items.size())
        return {};
    // A reference into the list, because the size branch below marks the item although data() is
    // const.
    AMAppItem &item = m_items[index.row()];
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case AppName: return item.name;
        case Version: return item.bundleVersion;
        case Size:
            if (!item.bIsGetSize) {
                // Set before the call, so that repaints while the size is being worked out do not
                // ask again. sizeNeeded may answer at once through setSize(), but must not replace
                // the items, since item is read again below.
                item.bIsGetSize = true;
                if (sizeNeeded)
                    sizeNeeded(item);
            }
            return item.sizeText();
        default: return {};
        }
    case Qt::DecorationRole:
        if (index.column() == CheckBox)
            return QIcon(Images::pixmap(m_ticked.contains(item.path) ? QStringLiteral("checkbox_yes")
                                                                     : QStringLiteral("checkbox_no"),
                                        QSize(16, 16), 2.0));
        if (index.column() == Uninstall)
            return QIcon(Images::pixmap(index.row() == m_hoverRow ? QStringLiteral("ic_trash_hover")
                                                                  : QStringLiteral("ic_trash"),
                                        QSize(16, 16), 2.0));
        return {};
    case kIconRole: return item.iconName;
    case kIdentifierRole: return item.bundleID;
    case Qt::ToolTipRole: return index.column() == AppName ? item.displayPath() : QVariant();
    case Qt::ForegroundRole:
        if (index.column() == Version)
            return Theme::secondaryText();
        if (index.column() == Size)
            return getColor(249, 249, 255);
        return {};
    case Qt::TextAlignmentRole: return int(Qt::AlignLeft | Qt::AlignVCenter);
    default: return {};
    }
}

QVariant UninstallTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case AppName: return m_nameHeader;
    case Version: return QStringLiteral("版本");
    case Size: return QStringLiteral("大小");
    // The tick and trash columns carry no title.
    default: return QString();
    }
}

Qt::ItemFlags UninstallTableModel::flags(const QModelIndex &index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

void AppNameDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // Works on a copy: the style paints the empty cell from it, and the delegate then draws the
    // contents itself.
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    // The background and selection as the style draws them, without the text.
    opt.text.clear();
    opt.icon = QIcon();
    opt.features &= ~QStyleOptionViewItem::HasDisplay;
    opt.features &= ~QStyleOptionViewItem::HasDecoration;
    QStyle *style = opt.widget ? opt.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);

    // Null when the view is fed through a proxy model. The icon is then left out, while the name
    // and identifier still come through data().
    const auto *model = qobject_cast<const UninstallTableModel *>(index.model());
    const QRect r = option.rect;
    // The view goes on to paint other cells with the same painter, so font and pen have to be put
    // back at the end.
    painter->save();
    const int iconSize = 28;
    if (model && index.row() < model->items().size()) {
        const QIcon icon = UninstallTableModel::iconFor(model->items().at(index.row()));
        icon.paint(painter, QRect(r.left() + 4, r.top() + (r.height() - iconSize) / 2, iconSize, iconSize));
    }
    const QString name = index.data(Qt::DisplayRole).toString();
    const QString id = index.data(UninstallTableModel::kIdentifierRole).toString();
    const int textLeft = r.left() + 4 + iconSize + 10;
    // A cell 300 wide at x = 0 has its text at 42 and its right() at 299, which leaves 253 for the
    // text and a margin of 4.
    const int textWidth = r.right() - textLeft - 4;
    QFont nameFont = Fonts::regular(14);
    painter->setFont(nameFont);
    painter->setPen(getColor(249, 249, 250));
    const QFontMetrics nm(nameFont);
    // Without an identifier the name is centred in the row instead of sitting above the middle.
    if (id.isEmpty()) {
        painter->drawText(QRect(textLeft, r.top(), textWidth, r.height()), Qt::AlignVCenter | Qt::AlignLeft,
                          nm.elidedText(name, Qt::ElideRight, textWidth));
    } else {
        // The two lines meet around the middle: in a row 48 high at y = 0, the name's box ends at
        // 23 and the identifier's starts at 25, whatever the heights of the fonts.
        const int mid = r.top() + r.height() / 2;
        painter->drawText(QRect(textLeft, mid - nm.height() - 1, textWidth, nm.height()),
                          Qt::AlignLeft | Qt::AlignBottom, nm.elidedText(name, Qt::ElideRight, textWidth));
        const QFont idFont = Fonts::light(12);
        painter->setFont(idFont);
        painter->setPen(getColor(255, 255, 255, 0.6));
        const QFontMetrics im(idFont);
        // Cut in the middle, unlike the name, so that both ends of the identifier stay visible.
        painter->drawText(QRect(textLeft, mid + 1, textWidth, im.height()), Qt::AlignLeft | Qt::AlignTop,
                          im.elidedText(id, Qt::ElideMiddle, textWidth));
    }
    painter->restore();
}
