#pragma once

#include <QAbstractTableModel>
#include <QFileIconProvider>

class FileList;

// The File Eraser's table over the core list: check box, reveal button, icon
// and name, path, size and type, with the cell's full text as its tooltip.
class FileEraserTableModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column { CheckBox, Search, Name, Path, Size, Type, ColumnCount };

    explicit FileEraserTableModel(FileList *list, QObject *parent = nullptr);

    // The column identifiers: "CheckBox", "search", "name", "path", "size", "type".
    static QString columnIdentifier(int column);
    // The text a cell shows: a folder's size once it is measured ("—" until
    // then, "至少 …" when some of it could not be read).
    QString cellText(int row, int column) const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // The list changed as a whole (added, cleared, sorted, run ended).
    void reloadData();
    // One entry changed in place (a folder's size became known).
    void rowChanged(int row);

private:
    QIcon iconFor(int row) const;

    FileList *m_list;
    QFileIconProvider m_icons;
};
