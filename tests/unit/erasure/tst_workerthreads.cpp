#include "TestSupport.h"

#include "core/erasure/WorkerThreads.h"

#include <QCoreApplication>
#include <QTest>

#include <atomic>
#include <thread>

// The threads a batch's rounds of work share: every index of a round runs
// exactly once, on a thread of its own, and run() returns only when all have.
class TestWorkerThreads : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void everyIndexOnceARound()
    {
        erasure::WorkerThreads workers;
        // Rounds of every size, larger and smaller than the threads kept
        // so far, so threads sit rounds out and join later ones.
        const std::size_t counts[] = {4, 1, 3, 2, 4, 4, 2, 3, 1, 4};
        for (int repeat = 0; repeat < 50; ++repeat) {
            for (const std::size_t count : counts) {
                std::atomic<int> ran[4] = {0, 0, 0, 0};
                std::atomic<int> unfinished{int(count)};
                std::thread::id ids[4];
                workers.run(count, [&](std::size_t i) {
                    ids[i] = std::this_thread::get_id();
                    // The last index of a round finishes well after the
                    // first: run() must wait for it.
                    if (i + 1 == count && count > 1)
                        std::this_thread::sleep_for(std::chrono::microseconds(200));
                    ++ran[i];
                    --unfinished;
                });
                QCOMPARE(unfinished.load(), 0);
                for (std::size_t i = 0; i < 4; ++i)
                    QCOMPARE(ran[i].load(), i < count ? 1 : 0);
                QCOMPARE(ids[0], std::this_thread::get_id());
                for (std::size_t i = 1; i < count; ++i)
                    QVERIFY(ids[i] != ids[0]);
            }
        }
    }
};

DRAVONI_TEST_MAIN(TestWorkerThreads, QCoreApplication)

#include "tst_workerthreads.moc"
