#pragma once

#include "core/uninstall/AMAppItem.h"

#include <QAbstractTableModel>
#include <QStyledItemDelegate>

#include <functional>

// The catalogue list as the table shows it: the items of one kind, searched
// and sorted, with the screen's ticks. A row whose size has not been asked
// for asks for it the first time its size cell is drawn.
class UninstallTableModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column { CheckBox = 0, AppName = 1, Version = 2, Size = 3, Uninstall = 4, ColumnCount = 5 };
    static constexpr int kIconRole = Qt::UserRole + 1; // the item's icon name
    static constexpr int kIdentifierRole = Qt::UserRole + 2;

    explicit UninstallTableModel(QObject *parent = nullptr);

    void setItems(const QList<AMAppItem> &items);
    const QList<AMAppItem> &items() const { return m_items; }
    void setTicked(const QList<QByteArray> &paths);
    void setNameHeader(const QString &title);
    void setHoverRow(int row);
    // Stores a measured size in every row of that path.
    void setSize(const QByteArray &path, quint64 bytes);

    // Called while drawing, once per row, for a row whose size is unknown.
    std::function<void(const AMAppItem &)> sizeNeeded;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    static QIcon iconFor(const AMAppItem &item);

private:
    mutable QList<AMAppItem> m_items; // data() marks the rows it has asked to measure
    QList<QByteArray> m_ticked;
    QString m_nameHeader;
    int m_hoverRow = -1;
};

// The name cell: the item's icon, its name, and its identifier below it.
class AppNameDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};
