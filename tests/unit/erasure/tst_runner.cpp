/*
 * Runs erase jobs on real files in temporary folders and checks both what the delegate is told and
 * what is left on disk. A test builds a list of FileObj, by hand or with buildJobList, and gives
 * it to run(), which starts the job and keeps the event loop turning until the end callback has
 * been recorded. Recorder gathers callbacks from the main thread and the worker behind one mutex,
 * and the tests look at its lists once the end has come. The cancel test drives the runner itself,
 * and the permission test has a helper program do the job as another user.
 */
#include "ErasureFixtures.h"
#include "TestSupport.h"

#include "core/dispatch/Dispatch.h"
#include "core/erasure/JobList.h"
#include "core/erasure/RemoveFileAndFolder.h"
#include "core/erasure/SecureErase.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QProcess>
#include <QTemporaryDir>

#include <atomic>
#include <sys/stat.h>
#include <unistd.h>

using namespace ErasureFixtures;

namespace {

// One removeProgress call as it arrived. onMain is sampled inside the callback, because afterwards
// nothing tells which thread made the call.
struct Progress {
    float percent;
    QString path;
    int index;
    bool onMain;
};

// Callbacks come from two threads, so each one takes the mutex before it touches a field. The
// runner gets a plain pointer to this object, so a Recorder is declared before its runner and
// outlives it.
class Recorder : public RemoveFileAndFolderDelegate
{
public:
    void removeProgress(float percent, const QString &path, int index) override
    {
        QMutexLocker l(&mutex);
        progress.append({percent, path, index, dispatch::isMainThread()});
    }
    void haveFailEraser() override
    {
        QMutexLocker l(&mutex);
        fails.append(dispatch::isMainThread());
    }
    void removeObjEnd(const QList<FileObj> &list) override
    {
        QMutexLocker l(&mutex);
        processed = list;
        endOnMain = dispatch::isMainThread();
        ++ends;
    }
    // Polled from the test thread while the worker may be inside removeObjEnd, hence the lock.
    // removeObjEnd raises the counter last, under the same lock, so a caller that sees 1 also
    // finds the list filled.
    int endCount()
    {
        QMutexLocker l(&mutex);
        return ends;
    }
    QMutex mutex;
    QList<Progress> progress;
    QList<bool> fails;
    QList<FileObj> processed;
    // Starts as true so that a check for the worker thread can pass only if the end callback
    // really ran there; a callback that never came leaves it true.
    bool endOnMain = true;
    int ends = 0;
};



// The folder flag is worked out here, from what is on disk at this moment, so a test that deletes
// a file must build its item first.
FileObj item(const QString &path)
{
    return FileObj::fromPath(path, FileObj::treatAsFolder(path));
}

// Runs one job to its end and waits for every queued callback.
void run(Recorder &rec, const QList<FileObj> &job, int passes = 1)
{
    RemoveFileAndFolder runner(&rec);
    runner.setPassCount(passes);
    runner.benginToTraskWithArr(job);
    // The wait keeps the event loop running, so calls queued for the main thread are delivered
    // meanwhile. The count must be exactly 1.
    QTRY_VERIFY_WITH_TIMEOUT(rec.endCount() == 1, 60000);
    // Delivers what is still queued behind the end callback, so that the tests see a late refusal
    // report too, and does so before the runner is destroyed on return.
    QCoreApplication::processEvents();
}

// lstat looks at the entry itself, so a link whose target is gone still counts as existing. A
// check that follows links would report such a link as removed when it is not.
bool exists(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

} // namespace

// Qt Test runs each private slot as a test, except init() and the _data slots, which supply rows
// to the slot of the same name. The class is defined in a source file, so its moc output has to be
// included after it, at the end.
class TestRunner : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs before every test and every data row, so the log lines a test reads are its own.
    void init() { TestSupport::clearLog(); }

    void progressNumbers_data()
    {
        QTest::addColumn<int>("items");
        QTest::addColumn<QList<int>>("percents");
        // A report gives the share finished before the item starts: item i of n yields 100 * i /
        // n, so the third of three reports 200 / 3, cut to 66. A job of one item does not follow
        // this and reports 80.
        QTest::newRow("1") << 1 << QList<int>{80};
        QTest::newRow("3") << 3 << QList<int>{0, 33, 66};
        QTest::newRow("4") << 4 << QList<int>{0, 25, 50, 75};
    }

    // First report on the caller's thread, the rest and the end on the worker;
    // every item exactly once in the end list, in order.
    void progressNumbers()
    {
        QFETCH(int, items);
        QFETCH(QList<int>, percents);
        QTemporaryDir dir(TestSupport::homeDir() + QStringLiteral("/job-XXXXXX"));
        QList<FileObj> job;
        for (int i = 0; i < items; ++i)
            job.append(item(makeFile(dir.filePath(QStringLiteral("f%1").arg(i)), 100)));
        Recorder rec;
        run(rec, job);
        QCOMPARE(rec.progress.size(), items);
        for (int i = 0; i < items; ++i) {
            // The cast drops the fraction, so 33.33 matches the 33 in the table.
            QCOMPARE(int(rec.progress[i].percent), percents[i]);
            QCOMPARE(rec.progress[i].index, i);
            QCOMPARE(rec.progress[i].path, job[i].url);
            QCOMPARE(rec.progress[i].onMain, i == 0);
        }
        QVERIFY(!rec.endOnMain);
        QCOMPARE(rec.processed.size(), items);
        for (int i = 0; i < items; ++i) {
            QCOMPARE(rec.processed[i].url, job[i].url);
            QCOMPARE(rec.processed[i].failStr, QStringLiteral("Success"));
            QVERIFY(!exists(job[i].url));
        }
        QVERIFY(rec.fails.isEmpty());
    }

    // A folder's expansion runs first, so each folder is empty when reached.
    void folderTree()
    {
        QTemporaryDir dir(TestSupport::homeDir() + QStringLiteral("/job-XXXXXX"));
        const QString p = dir.filePath(QStringLiteral("P"));
        QVERIFY(QDir().mkpath(p + QStringLiteral("/d/.hidden")));
        makeFile(p + QStringLiteral("/f"), 10);
        makeFile(p + QStringLiteral("/d/g"), 0);
        makeFile(p + QStringLiteral("/d/.hidden/h"), 5000);
        QList<FileObj> list{item(p)};
        Recorder rec;
        run(rec, buildJobList(list));
        // Six entries: P, d, .hidden and the files f, g and h. The hidden folder and the empty
        // file g count like the others.
        QCOMPARE(rec.processed.size(), 6);
        for (const FileObj &o : rec.processed)
            QCOMPARE(o.failStr, QStringLiteral("Success"));
        QVERIFY(!exists(p));
    }

    // What is still in a folder was not erased: the folder stays, with the
    // result "Fail", and its content is neither deleted nor changed.
    void folderWithContentStays()
    {
        QTemporaryDir dir(TestSupport::homeDir() + QStringLiteral("/job-XXXXXX"));
        const QString p = dir.filePath(QStringLiteral("P"));
        QVERIFY(QDir().mkpath(p));
        makeFile(p + QStringLiteral("/unlisted"), 64, 'U');
        Recorder rec;
        // The job is made with item() alone, not buildJobList, so the folder is listed and the
        // file in it is not.
        run(rec, {item(p)});
        QCOMPARE(rec.processed.size(), 1);
        QCOMPARE(rec.processed[0].failStr, QStringLiteral("Fail"));
        QCOMPARE(contents(p + QStringLiteral("/unlisted")), QByteArray(64, 'U'));
    }

    // A folder named like an application bundle stays one job entry, where folderTree gets an
    // entry for everything inside. The link in the bundle leads to a folder outside, so removing
    // the whole tree must take the link without walking through it.
    void applicationBundleGoesWhole()
    {
        QTemporaryDir dir(TestSupport::homeDir() + QStringLiteral("/job-XXXXXX"));
        const QString app = dir.filePath(QStringLiteral("Tool.app"));
        QVERIFY(QDir().mkpath(app + QStringLiteral("/Contents/MacOS")));
        makeFile(app + QStringLiteral("/Contents/MacOS/Tool"), 1000);
        QTemporaryDir outside(TestSupport::homeDir() + QStringLiteral("/keep-XXXXXX"));
        const QString kept = makeFile(outside.filePath(QStringLiteral("kept")), 10, 'K');
        QVERIFY(QFile::link(outside.path(), app + QStringLiteral("/Contents/outside")));
        const QList<FileObj> job = buildJobList({item(app)});
        QCOMPARE(job.size(), 1);
        Recorder rec;
        run(rec, job);
        QCOMPARE(rec.processed[0].failStr, QStringLiteral("Success"));
        QVERIFY(!exists(app));
        QCOMPARE(contents(kept), QByteArray(10, 'K'));
    }

    // Locked and read-only files, and the owner-only mode while shredding,
    // are the engine's rules now: see tst_engine.

    // A link to a file outside the job: the link goes, the target keeps its
    // bytes and its permissions.
    void linkTargetUntouched()
    {
        QTemporaryDir dir(TestSupport::homeDir() + QStringLiteral("/job-XXXXXX"));
        QTemporaryDir outside(TestSupport::homeDir() + QStringLiteral("/keep-XXXXXX"));
        const QString target = makeFile(outside.filePath(QStringLiteral("target")), 20000, 'T');
        // Sets a known mode, so the comparison at the end does not depend on the umask or on how
        // makeFile creates files.
        QVERIFY(::chmod(QFile::encodeName(target).constData(), 0644) == 0);
        const QString link = dir.filePath(QStringLiteral("link"));
        QVERIFY(QFile::link(target, link));
        const QString folderLink = dir.filePath(QStringLiteral("folderlink"));
        QVERIFY(QFile::link(outside.path(), folderLink));
        const QList<FileObj> job = buildJobList({item(link), item(folderLink)});
        // Two entries in, two out: the link to a folder is not expanded, otherwise the target file
        // would have joined the job.
        QCOMPARE(job.size(), 2);
        Recorder rec;
        run(rec, job, 3);
        QCOMPARE(rec.processed[0].failStr, QStringLiteral("Success"));
        QCOMPARE(rec.processed[1].failStr, QStringLiteral("Success"));
        QVERIFY(!exists(link));
        QVERIFY(!exists(folderLink));
        QCOMPARE(contents(target), QByteArray(20000, 'T'));
        struct stat st;
        QCOMPARE(::stat(QFile::encodeName(target).constData(), &st), 0);
        // The mask drops the file type bits from st_mode and keeps the permission, setuid, setgid
        // and sticky bits.
        QCOMPARE(int(st.st_mode & 07777), 0644);
    }

    // A file that vanished after the list was built fails alone.
    void vanishedFile()
    {
        QTemporaryDir dir(TestSupport::homeDir() + QStringLiteral("/job-XXXXXX"));
        const QString gone = makeFile(dir.filePath(QStringLiteral("gone")), 10);
        const QString next = makeFile(dir.filePath(QStringLiteral("next")), 10);
        // The items are built while both files exist; only then is the first one removed.
        const QList<FileObj> job{item(gone), item(next)};
        QVERIFY(QFile::remove(gone));
        Recorder rec;
        run(rec, job);
        QCOMPARE(rec.processed[0].failStr, QStringLiteral("Fail"));
        QCOMPARE(rec.processed[1].failStr, QStringLiteral("Success"));
        QVERIFY(TestSupport::logLines().contains(QStringLiteral("文件不存在")));
        // A missing file shows up as a failed item and a log line, but does not count as a
        // refusal, so haveFailEraser stays silent.
        QVERIFY(rec.fails.isEmpty());
    }

    // Cancelling during the second of five items lets it finish and ends with two.
    void cancelDuringSecondItem()
    {
        QTemporaryDir dir(TestSupport::homeDir() + QStringLiteral("/job-XXXXXX"));
        QList<FileObj> job;
        for (int i = 0; i < 5; ++i)
            job.append(item(makeFile(dir.filePath(QStringLiteral("c%1").arg(i)), 100000)));
        Recorder rec;
        RemoveFileAndFolder runner(&rec);
        runner.setPassCount(2);
        const QString second = job[1].url;
        // Atomic because the observer sets it during a write while the test reads it from its own
        // thread.
        std::atomic<bool> cancelled{false};
        setShredWriteObserver([&](int, long long, const unsigned char *, std::size_t, bool) {
            // The first write while the first item is gone and the second still
            // stands is a write of the second item.
            if (!cancelled.load() && !exists(job[0].url) && exists(second)) {
                // Set before the call so that the remaining writes of the second item, in this
                // pass and the next, do not cancel again. Despite its name, isCancel() is what
                // asks the job to stop.
                cancelled = true;
                runner.isCancel();
            }
        });
        runner.benginToTraskWithArr(job);
        QTRY_VERIFY_WITH_TIMEOUT(rec.endCount() == 1, 60000);
        // The observer holds references to locals of this test, so it is taken out before they go.
        setShredWriteObserver({});
        QVERIFY(cancelled.load());
        QCOMPARE(rec.processed.size(), 2);
        QCOMPARE(rec.processed[1].url, second);
        QCOMPARE(rec.processed[1].failStr, QStringLiteral("Success"));
        QVERIFY(!exists(second));
        // Items 2 to 4 were never started: they still hold the 'S' bytes makeFile puts in by
        // default.
        for (int i = 2; i < 5; ++i)
            QCOMPARE(contents(job[i].url), QByteArray(100000, 'S'));
    }

    // As an unprivileged user: a file it may not open even after the permission
    // change is refused (haveFailEraser on the main thread) and the job goes on.
    void permissionRefusal()
    {
        if (!TestSupport::isRoot())
            QSKIP("needs root to hand files to the user nobody");
        QTemporaryDir dir(TestSupport::homeDir() + QStringLiteral("/nobody-XXXXXX"));
        // Removing a file needs write permission on its folder, not on the file. Owning the folder
        // lets the helper remove its own file, and leaves the foreign file's owner and mode as the
        // reason for the refusal.
        QVERIFY(::chown(QFile::encodeName(dir.path()).constData(), 65534, 65534) == 0);
        const QString foreign = makeFile(dir.filePath(QStringLiteral("root-owned")), 3000, 'R');
        // Others may read this file but not write it, and only its owner or root can change the
        // mode, so a permission change by the helper cannot succeed.
        QVERIFY(::chmod(QFile::encodeName(foreign).constData(), 0644) == 0);
        const QString own = makeFile(dir.filePath(QStringLiteral("own")), 3000);
        QVERIFY(::chown(QFile::encodeName(own).constData(), 65534, 65534) == 0);
        QByteArray out;
        // The job runs in another process, so the callbacks are judged by the lines it prints. The
        // checks below compare whole lines, not parts of them.
        const int rc = TestSupport::runAsNobody({TestSupport::binary(QStringLiteral("erase_job_helper")), foreign, own}, &out);
        QCOMPARE(rc, 0);
        const QList<QByteArray> lines = out.split('\n');
        QVERIFY2(lines.contains("fail main"), out.constData());
        QVERIFY2(lines.contains("log --没有权限--------" + QFile::encodeName(foreign)), out.constData());
        QVERIFY2(lines.contains("item Fail " + QFile::encodeName(foreign)), out.constData());
        QVERIFY2(lines.contains("item Success " + QFile::encodeName(own)), out.constData());
        QVERIFY2(lines.contains("end 2 worker"), out.constData());
        QCOMPARE(contents(foreign), QByteArray(3000, 'R'));
        QVERIFY(!exists(own));
    }
};

DRAVONI_TEST_MAIN(TestRunner, QCoreApplication)
#include "tst_runner.moc"
