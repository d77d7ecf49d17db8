#pragma once

#include "ui/widgets/SortSelectBgView.h"

#include <QList>
#include <QWidget>

class QLabel;

class FileEraserSortVCDelegate
{
public:
    virtual ~FileEraserSortVCDelegate() = default;
    // key 0 name, 1 size, 2 size on another title; ad 3 ascending, 4 descending.
    virtual void selectSortbyType(int key, int ad) = 0;
};

// The sort menu of the file list: three sort keys and the two directions,
// the current ones marked with a check.
class FileEraserSortVC : public QWidget, public SortSelectBgViewDelegate
{
    Q_OBJECT

public:
    static constexpr int kAscending = 3;
    static constexpr int kDescending = 4;
    static constexpr int kRowHeight = 30;

    FileEraserSortVC(int key, int ad, QWidget *parent = nullptr);

    void setDelegate(FileEraserSortVCDelegate *delegate) { m_delegate = delegate; }
    void selectSortType(SortSelectBgView *row) override;

    int sortKey() const { return m_key; }
    int sortAD() const { return m_ad; }
    SortSelectBgView *rowView(int identifier) const;
    bool isMarked(int identifier) const;

private:
    void refreshMarks();

    FileEraserSortVCDelegate *m_delegate = nullptr;
    int m_key;
    int m_ad;
    QList<SortSelectBgView *> m_rows;
    QList<QLabel *> m_texts;
    QList<QLabel *> m_checks;
};
