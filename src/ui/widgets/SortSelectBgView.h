#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

class SortSelectBgView;

class SortSelectBgViewDelegate
{
public:
    virtual ~SortSelectBgViewDelegate() = default;
    virtual void selectSortType(SortSelectBgView *row) = 0;
};

// One row of a picker or a sort menu: highlighted while the pointer is over
// it, and on a press it reports itself to its delegate. The identifier is the
// row's value ("0"…"7" for the standards, "0"…"4" for the sort menu).
class SortSelectBgView : public QWidget
{
    Q_OBJECT

public:
    explicit SortSelectBgView(const QString &identifier, QWidget *parent = nullptr);

    QString identifier() const { return m_identifier; }
    void setDelegate(SortSelectBgViewDelegate *delegate) { m_delegate = delegate; }
    bool isHighlighted() const { return m_highlighted; }
    // A row of a list that moves its highlight itself (by keys and by the
    // pointer) and takes the clicks: the row only shows the highlight.
    void setLedByList();
    void setHighlighted(bool on);

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    QString m_identifier;
    SortSelectBgViewDelegate *m_delegate = nullptr;
    bool m_highlighted = false;
};
