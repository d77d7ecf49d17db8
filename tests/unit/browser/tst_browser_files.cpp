// Browser files are reached without following links and erased through the
// erase engine relative to a folder descriptor: a link at a place the
// catalogue names is reported and left, a link inside a profile goes as a
// link, and a folder swapped after it was opened cannot redirect the erase.
#include "TestSupport.h"

#include "core/browser/BrowserFiles.h"
#include "core/erasure/EraseEngine.h"
#include "core/jobs/CancelToken.h"
#include "platform/BrowserPlaces.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <fcntl.h>
#include <unistd.h>

namespace {

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), qint64(bytes.size()));
}

QByteArray contents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestBrowserFiles : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir{TestSupport::homeDir() + QStringLiteral("/files-XXXXXX")};

    // home/profile with a cache folder and a file, home/docs outside it, and
    // links to docs both at a catalogue place and inside the profile.
    QString layout(const QString &name)
    {
        const QString home = m_dir.filePath(name);
        writeFile(home + QStringLiteral("/profile/Cache/data_0"), QByteArray(5000, 'c'));
        writeFile(home + QStringLiteral("/docs/letter.txt"), QByteArray(7000, 'L'));
        QFile::link(home + QStringLiteral("/docs"), home + QStringLiteral("/profile/Linked"));
        QFile::link(home + QStringLiteral("/docs"), home + QStringLiteral("/linkedProfile"));
        return home;
    }

private Q_SLOTS:
    void linksAreNeverFollowed()
    {
        const QString home = layout(QStringLiteral("links"));
        const QString profile = home + QStringLiteral("/profile");
        const QString viaLink = home + QStringLiteral("/linkedProfile");

        // Measuring: a place that is a link, or lies behind one, says so.
        QCOMPARE(BrowserFiles::bytesOf(profile + QStringLiteral("/Cache")).bytes, qint64(5000));
        QCOMPARE(BrowserFiles::bytesOf(profile + QStringLiteral("/Linked")).problem, BrowserProblem::Link);
        QCOMPARE(BrowserFiles::bytesOf(viaLink + QStringLiteral("/letter.txt")).problem, BrowserProblem::Link);
        QCOMPARE(BrowserFiles::entries(viaLink).problem, BrowserProblem::Link);
        QVERIFY(BrowserFiles::entries(viaLink).names.isEmpty());
        QCOMPARE(BrowserFiles::read(viaLink + QStringLiteral("/letter.txt"), 1 << 20).problem, BrowserProblem::Link);
        // Inside a folder a link is only a link: nothing behind it is counted.
        const BrowserFiles::Size inside = BrowserFiles::bytesIn(profile,
                                                                {QStringLiteral("Cache"), QStringLiteral("Linked")});
        QCOMPARE(inside.bytes, qint64(5000));
        QCOMPARE(inside.problem, BrowserProblem::None);
        // A missing place is empty, not a problem.
        QCOMPARE(BrowserFiles::bytesOf(home + QStringLiteral("/none/x")).problem, BrowserProblem::None);
        QVERIFY(BrowserFiles::remove(home + QStringLiteral("/none/x")).complete);

        // Removing: the place that is a link stays, with what it leads to.
        BrowserFiles::Removal r = BrowserFiles::remove(profile + QStringLiteral("/Linked"));
        QVERIFY(!r.complete);
        QCOMPARE(r.problem, BrowserProblem::Link);
        QVERIFY(QFileInfo(profile + QStringLiteral("/Linked")).isSymLink());
        r = BrowserFiles::removeIn(viaLink, {QStringLiteral("letter.txt")});
        QVERIFY(!r.complete);
        QCOMPARE(r.problem, BrowserProblem::Link);
        QCOMPARE(contents(home + QStringLiteral("/docs/letter.txt")), QByteArray(7000, 'L'));
        // Inside the profile the link goes as a link, the cache with its files.
        r = BrowserFiles::removeIn(profile, {QStringLiteral("Linked"), QStringLiteral("Cache")});
        QVERIFY(r.complete);
        QCOMPARE(r.files, qint64(2));
        QVERIFY(!QFileInfo(profile + QStringLiteral("/Linked")).isSymLink());
        QVERIFY(!QFileInfo::exists(profile + QStringLiteral("/Cache")));
        QCOMPARE(contents(home + QStringLiteral("/docs/letter.txt")), QByteArray(7000, 'L'));
        // Names are names: nothing climbs out of the folder.
        for (const char *bad : {"../docs", "sub/x", ".", ".."}) {
            r = BrowserFiles::removeIn(profile, {QString::fromLatin1(bad)});
            QVERIFY2(!r.complete, bad);
        }
        QCOMPARE(contents(home + QStringLiteral("/docs/letter.txt")), QByteArray(7000, 'L'));
    }

    void theEngineStaysInTheFolderItWasGiven()
    {
        // The folder is opened, then swapped for a link to a look-alike: the
        // erase by name still works in the folder that was opened.
        const QString base = m_dir.filePath(QStringLiteral("swap"));
        writeFile(base + QStringLiteral("/cache/entry"), QByteArray(3000, 'e'));
        writeFile(base + QStringLiteral("/decoy/entry"), QByteArray(3000, 'd'));
        const int fd = ::open(QFile::encodeName(base + QStringLiteral("/cache")).constData(), O_RDONLY | O_DIRECTORY);
        QVERIFY(fd >= 0);
        QVERIFY(QFile::rename(base + QStringLiteral("/cache"), base + QStringLiteral("/moved")));
        QVERIFY(QFile::link(base + QStringLiteral("/decoy"), base + QStringLiteral("/cache")));
        erasure::EraseOptions options;
        options.runnerLog = false;
        const QList<erasure::EntryResult> results = erasure::eraseEntriesAt(
            fd, QFile::encodeName(base + QStringLiteral("/cache")), {QByteArray("entry"), QByteArray("../decoy")},
            options, CancelToken());
        ::close(fd);
        QCOMPARE(results.size(), 2);
        QCOMPARE(results[0].outcome, erasure::EntryOutcome::Erased);
        QVERIFY(results[1].outcome != erasure::EntryOutcome::Erased);
        QVERIFY(!QFileInfo::exists(base + QStringLiteral("/moved/entry")));
        QCOMPARE(contents(base + QStringLiteral("/decoy/entry")), QByteArray(3000, 'd'));

        const int again = ::open(QFile::encodeName(base).constData(), O_RDONLY | O_DIRECTORY);
        const erasure::TreeMeasure link = erasure::measureAt(again, "cache", "cache", CancelToken());
        const erasure::TreeMeasure decoy = erasure::measureAt(again, "decoy", "decoy", CancelToken());
        ::close(again);
        QVERIFY(link.exists && link.isLink);
        QCOMPARE(link.bytes, qint64(0));
        QVERIFY(decoy.isFolder);
        QCOMPARE(decoy.bytes, qint64(3000));
        QCOMPARE(decoy.error, 0);
    }

    void aHomeBehindALinkIsResolvedOnce()
    {
        // The user's own home may lie behind a link; only what is below it is
        // reached without following one.
        const QString real = m_dir.filePath(QStringLiteral("realhome"));
        QVERIFY(QDir().mkpath(real));
        const QString linked = m_dir.filePath(QStringLiteral("homelink"));
        QVERIFY(QFile::link(real, linked));
        const platform::BrowserPlaces places = platform::browserPlacesForThisUser(linked);
        QCOMPARE(places.home, QFileInfo(real).canonicalFilePath());
        QCOMPARE(places.configHome, places.home + QStringLiteral("/.config"));
        writeFile(real + QStringLiteral("/.config/x/History"), "h");
        QCOMPARE(BrowserFiles::bytesOf(places.configHome + QStringLiteral("/x/History")).bytes, qint64(1));
    }
};

DRAVONI_TEST_MAIN(TestBrowserFiles, QCoreApplication)
#include "tst_browser_files.moc"
