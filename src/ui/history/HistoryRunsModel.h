#pragma once

#include "core/history/HistoryRow.h"
#include "core/history/HistoryRunSummary.h"

#include <QAbstractItemModel>
#include <QStringList>

#include <utility>

#include <vector>

// The history's runs as the outline shows them, newest first: each run a row
// saying when, what and how it ended, whose children are the run's own rows
// (its title row in the user's words). Cells are made when the view asks for
// them, so a history of ten thousand runs opens as fast as one of ten: the
// view only ever asks for the rows it draws.
class HistoryRunsModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    static constexpr int kColumns = 3;

    explicit HistoryRunsModel(QObject *parent = nullptr);

    // Shows runs, newest (the greatest key) first.
    void setRuns(const HistoryRuns &runs);
    // The runs' keys in the order shown.
    const QStringList &keys() const { return m_keys; }
    const std::vector<HistoryRunSummary> &summaries() const { return m_summaries; }

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    // The text of a cell and whether it tells of a failure.
    std::pair<QString, bool> cell(const QModelIndex &index) const;

    QStringList m_keys;
    std::vector<HistoryRun> m_runs;
    std::vector<HistoryRunSummary> m_summaries;
};
