/*
 * Presents a FileList to a table view without copying it: each answer is read from the list at the
 * moment the view asks. The list's owner therefore has to announce changes, with reloadData when
 * the set or order of rows changed and with rowChanged for a single row. The view comes in through
 * data(), which takes the texts from cellText, for tooltips too, and the icon of the name column
 * from iconFor.
 */
#include "ui/fileeraser/FileEraserTableModel.h"

#include "core/erasure/FileList.h"
#include "core/settings/SizeText.h"
#include "ui/widgets/Images.h"

#include <QFileInfo>
#include <QMimeDatabase>

FileEraserTableModel::FileEraserTableModel(FileList *list, QObject *parent) : QAbstractTableModel(parent), m_list(list)
{
}

QString FileEraserTableModel::columnIdentifier(int column)
{
    switch (column) {
    case CheckBox: return QStringLiteral("CheckBox");
    case Search: return QStringLiteral("search");
    case Name: return QStringLiteral("name");
    case Path: return QStringLiteral("path");
    case Size: return QStringLiteral("size");
    case Type: return QStringLiteral("type");
    default: return QString();
    }
}

int FileEraserTableModel::rowCount(const QModelIndex &parent) const
{
    // A flat table: a valid parent is a cell, and cells have no children.
    return parent.isValid() ? 0 : m_list->count();
}

int FileEraserTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QString FileEraserTableModel::cellText(int row, int column) const
{
    if (row < 0 || row >= m_list->count())
        return QString();
    const FileObj &obj = m_list->at(row);
    switch (column) {
    case Name: return obj.name;
    case Path: return obj.shownPath;
    case Size: {
        if (obj.isDir && !obj.contentsMeasured)
            return QStringLiteral("—");
        // A negative size is shown as 0. Cast straight to uint64_t, -1 would read as
        // 18446744073709551615 bytes.
        const QString size = SizeText::byteToSizeWithByte(uint64_t(qMax<qint64>(0, obj.size)));
        return obj.contentsIncomplete ? QStringLiteral("至少 %1").arg(size) : size;
    }
    case Type: return obj.type;
    default: return QString();
    }
}

// Expects a row inside the list, which data() has checked before it calls here.
QIcon FileEraserTableModel::iconFor(int row) const
{
    const FileObj &obj = m_list->at(row);
    if (obj.isDir)
        return m_icons.icon(QFileIconProvider::Folder);
    // Themes without the file's own icon still give one for its kind.
    const QMimeType mime = QMimeDatabase().mimeTypeForFile(obj.shownPath, QMimeDatabase::MatchExtension);
    // The type was matched by name alone, so no file is opened to pick an icon. The sources are
    // tried from the most specific to the plainest: the theme's icon for the type, its generic
    // icon, the icon provider's choice for the path, the plain file icon.
    QIcon icon = QIcon::fromTheme(mime.iconName());
    if (icon.isNull())
        icon = QIcon::fromTheme(mime.genericIconName());
    if (icon.isNull())
        icon = m_icons.icon(QFileInfo(obj.shownPath));
    if (icon.isNull())
        icon = m_icons.icon(QFileIconProvider::File);
    return icon;
}

QVariant FileEraserTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_list->count())
        return QVariant();
    const FileObj &obj = m_list->at(index.row());
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole: return cellText(index.row(), column);
    case Qt::DecorationRole:
        if (column == CheckBox)
            return QIcon(Images::pixmap(obj.isSelect ? QStringLiteral("checkbox_yes") : QStringLiteral("checkbox_no"),
                                        QSize(16, 16), 2.0));
        if (column == Search)
            return QIcon(Images::pixmap(QStringLiteral("ic_search"), QSize(16, 16), 2.0));
        if (column == Name)
            return iconFor(index.row());
        return QVariant();
    case Qt::ToolTipRole:
        // A folder that was measured completely matches neither inner case and falls through to
        // the general one, which shows its size like a file's.
        if (column == Size && obj.isDir) {
            if (!obj.contentsMeasured)
                return QStringLiteral("正在计算文件夹的大小");
            if (obj.contentsIncomplete)
                return QStringLiteral("%1（有些内容无法读取）").arg(cellText(index.row(), column));
        }
        if (column == Search)
            return QStringLiteral("在文件夹中查看");
        if (column == Name || column == Path || column == Size || column == Type) {
            const QString text = cellText(index.row(), column);
            // An invalid QVariant, not an empty string, tells the view that the cell has no
            // tooltip.
            return text.isEmpty() ? QVariant() : QVariant(text);
        }
        return QVariant();
    case Qt::TextAlignmentRole:
        if (column == CheckBox || column == Search)
            return int(Qt::AlignCenter);
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    // The path comes back under this role whatever the column, so a caller need not know which
    // cell it holds.
    case Qt::UserRole: return obj.shownPath;
    default: return QVariant();
    }
}

QVariant FileEraserTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QVariant();
    switch (section) {
    case Name: return QStringLiteral("名称");
    case Path: return QStringLiteral("路径");
    case Size: return QStringLiteral("大小");
    case Type: return QStringLiteral("类型");
    default: return QString();
    }
}

void FileEraserTableModel::rowChanged(int row)
{
    if (row >= 0 && row < rowCount())
        Q_EMIT dataChanged(index(row, 0), index(row, ColumnCount - 1));
}

// A reset makes attached views drop their selection and current cell, which suits rows that moved
// or went away. For a change inside one row rowChanged is the gentler call.
void FileEraserTableModel::reloadData()
{
    beginResetModel();
    endResetModel();
}
