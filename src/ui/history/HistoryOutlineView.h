#pragma once

#include <QElapsedTimer>
#include <QTreeView>

#include <utility>

// The history's outline: every row drawn as a rounded card, and on every run
// an export and a delete icon, in full on the run the user selected last and
// dimmed on the others. Each icon answers clicks in a 30 × 30 area around it,
// and a click is taken only when no other was taken in the last 0.2 seconds,
// so a double click cannot delete two runs.
class HistoryOutlineView : public QTreeView
{
    Q_OBJECT

public:
    static constexpr int kIconSize = 16;
    static constexpr int kHitSize = 30;
    // The room a run row keeps at the right of its result for its two icons.
    static constexpr int kIconsWidth = 70;
    static constexpr int kClickGuardMs = 200;

    explicit HistoryOutlineView(QWidget *parent = nullptr);

    // The visible row (counting expanded children) whose icons are drawn in
    // full; -1 for none.
    void setIconRow(int row);
    int iconRow() const { return m_iconRow; }
    QModelIndex indexForVisibleRow(int row) const;
    int visibleRowOf(const QModelIndex &index) const;
    // Centres of the two icons in viewport coordinates, of the run on visible
    // row (the selected one when -1).
    QPoint exportIconCenter(int row = -1) const;
    QPoint deleteIconCenter(int row = -1) const;
    // The tooltip of the run row's icon under pos (viewport coordinates), or empty.
    QString iconToolTipAt(const QPoint &pos) const;

Q_SIGNALS:
    void exportClicked(int row);
    void deleteClicked(int row);

protected:
    bool viewportEvent(QEvent *event) override;
    void drawRow(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void drawBranches(QPainter *painter, const QRect &rect, const QModelIndex &index) const override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    enum class Icon { None, Export, Delete };
    // The run's visible row and the icon under pos (viewport coordinates).
    std::pair<int, Icon> iconAt(const QPoint &pos) const;
    QRect stateCell(int row) const;
    bool takeClick();

    int m_iconRow = -1;
    QElapsedTimer m_lastClick;
};
