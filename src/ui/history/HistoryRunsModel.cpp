/*
 * Turns a map of runs into a two-level tree for a Qt view. setRuns() fills three lists in
 * parallel, so one row number finds a run's key, its rows and its summary. The internal id of an
 * index tells where it stands in the tree: index() writes it, and parent(), rowCount() and cell()
 * read it back. data() makes no text itself but asks cell(), which returns the text together with
 * a failure mark.
 */
#include "ui/history/HistoryRunsModel.h"

#include "ui/widgets/Colors.h"

#include <QBrush>

namespace {

// A run row's internal id; a child's is its run's row + 1.
constexpr quintptr kRunRow = 0;

const QString &succeeded()
{
    static const QString text = QStringLiteral("擦除成功");
    return text;
}

} // namespace

HistoryRunsModel::HistoryRunsModel(QObject *parent) : QAbstractItemModel(parent) {}

void HistoryRunsModel::setRuns(const HistoryRuns &runs)
{
    // The reset makes views drop their old indexes, whose rows could lie past the end of the new
    // lists; cell() checks no range itself.
    beginResetModel();
    m_keys.clear();
    m_runs.clear();
    m_summaries.clear();
    m_keys.reserve(runs.size());
    m_runs.reserve(size_t(runs.size()));
    m_summaries.reserve(size_t(runs.size()));
    // The map holds its keys in ascending order: newest first is that order reversed.
    for (auto run = runs.constEnd(); run != runs.constBegin();) {
        // constEnd() stands past the last run, so the step back comes before the first read.
        --run;
        m_keys.append(run.key());
        // Shared with the map, not copied row by row.
        m_runs.push_back(run.value());
        m_summaries.push_back(HistoryRunSummary::of(run.value()));
    }
    endResetModel();
}

QModelIndex HistoryRunsModel::index(int row, int column, const QModelIndex &parent) const
{
    // rowCount() is 0 below a child row and below a run's other columns, so no index is made
    // there.
    if (row < 0 || column < 0 || column >= kColumns || row >= rowCount(parent))
        return QModelIndex();
    if (!parent.isValid())
        return createIndex(row, column, kRunRow);
    // The + 1 keeps children apart from run rows: those of run 0 carry id 1, those of run 2 carry
    // id 3.
    return createIndex(row, column, quintptr(parent.row()) + 1);
}

QModelIndex HistoryRunsModel::parent(const QModelIndex &child) const
{
    if (!child.isValid() || child.internalId() == kRunRow)
        return QModelIndex();
    // Id 3 gives back run row 2, in column 0 whatever the child's column, as rowCount() gives
    // children to that column only.
    return createIndex(int(child.internalId() - 1), 0, kRunRow);
}

int HistoryRunsModel::rowCount(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return int(m_keys.size());
    // Only runs have rows; a run's rows have none.
    if (parent.internalId() != kRunRow || parent.column() != 0)
        return 0;
    return int(m_runs[size_t(parent.row())].size());
}

int HistoryRunsModel::columnCount(const QModelIndex &) const
{
    return kColumns;
}

bool HistoryRunsModel::hasChildren(const QModelIndex &parent) const
{
    return rowCount(parent) > 0;
}

std::pair<QString, bool> HistoryRunsModel::cell(const QModelIndex &index) const
{
    if (index.internalId() == kRunRow) {
        const HistoryRunSummary &summary = m_summaries[size_t(index.row())];
        switch (index.column()) {
        case 0: return {m_keys.at(index.row()), false};
        case 1: return {summary.kindText(), false};
        // A failure must not read like a success at a glance.
        default: return {summary.outcomeText(), summary.failed > 0};
        }
    }
    const HistoryRow &row = m_runs[size_t(index.internalId() - 1)].at(index.row());
    if (row.isTitle()) {
        switch (index.column()) {
        case 0: return {QStringLiteral("项目"), false};
        case 1: return {QStringLiteral("擦除标准"), false};
        default: return {QStringLiteral("结果"), false};
        }
    }
    switch (index.column()) {
    case 0: return {row.item, false};
    case 1: return {row.standard, false};
    // Anything but the exact success text counts as a failure, an empty result too.
    default: return {row.result, row.result != succeeded()};
    }
}

QVariant HistoryRunsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole: return cell(index).first;
    case Qt::ForegroundRole:
        // The column is tested first, so cells outside the result column are not built just to
        // keep the default colour.
        if (index.column() == kColumns - 1 && cell(index).second)
            return QBrush(Theme::failure());
        return QVariant();
    default: return QVariant();
    }
}

QVariant HistoryRunsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QVariant();
    switch (section) {
    case 0: return QStringLiteral("Name");
    case 1: return QStringLiteral("Type");
    case 2: return QStringLiteral("State");
    default: return QVariant();
    }
}

Qt::ItemFlags HistoryRunsModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}
