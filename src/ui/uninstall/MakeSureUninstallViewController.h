#pragma once

#include "core/uninstall/AMAppItem.h"
#include "core/uninstall/RemovalExecutor.h"

#include <QList>
#include <QPair>
#include <QWidget>

class QCheckBox;
class QLabel;
class QTreeWidget;
class QTreeWidgetItem;
class TextImageButton;

// The confirmation of an uninstall: one group per item (the item itself,
// then what goes with it and its related files) in an outline with what each
// element is, its size and a tick box. Every element that certainly belongs
// to its application starts ticked; a loose one ("可能相关"), and the data of
// an application whose program stays, start unticked and say why. What the
// removal leaves (a program other entries start) is said above the files. A tick belongs to one record, so two records
// of one path are ticked apart. "卸载" hands the ticked elements over in tick
// order.
class MakeSureUninstallViewController : public QWidget
{
    Q_OBJECT

public:
    enum Column { Name = 0, Kind = 1, Size = 2, CheckBox = 3 };
    enum class TickState { None, Some, All };

    explicit MakeSureUninstallViewController(QWidget *parent = nullptr);

    void setRemovalGroups(const QList<QList<AMAppItem>> &groups);
    const QList<QList<AMAppItem>> &groups() const { return m_groups; }

    // The tick box of a group (element -1) or an element.
    void selectRemoveLanguage(int group, int element = -1);
    // Expands or collapses a group (a double click on its row).
    void openOrClose(int group);
    bool isTicked(int group, int element) const;
    TickState groupState(int group) const;
    QList<AMAppItem> tickedElements() const;
    // What "卸载" hands over: per group its item when ticked, then its
    // ticked files in tick order; and whether packages are purged.
    RemovalPlan removalPlan() const;
    // Shown only when a package is among the items; unticked at opening.
    QCheckBox *purgeBox() const { return m_purge; }

    QTreeWidget *outline() const { return m_outline; }
    QTreeWidgetItem *groupRow(int group) const;
    TextImageButton *deleteButton() const { return m_deleteButton; }
    TextImageButton *cancelButton() const { return m_cancelButton; }

    // What the ticked elements of a group (-1: of every group) hold, the
    // size the list showed for the item until the ticks changed.
    quint64 tickedBytes(int group) const;
    QLabel *totalLabel() const { return m_total; }

Q_SIGNALS:
    void confirmed(const RemovalPlan &plan);
    void cancelled();

private:
    void redraw();
    void clicked(QTreeWidgetItem *row, int column);

    QList<QList<AMAppItem>> m_groups;
    QList<QPair<int, int>> m_ticks; // (group, element) in the order they were ticked
    QTreeWidget *m_outline = nullptr;
    TextImageButton *m_deleteButton = nullptr;
    TextImageButton *m_cancelButton = nullptr;
    QCheckBox *m_purge = nullptr;
    QLabel *m_total = nullptr;
    bool purges() const;
};
