#include "TestSupport.h"

#include "core/dispatch/Dispatch.h"
#include "core/jobs/Job.h"

#include <QCoreApplication>
#include <QSignalSpy>

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>
#include <vector>

namespace {

// A job whose work writes into a member of its own for a while, as every
// real job's run() uses what its subclass holds.
class CountingJob : public JobOf<JobProgress, int>
{
public:
    explicit CountingJob(std::atomic<int> *runs) : m_runs(runs) {}
    ~CountingJob() override { stopAndWait(); }

    std::vector<int> m_scratch = std::vector<int>(4096, 0);

protected:
    JobOutcome work(const CancelToken &cancel, int &steps) override
    {
        for (int i = 0; i < 200 && !cancel.isCancelled(); ++i) {
            for (int &v : m_scratch)
                ++v;
            std::this_thread::sleep_for(std::chrono::microseconds(50));
            report({JobPhase::Working, double(i + 1) / 200.0, QString::number(i + 1)});
            steps = i + 1;
        }
        m_runs->fetch_add(1);
        return cancel.isCancelled() ? JobOutcome::Cancelled : JobOutcome::Completed;
    }

private:
    std::atomic<int> *m_runs;
};

// Reports a burst of states, or of events, faster than the main thread takes
// them, while the main thread is kept busy.
struct Numbered {
    int n = 0;
};
template<class Progress>
class BurstJob : public JobOf<Progress, int>
{
public:
    using Make = std::function<Progress(int)>;
    BurstJob(int count, Make make) : m_count(count), m_make(std::move(make)) {}
    ~BurstJob() override { this->stopAndWait(); }
    std::atomic<bool> m_go{false};

protected:
    JobOutcome work(const CancelToken &, int &reported) override
    {
        while (!m_go.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        for (int i = 1; i <= m_count; ++i) {
            this->report(m_make(i));
            reported = i;
        }
        return JobOutcome::Completed;
    }

private:
    int m_count;
    Make m_make;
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
        QCOMPARE(job.result(), 200);
        QVERIFY(!job.isRunning());
    }

    // A state is coalesced to the newest: the main thread sees fewer reports
    // than were made, in order, the last one among them, all on the main
    // thread and all before the end; then the result.
    void statesCoalesceToTheNewest()
    {
        BurstJob<Numbered> job(5000, [](int i) { return Numbered{i}; });
        QList<int> seen;
        bool allOnMain = true;
        bool afterEnd = false;
        int result = -1;
        job.onProgress([&](const Numbered &p) {
            seen << p.n;
            allOnMain = allOnMain && dispatch::isMainThread();
            afterEnd = afterEnd || result >= 0;
        });
        job.onFinished([&](const int &reported, JobOutcome) { result = reported; });
        QSignalSpy finished(&job, &Job::finished);
        QVERIFY(job.start());
        job.m_go = true;
        // The main thread is busy while the burst is made.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(result, 5000);
        QVERIFY(!seen.isEmpty());
        QVERIFY(seen.size() < 5000);
        QVERIFY(std::is_sorted(seen.cbegin(), seen.cend()));
        QCOMPARE(seen.last(), 5000);
        QVERIFY(allOnMain);
        QVERIFY(!afterEnd);
    }

    // Events are batched, never dropped: every one arrives, in order.
    void eventsArriveEveryOneInOrder()
    {
        BurstJob<JobEvents<int>> job(5000, [](int i) { return JobEvents<int>{{i}}; });
        QList<int> seen;
        int deliveries = 0;
        job.onProgress([&](const JobEvents<int> &batch) {
            ++deliveries;
            seen << batch.events;
        });
        QSignalSpy finished(&job, &Job::finished);
        QVERIFY(job.start());
        job.m_go = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(seen.size(), 5000);
        for (int i = 0; i < seen.size(); ++i)
            QCOMPARE(seen.at(i), i + 1);
        QVERIFY(deliveries < 5000);
    }

    // A job destroyed with reports still on their way hands none of them
    // over to a handler that may be gone.
    void destroyedJobDeliversNothing()
    {
        int delivered = 0;
        {
            BurstJob<Numbered> job(1000, [](int i) { return Numbered{i}; });
            job.onProgress([&](const Numbered &) { ++delivered; });
            QVERIFY(job.start());
            job.m_go = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        QCoreApplication::processEvents();
        QCOMPARE(delivered, 0);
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
