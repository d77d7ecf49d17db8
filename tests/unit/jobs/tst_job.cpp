#include "TestSupport.h"

#include "core/jobs/Job.h"

#include <QCoreApplication>
#include <QSignalSpy>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// A job whose work writes into a member of its own for a while, as every
// real job's run() uses what its subclass holds.
class CountingJob : public Job
{
public:
    explicit CountingJob(std::atomic<int> *runs) : m_runs(runs) {}
    ~CountingJob() override { stopAndWait(); }

    std::vector<int> m_scratch = std::vector<int>(4096, 0);

protected:
    JobOutcome run(const CancelToken &cancel) override
    {
        for (int i = 0; i < 200 && !cancel.isCancelled(); ++i) {
            for (int &v : m_scratch)
                ++v;
            std::this_thread::sleep_for(std::chrono::microseconds(50));
            reportProgress({JobPhase::Working, double(i) / 200.0, QString()});
        }
        m_runs->fetch_add(1);
        return cancel.isCancelled() ? JobOutcome::Cancelled : JobOutcome::Completed;
    }

private:
    std::atomic<int> *m_runs;
};

} // namespace

class TestJob : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A job destroyed right after it started (a window closed, a workflow
    // dropped) must not let its worker run on into a half-destroyed object:
    // the destructor cancels and waits until run() has returned.
    void destroyedRightAfterStart()
    {
        std::atomic<int> runs{0};
        int started = 0;
        for (int i = 0; i < 100; ++i) {
            auto *job = new CountingJob(&runs);
            if (job->start())
                ++started;
            delete job;
            // Every started run has ended by the time delete returns.
            QCOMPARE(runs.load(), started);
        }
        QCoreApplication::processEvents();
    }

    void runsOnceAndEndsOnTheMainThread()
    {
        std::atomic<int> runs{0};
        CountingJob job(&runs);
        QSignalSpy finished(&job, &Job::finished);
        QVERIFY(job.start());
        QVERIFY(!job.start());
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(finished.first().first().value<JobOutcome>(), JobOutcome::Completed);
        QCOMPARE(runs.load(), 1);
        QVERIFY(!job.isRunning());
    }

    void cancelStopsWithinTheWork()
    {
        std::atomic<int> runs{0};
        CountingJob job(&runs);
        QSignalSpy finished(&job, &Job::finished);
        QVERIFY(job.start());
        job.cancel();
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(finished.first().first().value<JobOutcome>(), JobOutcome::Cancelled);
    }
};

QTEST_GUILESS_MAIN(TestJob)
#include "tst_job.moc"
