#pragma once

#include "core/history/DoDataBase.h"
#include "core/jobs/Job.h"
#include "core/purge/PurgeSession.h"

#include <QJsonObject>
#include <QObject>
#include <QPointer>

#include <memory>

// A purge of a whole device (or the crypto-erase of a LUKS container), for
// the Wipe Disk screen and dravoni-cli purge alike: the device's facts with
// its own answers (once, through the session that also runs the purge, so a
// run asks for consent once), the run on a worker, and its record in the
// history ("WipeVolume", the method named "Purge：…") with its report.
// Main thread only.
namespace purge {

// What the confirmation names: the device as its facts showed it.
struct PurgeTarget {
    QString node;
    QString model;
    QString serial;
    QString identity;
    qint64 size = -1;
    QStringList methods;   // the method keys the device reported
    QString sanitizeState; // "in-progress", "failed" when a sanitize is unfinished
    static PurgeTarget fromFacts(const QJsonObject &facts);
};

struct PurgeReport {
    PurgeTarget target;
    PurgeMethod method = PurgeMethod::NvmeFormat;
    PurgeResult result;
    HistoryResult history;
    QString timeKey; // the run's key in the history; empty when it was not recorded
    bool succeeded() const { return result.outcome == PurgeOutcome::Purged; }
};

class PurgeWorkflow : public QObject
{
    Q_OBJECT

public:
    struct Dependencies {
        std::function<std::unique_ptr<PurgeSession>()> session = [] { return std::make_unique<PurgeSession>(); };
        bool record = true;
    };
    explicit PurgeWorkflow(QObject *parent = nullptr);
    PurgeWorkflow(Dependencies deps, QObject *parent = nullptr);
    ~PurgeWorkflow() override;

    // The device's facts with its own answers, on a worker; factsRead follows.
    bool readFacts(const QString &node);
    // Runs method on the device the facts named; false when one is going on.
    bool start(const PurgeTarget &target, PurgeMethod method, bool wholeReadBack, bool resume);
    void cancel();
    bool isRunning() const;
    const PurgeReport &lastReport() const { return m_report; }

    // The history's words for a purge run.
    static QString itemText(const PurgeTarget &target);
    static QString standardText(PurgeMethod method);

Q_SIGNALS:
    void factsRead(const QJsonObject &facts, const QString &refusal);
    void progress(const PurgeProgress &progress);
    void finished(const PurgeReport &report);

private:
    class FactsJob;
    class RunJob;
    Dependencies m_deps;
    std::shared_ptr<PurgeSession> m_session; // one per device chosen: one consent for its facts and its purge
    QPointer<Job> m_job;
    PurgeReport m_report;
};

} // namespace purge

Q_DECLARE_METATYPE(purge::PurgeReport)
