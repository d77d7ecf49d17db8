#pragma once

#include "core/history/HistoryRow.h"
#include "core/history/HistoryRunSummary.h"
#include "core/history/RunReport.h"

#include <QAbstractItemModel>
#include <QHash>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

// The history's runs as the outline shows them, newest first: each run a row
// saying when, what ran on what, and how it ended and why, whose children are
// the run's own rows (its title row in the user's words; each item's result
// with its reason from the run's report). Cells are made when the view asks
// for them, so a history of ten thousand runs opens as fast as one of ten:
// the view only ever asks for the rows it draws, and a run's report is read
// only when its rows are first drawn.
class HistoryRunsModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    static constexpr int kColumns = 3;

    explicit HistoryRunsModel(QObject *parent = nullptr);

    using ReportLoader = std::function<std::optional<RunReport>(const QString &timeKey)>;

    // Shows runs, newest (the greatest key) first, with what their reports
    // say at a glance; loader reads a run's whole report for its rows.
    void setRuns(const HistoryRuns &runs, const QHash<QString, ReportGlance> &glances = {}, ReportLoader loader = {});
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
    enum class Tone { Plain, Failure, Warning, Quiet };
    // The text of a cell and the colour it is told in.
    std::pair<QString, Tone> cell(const QModelIndex &index) const;
    const std::optional<RunReport> &reportOf(size_t run) const;

    QStringList m_keys;
    ReportLoader m_loader;
    // Read on first use; a run without a report keeps nothing.
    mutable std::vector<std::optional<std::optional<RunReport>>> m_reports;
    std::vector<HistoryRun> m_runs;
    std::vector<HistoryRunSummary> m_summaries;
};
