/*
 * Serves the runs and their rows to a view as a two-level tree. setRuns fills lists of keys, rows,
 * summaries and report slots in one shared order, so a run's row number is its position in each of
 * them. An index carries its run in the internal id, which lets parent() and cell() find the run
 * without a search. data() answers from cell(), which decides text and tone together and turns to
 * reportOf() only for an item that was not erased.
 */
#include "ui/history/HistoryRunsModel.h"

#include "ui/widgets/Colors.h"

#include <QBrush>

namespace {

// A run row's internal id; a child's is its run's row + 1.
constexpr quintptr kRunRow = 0;

// The exact result text that counts as success; cell() treats any other result as a failure or a
// cancel.
const QString &succeeded()
{
    static const QString text = QStringLiteral("擦除成功");
    return text;
}

} // namespace

HistoryRunsModel::HistoryRunsModel(QObject *parent) : QAbstractItemModel(parent) {}

// The reset makes views drop their indexes, which are bare positions and would otherwise point at
// other runs. The loader is kept and called later, from data(), so whatever it captures must live
// as long as the model uses it.
void HistoryRunsModel::setRuns(const HistoryRuns &runs, const QHash<QString, ReportGlance> &glances,
                               ReportLoader loader)
{
    beginResetModel();
    m_keys.clear();
    m_runs.clear();
    m_summaries.clear();
    m_reports.clear();
    m_loader = std::move(loader);
    m_keys.reserve(runs.size());
    m_runs.reserve(size_t(runs.size()));
    m_summaries.reserve(size_t(runs.size()));
    // The map holds its keys in ascending order: newest first is that order reversed.
    for (auto run = runs.constEnd(); run != runs.constBegin();) {
        --run;
        m_keys.append(run.key());
        // Shared with the map, not copied row by row.
        m_runs.push_back(run.value());
        // A run without a glance still gets a summary, made from its rows alone.
        const auto glance = glances.constFind(run.key());
        m_summaries.push_back(HistoryRunSummary::of(
            run.value(), glance == glances.cend() ? std::nullopt : std::optional<ReportGlance>(*glance)));
    }
    // The new slots are empty, meaning not yet read.
    m_reports.resize(m_runs.size());
    endResetModel();
}

// A child's id is its run's row plus one, which keeps 0 free for runs: under the run on row 2
// children carry id 3, and parent() turns 3 back into row 2. The rowCount() check also rejects
// anything below a child, since children have no rows.
QModelIndex HistoryRunsModel::index(int row, int column, const QModelIndex &parent) const
{
    if (row < 0 || column < 0 || column >= kColumns || row >= rowCount(parent))
        return QModelIndex();
    if (!parent.isValid())
        return createIndex(row, column, kRunRow);
    return createIndex(row, column, quintptr(parent.row()) + 1);
}

QModelIndex HistoryRunsModel::parent(const QModelIndex &child) const
{
    if (!child.isValid() || child.internalId() == kRunRow)
        return QModelIndex();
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

// The outer optional tells whether the report was asked for, the inner whether there was one. An
// empty answer is stored too, so a run without a report is not looked up again. The reference
// holds until the next setRuns().
const std::optional<RunReport> &HistoryRunsModel::reportOf(size_t run) const
{
    std::optional<std::optional<RunReport>> &slot = m_reports[run];
    if (!slot)
        slot = m_loader ? m_loader(m_keys.at(qsizetype(run))) : std::nullopt;
    return *slot;
}

std::pair<QString, HistoryRunsModel::Tone> HistoryRunsModel::cell(const QModelIndex &index) const
{
    if (index.internalId() == kRunRow) {
        const HistoryRunSummary &summary = m_summaries[size_t(index.row())];
        switch (index.column()) {
        case 0: return {displayTimeKey(m_keys.at(index.row())), Tone::Plain};
        case 1: return {summary.kindText(), Tone::Plain};
        default: break;
        }
        // A failure must not read like a success at a glance; a stop the
        // user asked for is neither.
        switch (summary.state) {
        // Each state must return here: a run row that got past this switch would be taken for a
        // child below, with 0 - 1 as its run.
        case HistoryRunSummary::State::Erased: return {summary.outcomeText(), Tone::Plain};
        case HistoryRunSummary::State::Warning: return {summary.outcomeText(), Tone::Warning};
        case HistoryRunSummary::State::Cancelled: return {summary.outcomeText(), Tone::Quiet};
        case HistoryRunSummary::State::Failed: return {summary.outcomeText(), Tone::Failure};
        }
    }
    const size_t run = size_t(index.internalId() - 1);
    const HistoryRow &row = m_runs[run].at(index.row());
    if (row.isTitle()) {
        switch (index.column()) {
        case 0: return {QStringLiteral("项目"), Tone::Plain};
        case 1: return {QStringLiteral("擦除标准"), Tone::Plain};
        default: return {QStringLiteral("结果"), Tone::Plain};
        }
    }
    switch (index.column()) {
    case 0: return {row.item, Tone::Plain};
    case 1: return {row.standard, Tone::Plain};
    default: break;
    }
    // Returning here keeps reports unread for runs whose items all succeeded.
    if (row.result == succeeded())
        return {row.result, Tone::Plain};
    // The report says why the item is not erased, and whether a cancel
    // stopped it: the row after the title row is the report's first item.
    const std::optional<RunReport> &report = reportOf(run);
    const int item = index.row() - 1;
    // Position alone is not trusted: row 3 looks at item 2, but only a matching path lets its
    // outcome and reason be used.
    if (report && item >= 0 && item < report->items.size() && report->items.at(item).path == row.item) {
        const RunReport::Item &i = report->items.at(item);
        // Tested before the reason, so a cancelled item reads as cancelled even if it has one.
        if (i.outcome == QLatin1String("cancelled"))
            return {QStringLiteral("已取消"), Tone::Quiet};
        if (!i.reason.isEmpty())
            return {QStringLiteral("%1：%2").arg(row.result, i.reason), Tone::Failure};
    }
    // Reached with no report, no matching item or no reason given; the stored result is still
    // shown as a failure.
    return {row.result, Tone::Failure};
}

// Display and tooltip share one text, so a cell cut short on screen can be read whole in its
// tooltip.
QVariant HistoryRunsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole: return cell(index).first;
    case Qt::ForegroundRole:
        // Only the result column is coloured. Plain cells return no brush and keep the view's own
        // text colour.
        if (index.column() != kColumns - 1)
            return QVariant();
        switch (cell(index).second) {
        case Tone::Failure: return QBrush(Theme::failure());
        case Tone::Warning: return QBrush(Theme::warning());
        case Tone::Quiet: return QBrush(Theme::secondaryText());
        case Tone::Plain: break;
        }
        return QVariant();
    // The run row's own key, for those that act on a run.
    case Qt::UserRole:
        if (index.internalId() == kRunRow)
            return m_keys.at(index.row());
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
