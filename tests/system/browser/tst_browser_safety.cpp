// The browser cleaner stays inside the profiles and says what it could not
// clean. Every home here lies on its own ext4 image on a loop device; the
// command line runs as the unprivileged user nobody, so that permissions
// count; the raw image is searched afterwards for what the cleaning left.
#include "LoopVolume.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>

#include "core/browser/BrowserCleaner.h"
#include "core/browser/BrowserScan.h"
#include "core/erasure/EraseEngine.h"
#include "platform/BrowserPlaces.h"

#include <csignal>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int Nobody = 65534;

// Copies of marker in the bytes of a file (an image of a whole volume),
// read in chunks that overlap by the marker's length.
qint64 copiesIn(const QString &file, const QByteArray &marker)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    qint64 found = 0;
    QByteArray carry;
    while (!f.atEnd()) {
        const QByteArray chunk = carry + f.read(8 << 20);
        qsizetype at = 0;
        while ((at = chunk.indexOf(marker, at)) >= 0) {
            ++found;
            at += marker.size();
        }
        // Too short to hold a whole copy, long enough to finish one that
        // the next chunk completes.
        carry = chunk.right(marker.size() - 1);
    }
    return found;
}

// The folders of a cleaning's own below root, with the bytes of the files in each.
QMap<QString, qint64> stagingFolders(const QString &root)
{
    QMap<QString, qint64> found;
    QDirIterator it(root, {QStringLiteral(".dravoni-cleaning-*")}, QDir::Dirs | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString folder = it.next();
        qint64 bytes = 0;
        QDirIterator files(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext())
            bytes += QFileInfo(files.next()).size();
        found.insert(folder, bytes);
    }
    return found;
}

QByteArray bytesOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), qint64(bytes.size()));
}

} // namespace

class TestBrowserSafety : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestSupport::LoopVolume> m_volume;
    QString m_home;                                   // nobody's home on the image
    QString m_firefoxKey = QStringLiteral("Firefox"); // the Firefox of this machine that owns ~/.mozilla
    QString ff(const QString &category) const { return m_firefoxKey + QStringLiteral(":abc.default/") + category; }
    QString ffOnly(const QString &category) const { return m_firefoxKey + QLatin1Char('/') + category; }

    QString chrome() const { return m_home + QStringLiteral("/.config/google-chrome/Default"); }
    QString chromeCache() const { return m_home + QStringLiteral("/.cache/google-chrome/Default"); }
    QString m_lastListing; // the last listing dravoni-cli printed
    QString firefoxProfile() const { return m_home + QStringLiteral("/.mozilla/firefox/abc.default"); }

    // dravoni-cli browsers as nobody; its exit status, its table as
    // "KEY/Category" -> size text, and its standard error.
    int cli(const QStringList &args, const QString &home, QMap<QString, QString> *sizes = nullptr,
            QByteArray *err = nullptr)
    {
        QProcess p;
        QStringList command{QStringLiteral("--reuid=65534"),
                            QStringLiteral("--regid=65534"),
                            QStringLiteral("--clear-groups"),
                            QStringLiteral("env"),
                            QStringLiteral("-i"),
                            QStringLiteral("PATH=/usr/bin:/bin"),
                            QStringLiteral("HOME=") + home,
                            QStringLiteral("USER=nobody"),
                            QStringLiteral("LANG=C.UTF-8"),
                            TestSupport::binary(QStringLiteral("dravoni-cli")),
                            QStringLiteral("browsers")};
        command += args;
        command += QStringList{QStringLiteral("--home"), home};
        p.start(QStringLiteral("setpriv"), command);
        if (!p.waitForFinished(120000)) {
            p.kill();
            p.waitForFinished();
            return -1;
        }
        if (err)
            *err = p.readAllStandardError();
        m_lastListing = QString::fromUtf8(p.readAllStandardOutput());
        if (sizes) {
            sizes->clear();
            QString browser;
            static const QRegularExpression b(QStringLiteral("^browser=[^\t]*\tkey=([^\t]*)\tprofile=([^\t]*)"));
            static const QRegularExpression c(QStringLiteral("^\tcategory=([^\t]*)\tlabel=[^\t]*\tsize=([^\t]*)\t"));
            for (const QString &line : m_lastListing.split(QLatin1Char('\n'))) {
                if (const auto m = b.match(line); m.hasMatch()) {
                    browser = m.captured(1) + QLatin1Char(':') + m.captured(2);
                    if (m.captured(2) == QLatin1String("abc.default"))
                        m_firefoxKey = m.captured(1);
                } else if (const auto m2 = c.match(line); m2.hasMatch())
                    sizes->insert(browser + QLatin1Char('/') + m2.captured(1), m2.captured(2));
            }
        }
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }

    // Runs sqlite3 on a database as nobody, so that its files stay nobody's.
    QString sql(const QString &db, const QString &script)
    {
        QByteArray out;
        const int rc = TestSupport::runAsNobody({QStringLiteral("sqlite3"), QStringLiteral("-batch"), db, script},
                                                &out);
        if (rc != 0)
            qWarning("sqlite3 %s: %s", qPrintable(db), out.constData());
        return QString::fromUtf8(out).trimmed();
    }

    void chownToNobody(const QString &path)
    {
        QCOMPARE(
            QProcess::execute(QStringLiteral("chown"), {QStringLiteral("-hR"), QStringLiteral("65534:65534"), path}),
            0);
    }

    void desktopEntries(const QString &home)
    {
        for (const auto &[id, name] : {std::pair{"google-chrome", "Google Chrome"}, std::pair{"firefox", "Firefox"}})
            writeFile(home + QStringLiteral("/.local/share/applications/%1.desktop").arg(QString::fromLatin1(id)),
                      QByteArray("[Desktop Entry]\nType=Application\nName=") + name + "\nExec=true\n");
    }

    // A Chromium-shaped History and Cookies (rollback journal, as Chromium
    // keeps them), a Top Sites beside them, and one Firefox profile.
    void makeProfiles(const QString &home, int rows)
    {
        const QString profile = home + QStringLiteral("/.config/google-chrome/Default");
        QVERIFY(QDir().mkpath(profile));
        chownToNobody(home);
        QString history = QStringLiteral(
            "create table meta(key longvarchar not null unique primary key, value longvarchar);"
            "insert into meta values('version', '70');"
            "create table urls(id integer primary key autoincrement, url longvarchar, title longvarchar,"
            " visit_count integer default 0 not null, typed_count integer default 0 not null,"
            " last_visit_time integer not null, hidden integer default 0 not null);"
            "create table visits(id integer primary key, url integer not null, visit_time integer not null,"
            " from_visit integer, transition integer default 0 not null);"
            "create table downloads(id integer primary key, target_path longvarchar not null);"
            "create table keyword_search_terms(keyword_id integer not null, url_id integer not null,"
            " term longvarchar not null, normalized_term longvarchar not null);"
            "begin;");
        for (int i = 0; i < rows; ++i)
            history += QStringLiteral(
                           "insert into urls(url, title, visit_count, last_visit_time) values("
                           "'https://dravoni-visit-marker-%1.example/page', 'dravoni-title-marker %1', 1, %1);"
                           "insert into visits(url, visit_time) values(last_insert_rowid(), %1);")
                           .arg(i);
        history += QStringLiteral("commit;");
        sql(profile + QStringLiteral("/History"), history);
        QString cookies = QStringLiteral(
            "create table meta(key longvarchar not null unique primary key, value longvarchar);"
            "create table cookies(creation_utc integer not null, host_key text not null,"
            " name text not null, value text not null, path text not null);"
            "begin;");
        for (int i = 0; i < rows; ++i)
            cookies += QStringLiteral(
                           "insert into cookies values(%1, '.dravoni-cookie-marker-%1.example', 'id', 'v', '/');")
                           .arg(i);
        cookies += QStringLiteral("commit;");
        sql(profile + QStringLiteral("/Cookies"), cookies);
        sql(profile + QStringLiteral("/Top Sites"),
            QStringLiteral("create table meta(key longvarchar not null unique primary key, value longvarchar);"
                           "create table top_sites(url longvarchar primary key, url_rank integer, title text);"
                           "insert into top_sites values('https://dravoni-top-marker.example/', 0, 'top');"));
        const QString ff = home + QStringLiteral("/.mozilla/firefox");
        writeFile(ff + QStringLiteral("/profiles.ini"),
                  "[Profile0]\nName=default\nIsRelative=1\nPath=abc.default\nDefault=1\n");
        writeFile(ff + QStringLiteral("/abc.default/sessionstore.jsonlz4"), "session");
        desktopEntries(home);
        chownToNobody(home);
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (!TestSupport::isRoot())
            QSKIP("needs root for loop devices and to run the command line as nobody");
        for (const char *tool : {"sqlite3", "setpriv", "python3", "mkfs.ext4", "losetup"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                QSKIP("needs sqlite3, python3, setpriv, mkfs.ext4 and losetup (dravoni.sh installs them)");
        }
        // nobody must reach the homes through the folders above them.
        for (QDir d(TestSupport::homeDir()); !d.isRoot(); d.cdUp())
            QFile::setPermissions(d.path(), QFile::permissions(d.path()) | QFileDevice::ExeOther);
        m_volume = std::make_unique<TestSupport::LoopVolume>(QStringLiteral("ext4"), 96ll << 20);
        QVERIFY(m_volume->ready());
        QFile::setPermissions(m_volume->mountPoint(),
                              QFile::permissions(m_volume->mountPoint()) | QFileDevice::ExeOther);
        m_home = m_volume->mountPoint() + QStringLiteral("/home");
        makeProfiles(m_home, 40);
        QVERIFY(!QTest::currentTestFailed());
    }

    void cleanupTestCase() { m_volume.reset(); }

    void aLinkedCacheFolderIsReportedAndItsTargetKept()
    {
        // Firefox's cache folder is a link to the user's documents; inside the
        // profile a cache entry is a link to another folder of documents.
        const QString docs = m_home + QStringLiteral("/Documents");
        const QString photos = m_home + QStringLiteral("/Photos");
        writeFile(docs + QStringLiteral("/letter.txt"), QByteArray(20000, 'L'));
        writeFile(docs + QStringLiteral("/sub/notes.txt"), "notes");
        writeFile(photos + QStringLiteral("/cat.jpg"), QByteArray(9000, 'C'));
        const QString cacheFolder = m_home + QStringLiteral("/.cache/mozilla/firefox/abc.default");
        QVERIFY(QDir().mkpath(QFileInfo(cacheFolder).path()));
        QVERIFY(QFile::link(docs, cacheFolder));
        QVERIFY(QFile::link(photos, firefoxProfile() + QStringLiteral("/startupCache")));
        writeFile(firefoxProfile() + QStringLiteral("/cache2/entries/A1"), QByteArray(3000, 'c'));
        chownToNobody(m_home);
        const QByteArray letter = bytesOf(docs + QStringLiteral("/letter.txt"));

        QMap<QString, QString> sizes;
        QCOMPARE(cli({}, m_home, &sizes), 0);
        QCOMPARE(sizes.value(ff(QStringLiteral("Caches"))), QStringLiteral("符号链接，未跟随"));

        QByteArray err;
        const int rc = cli({QStringLiteral("clean"), QStringLiteral("--yes"), QStringLiteral("--only"),
                            ffOnly(QStringLiteral("Caches"))},
                           m_home, &sizes, &err);
        QCOMPARE(rc, 1);
        QVERIFY2(err.contains("仍有残留（符号链接，未跟随）"), err.constData());
        QCOMPARE(sizes.value(ff(QStringLiteral("Caches"))), QStringLiteral("仍有残留（符号链接，未跟随）"));
        // The link at the cache place stays, and so does everything it leads to.
        QVERIFY(QFileInfo(cacheFolder).isSymLink());
        QCOMPARE(bytesOf(docs + QStringLiteral("/letter.txt")), letter);
        QCOMPARE(bytesOf(docs + QStringLiteral("/sub/notes.txt")), QByteArray("notes"));
        // Inside the profile a link is removed as a link; its target stays.
        QVERIFY(!QFileInfo(firefoxProfile() + QStringLiteral("/startupCache")).isSymLink());
        QVERIFY(!QFileInfo::exists(firefoxProfile() + QStringLiteral("/startupCache")));
        QCOMPARE(bytesOf(photos + QStringLiteral("/cat.jpg")), QByteArray(9000, 'C'));
        QVERIFY(!QFileInfo::exists(firefoxProfile() + QStringLiteral("/cache2")));
        QVERIFY(QFile::remove(cacheFolder));
    }

    void aRootOwnedCacheFolderIsReportedNotCleaned()
    {
        // What running the browser once with sudo leaves behind.
        const QString cache = m_home + QStringLiteral("/.cache/google-chrome/Default/Cache");
        writeFile(cache + QStringLiteral("/Cache_Data/data_1"), QByteArray(8192, 'd'));
        chownToNobody(m_home);
        QCOMPARE(QProcess::execute(QStringLiteral("chown"), {QStringLiteral("-R"), QStringLiteral("0:0"), cache}), 0);
        QByteArray err;
        QMap<QString, QString> sizes;
        const int rc = cli({QStringLiteral("clean"), QStringLiteral("--yes"), QStringLiteral("--only"),
                            QStringLiteral("Google Chrome/Caches")},
                           m_home, &sizes, &err);
        QCOMPARE(rc, 1);
        QVERIFY2(err.contains("仍有残留（无法读取）"), err.constData());
        QVERIFY(sizes.value(QStringLiteral("Google Chrome:Default/Caches"))
                    .startsWith(QStringLiteral("仍有残留（无法读取）")));
        QCOMPARE(bytesOf(cache + QStringLiteral("/Cache_Data/data_1")), QByteArray(8192, 'd'));
        QCOMPARE(QProcess::execute(QStringLiteral("rm"), {QStringLiteral("-rf"), cache}), 0);
    }

    // Everything a cleaning erases is gathered in one folder per file system
    // and erased there; what cannot be erased must be back at its place
    // afterwards, where measuring again finds it, and what lies on another
    // file system must never be moved with its folder.
    void whatCannotBeErasedStaysAtItsPlace_data()
    {
        QTest::addColumn<bool>("mountInside");
        QTest::addColumn<QString>("reason");
        QTest::newRow("a file not ours") << false << QStringLiteral("仍有残留（无法读取）");
        QTest::newRow("a mount point") << true << QStringLiteral("仍有残留（在另一个文件系统上，未进入）");
    }
    void whatCannotBeErasedStaysAtItsPlace()
    {
        QFETCH(bool, mountInside);
        QFETCH(QString, reason);
        const QString cacheRoot = m_home + QStringLiteral("/.cache/google-chrome/Default");
        const QString kept = cacheRoot + QStringLiteral("/Code Cache/js/kept");
        const QString mine = cacheRoot + QStringLiteral("/Code Cache/js/mine");
        const QString other = cacheRoot + QStringLiteral("/Cache/Cache_Data/f_000001");
        writeFile(mine, QByteArray(4096, 'm'));
        writeFile(other, QByteArray(4096, 'o'));
        // What a cleaning that the machine stopped halfway left goes this time.
        writeFile(cacheRoot + QStringLiteral("/.dravoni-cleaning-0/0/f_000002"), QByteArray(4096, 'l'));
        const QString mnt = QFileInfo(kept).path() + QStringLiteral("/mnt");
        if (mountInside) {
            QVERIFY(QDir().mkpath(mnt));
            QCOMPARE(QProcess::execute(QStringLiteral("mount"),
                                       {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("tmpfs"), mnt}),
                     0);
            writeFile(mnt + QStringLiteral("/kept"), QByteArray(4096, 'k'));
            chownToNobody(m_home);
        } else {
            writeFile(kept, QByteArray(4096, 'k'));
            chownToNobody(m_home);
            QCOMPARE(QProcess::execute(QStringLiteral("chown"), {QStringLiteral("0:0"), kept}), 0);
        }
        const QString keptNow = mountInside ? mnt + QStringLiteral("/kept") : kept;
        QByteArray err;
        QMap<QString, QString> sizes;
        const int rc = cli({QStringLiteral("clean"), QStringLiteral("--yes"), QStringLiteral("--only"),
                            QStringLiteral("Google Chrome/Caches")},
                           m_home, &sizes, &err);
        const bool stillMounted = mountInside
                                  && QProcess::execute(QStringLiteral("mountpoint"), {QStringLiteral("-q"), mnt}) == 0;
        const QByteArray keptBytes = bytesOf(keptNow);
        if (mountInside)
            QProcess::execute(QStringLiteral("umount"), {mnt});
        QCOMPARE(rc, 1);
        QVERIFY2(err.contains(reason.toUtf8()), err.constData());
        QCOMPARE(stillMounted, mountInside);
        QCOMPARE(keptBytes, QByteArray(4096, 'k'));
        QVERIFY(!QFileInfo::exists(mine));
        QVERIFY(!QFileInfo::exists(other));
        // No folder of a cleaning's own is left anywhere in the home.
        QDirIterator it(m_home, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext())
            QVERIFY2(!it.next().contains(QLatin1String(".dravoni-cleaning-")), qPrintable(it.filePath()));
        QCOMPARE(QProcess::execute(QStringLiteral("rm"), {QStringLiteral("-rf"), cacheRoot}), 0);
    }

    // A folder of the user's own mounted inside a profile, from the same file
    // system or from another: listed and reported as on another file system,
    // never entered, nothing on it changed; the rest of the category goes.
    void aMountInsideAProfileIsLeftAsItIs_data()
    {
        QTest::addColumn<bool>("otherFileSystem");
        // Inside the profile, where the folder is mounted; empty: over the profile folder.
        QTest::addColumn<QString>("place");
        QTest::addColumn<QString>("category"); // the category that names the place
        QTest::newRow("same file system, site data") << false << QStringLiteral("File System") << "Site Data";
        QTest::newRow("another file system, site data") << true << QStringLiteral("File System") << "Site Data";
        QTest::newRow("same file system, a folder holding a database")
            << false << QStringLiteral("Network") << "Cookies";
        QTest::newRow("another file system, a folder holding a database")
            << true << QStringLiteral("Network") << "Cookies";
        // Mounted over the profile folder inside the browser's profiles
        // folder: all of it is on another file system.
        QTest::newRow("over the profile folder itself") << false << QString() << "Site Data";
    }
    void aMountInsideAProfileIsLeftAsItIs()
    {
        QFETCH(bool, otherFileSystem);
        QFETCH(QString, place);
        QFETCH(QString, category);
        std::unique_ptr<TestSupport::LoopVolume> other;
        QString photos = m_home + QStringLiteral("/Documents/photos");
        if (otherFileSystem) {
            other = std::make_unique<TestSupport::LoopVolume>(QStringLiteral("ext4"), 16ll << 20,
                                                              QStringLiteral("photos"));
            QVERIFY(other->ready());
            photos = other->mountPoint() + QStringLiteral("/photos");
        }
        // The user's photos, and a database of the user's own that happens to
        // be where the browser keeps its cookies.
        QMap<QString, QByteArray> kept;
        for (int i = 0; i < 3; ++i) {
            QByteArray bytes = "dravoni-photo-marker-" + QByteArray::number(i) + ' ';
            while (bytes.size() < 40000)
                bytes += QByteArray::number(qHash(bytes.size() + i), 16);
            kept.insert(photos + QStringLiteral("/photo%1.jpg").arg(i), bytes);
        }
        kept.insert(photos + QStringLiteral("/album/cover.jpg"), QByteArray(5000, 'A'));
        for (auto it = kept.cbegin(); it != kept.cend(); ++it)
            writeFile(it.key(), it.value());
        // What the category holds beside the mount, which must go.
        writeFile(chrome() + QStringLiteral("/Local Storage/leveldb/000003.log"), "dravoni-beside-marker");
        const QString mountPoint = place.isEmpty() ? chrome() : chrome() + QLatin1Char('/') + place;
        QVERIFY(QDir().mkpath(mountPoint));
        chownToNobody(m_home);
        if (other)
            chownToNobody(other->mountPoint());
        sql(photos + QStringLiteral("/Cookies"),
            QStringLiteral(
                "create table cookies(creation_utc integer, host_key text, name text, value text,"
                " path text); insert into cookies values(1, '.dravoni-photo-marker.example', 'n', 'v', '/');"));
        kept.insert(photos + QStringLiteral("/Cookies"), bytesOf(photos + QStringLiteral("/Cookies")));
        QCOMPARE(QProcess::execute(QStringLiteral("mount"), {QStringLiteral("--bind"), photos, mountPoint}), 0);
        struct Unmount {
            QString at;
            ~Unmount()
            {
                if (QProcess::execute(QStringLiteral("mountpoint"), {QStringLiteral("-q"), at}) == 0)
                    QProcess::execute(QStringLiteral("umount"), {at});
            }
        } unmount{mountPoint};
        const QString key = QStringLiteral("Google Chrome:Default/") + category;
        const QString reason = QStringLiteral("在另一个文件系统上，未进入");

        QMap<QString, QString> sizes;
        QCOMPARE(cli({}, m_home, &sizes), 0);
        QCOMPARE(sizes.value(key), reason);
        QByteArray err;
        const int rc = cli({QStringLiteral("clean"), QStringLiteral("--yes"), QStringLiteral("--only"),
                            QStringLiteral("Google Chrome/") + category, QStringLiteral("--only"),
                            QStringLiteral("Google Chrome/Site Data")},
                           m_home, &sizes, &err);
        const bool stillMounted = QProcess::execute(QStringLiteral("mountpoint"), {QStringLiteral("-q"), mountPoint})
                                  == 0;
        QCOMPARE(rc, 1);
        QVERIFY(stillMounted);
        QVERIFY2(err.contains((QStringLiteral("仍有残留（") + reason + QStringLiteral("）")).toUtf8()),
                 err.constData());
        QCOMPARE(sizes.value(key), QStringLiteral("仍有残留（") + reason + QStringLiteral("）"));
        // Byte for byte, and no cleaning's folder was made on it.
        for (auto it = kept.cbegin(); it != kept.cend(); ++it)
            QVERIFY2(bytesOf(it.key()) == it.value(), qPrintable(it.key()));
        QCOMPARE(QDir(photos).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), kept.size());
        QCOMPARE(stagingFolders(m_home), (QMap<QString, qint64>{}));
        QCOMPARE(QProcess::execute(QStringLiteral("umount"), {mountPoint}), 0);
        if (place.isEmpty()) {
            // What lay under the mount was out of reach, and is still there.
            QCOMPARE(bytesOf(chrome() + QStringLiteral("/Local Storage/leveldb/000003.log")),
                     QByteArray("dravoni-beside-marker"));
            QVERIFY(QDir(chrome() + QStringLiteral("/Local Storage")).removeRecursively());
            QVERIFY(QDir(m_home + QStringLiteral("/Documents")).removeRecursively());
            return;
        }
        // Nothing of what went beside it is left on the volume's raw blocks.
        QVERIFY(!QFileInfo::exists(chrome() + QStringLiteral("/Local Storage")));
        QVERIFY(m_volume->unmount());
        const qint64 beside = copiesIn(m_volume->image(), "dravoni-beside-marker");
        QVERIFY(m_volume->mount());
        QCOMPARE(beside, qint64(0));
        QVERIFY(QDir(mountPoint).removeRecursively());
        if (!otherFileSystem)
            QVERIFY(QDir(m_home + QStringLiteral("/Documents")).removeRecursively());
    }

    // A cleaning killed halfway leaves what it gathered in its own folders,
    // inside the profile it came from. The listing says so with the size; a
    // cleaning of another browser leaves it alone; the next cleaning of any
    // category of any profile of that browser finishes it, down to the raw
    // blocks.
    void anInterruptedCleaningIsFinishedByItsBrowser()
    {
        QByteArray chromeData;
        while (chromeData.size() < 300000)
            chromeData += "dravoni-killed-marker-chrome ";
        writeFile(chrome() + QStringLiteral("/Local Storage/leveldb/000005.log"), chromeData);
        writeFile(chrome() + QStringLiteral("/IndexedDB/http_a.example_0.indexeddb.leveldb/000003.log"), chromeData);
        writeFile(chromeCache() + QStringLiteral("/Cache/Cache_Data/f_000001"), chromeData);
        // A second profile of the same browser, not in the killed cleaning.
        const QString second = m_home + QStringLiteral("/.config/google-chrome/Profile 1");
        writeFile(second + QStringLiteral("/Local Storage/leveldb/000003.log"), "dravoni-second-profile-marker");
        const QByteArray ffData(20000, 'F');
        writeFile(firefoxProfile() + QStringLiteral("/storage/default/http+++b.example/ls/data.sqlite"), ffData);
        chownToNobody(m_home);
        const auto dropSecond = qScopeGuard([second] { QDir(second).removeRecursively(); });
        const platform::BrowserPlaces places = platform::browserPlacesForThisUser(m_home);

        // Killed at the first write of the erase, once everything is gathered.
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            if (::setgroups(0, nullptr) != 0 || ::setresgid(Nobody, Nobody, Nobody) != 0
                || ::setresuid(Nobody, Nobody, Nobody) != 0)
                ::_exit(2);
            // Its files only, of its first profile: the databases the later
            // tests count stay as they are.
            BrowserTree tree = BrowserScan::scan(places, CancelToken());
            for (auto &b : tree) {
                for (auto &c : b->categories) {
                    if (b->key != QLatin1String("Google Chrome") || b->profileId != QLatin1String("Default")
                        || (c->category != BrowserCategory::SiteData && c->category != BrowserCategory::Caches))
                        BrowserSelection::toggleCategory(*c);
                }
            }
            erasure::setBeforeWriteHook([](const QByteArray &) { ::raise(SIGKILL); });
            BrowserCleaner::clean(tree, CancelToken());
            ::_exit(3);
        }
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY2(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL, qPrintable(QString::number(status)));
        const QMap<QString, qint64> left = stagingFolders(m_home);
        QVERIFY(!left.isEmpty());
        for (auto it = left.cbegin(); it != left.cend(); ++it) {
            const QString at = QFileInfo(it.key()).path();
            QVERIFY2(at == chrome() || at == chromeCache(), qPrintable(it.key()));
        }
        QVERIFY(!QFileInfo::exists(chrome() + QStringLiteral("/Local Storage")));
        QCOMPARE(bytesOf(firefoxProfile() + QStringLiteral("/storage/default/http+++b.example/ls/data.sqlite")),
                 ffData);

        QMap<QString, QString> sizes;
        QCOMPARE(cli({}, m_home, &sizes), 0);
        const QString unfinished = QStringLiteral("Google Chrome:Default/Unfinished Cleaning");
        QVERIFY2(sizes.contains(unfinished), qPrintable(m_lastListing));
        QVERIFY(m_lastListing.contains(QStringLiteral("label=上次清理未完成\tsize=") + sizes.value(unfinished)));
        QVERIFY2(sizes.value(unfinished).endsWith(QStringLiteral(" KB")), qPrintable(sizes.value(unfinished)));
        QVERIFY(!sizes.contains(ff(QStringLiteral("Unfinished Cleaning"))));

        // Another browser cleaned: what the first one left stays as it is.
        QCOMPARE(cli({QStringLiteral("clean"), QStringLiteral("--yes"), QStringLiteral("--only"), m_firefoxKey}, m_home,
                     &sizes),
                 0);
        QCOMPARE(stagingFolders(m_home), left);
        QVERIFY(!QFileInfo::exists(firefoxProfile() + QStringLiteral("/storage/default/http+++b.example")));
        QVERIFY(sizes.contains(unfinished));

        // One category of the browser's other profile: everything the first
        // one's cleaning left goes with it.
        QCOMPARE(bytesOf(second + QStringLiteral("/Local Storage/leveldb/000003.log")),
                 QByteArray("dravoni-second-profile-marker"));
        const QString cookies = sql(chrome() + QStringLiteral("/Cookies"),
                                    QStringLiteral("select count(*) from cookies"));
        QByteArray err;
        QVERIFY2(cli({QStringLiteral("clean"), QStringLiteral("--yes"), QStringLiteral("--only"),
                      QStringLiteral("Google Chrome:Profile 1/Site Data")},
                     m_home, &sizes, &err)
                     == 0,
                 err.constData());
        QCOMPARE(stagingFolders(m_home), (QMap<QString, qint64>{}));
        QVERIFY(!sizes.contains(unfinished));
        QVERIFY(!QFileInfo::exists(second + QStringLiteral("/Local Storage")));
        // Nothing else of the first profile was taken on the way.
        QCOMPARE(sql(chrome() + QStringLiteral("/Cookies"), QStringLiteral("select count(*) from cookies")), cookies);
        QVERIFY(m_volume->unmount());
        const qint64 copies = copiesIn(m_volume->image(), "dravoni-killed-marker-chrome");
        QVERIFY(m_volume->mount());
        QCOMPARE(copies, qint64(0));
    }

    void anotherUsersProfileIsUnreadableNotEmpty()
    {
        // --home of another user, whose folders are 0700 and not ours.
        const QString other = m_volume->mountPoint() + QStringLiteral("/other");
        makeProfiles(other, 3);
        QVERIFY(!QTest::currentTestFailed());
        QCOMPARE(QProcess::execute(QStringLiteral("chown"),
                                   {QStringLiteral("-R"), QStringLiteral("1234:1234"),
                                    other + QStringLiteral("/.config"), other + QStringLiteral("/.mozilla")}),
                 0);
        for (const char *d : {"/.config", "/.mozilla"})
            QVERIFY(::chmod(QFile::encodeName(other + QString::fromLatin1(d)).constData(), 0700) == 0);
        QMap<QString, QString> sizes;
        QCOMPARE(cli({}, other, &sizes), 0);
        // Their profiles cannot even be listed: each root is one row that says so.
        QVERIFY(!sizes.isEmpty());
        for (const char *key : {"Google Chrome:/Browsing History", "Google Chrome:/Cookies", "Google Chrome:/Autofill",
                                "Google Chrome:/Caches"})
            QCOMPARE(sizes.value(QString::fromUtf8(key)), QStringLiteral("无法读取"));
        for (const char *category : {"Autofill", "Browsing History", "Cookies"})
            QCOMPARE(sizes.value(m_firefoxKey + QStringLiteral(":/") + QString::fromLatin1(category)),
                     QStringLiteral("无法读取"));
        QByteArray err;
        QCOMPARE(cli({QStringLiteral("clean"), QStringLiteral("--yes")}, other, &sizes, &err), 1);
        QVERIFY2(err.contains(" / 浏览记录: 仍有残留（无法读取）"), err.constData());
        QVERIFY2(err.contains(" / 自动填充表单数据: 仍有残留（无法读取）"), err.constData());
        // Every row is still there.
        QProcess root;
        root.start(QStringLiteral("sqlite3"), {other + QStringLiteral("/.config/google-chrome/Default/History"),
                                               QStringLiteral("select count(*) from urls")});
        QVERIFY(root.waitForFinished());
        QCOMPARE(root.readAllStandardOutput().trimmed(), QByteArray("3"));
        QCOMPARE(QProcess::execute(QStringLiteral("rm"), {QStringLiteral("-rf"), other}), 0);
    }

    void aLockedCompanionDatabaseIsReportedInUse()
    {
        const QString topSites = chrome() + QStringLiteral("/Top Sites");
        // Another process holds Top Sites' write lock for as long as the test wants.
        QProcess holder;
        QByteArray why;
        QVERIFY2(TestSupport::holdDatabaseLock(holder, topSites, QStringLiteral("begin exclusive"), &why),
                 why.constData());
        QByteArray err;
        QMap<QString, QString> sizes;
        const int rc = cli({QStringLiteral("clean"), QStringLiteral("--yes"), QStringLiteral("--only"),
                            QStringLiteral("Google Chrome/Browsing History")},
                           m_home, &sizes, &err);
        holder.closeWriteChannel();
        QVERIFY(holder.waitForFinished(10000));
        QCOMPARE(rc, 1);
        // History itself was cleaned; what its companion keeps is not said to be gone.
        QVERIFY2(err.contains(" / 浏览记录: 仍有残留（正在被使用）"), err.constData());
        QCOMPARE(sizes.value(QStringLiteral("Google Chrome:Default/Browsing History")),
                 QStringLiteral("仍有残留（正在被使用）"));
        QCOMPARE(sql(chrome() + QStringLiteral("/History"), QStringLiteral("select count(*) from urls")),
                 QStringLiteral("0"));
        QCOMPARE(sql(topSites, QStringLiteral("select count(*) from top_sites")), QStringLiteral("1"));
        // Free of the lock, it is cleaned like the rest.
        QCOMPARE(cli({QStringLiteral("clean"), QStringLiteral("--yes"), QStringLiteral("--only"),
                      QStringLiteral("Google Chrome/Browsing History")},
                     m_home, &sizes),
                 0);
        QCOMPARE(sql(topSites, QStringLiteral("select count(*) from top_sites")), QStringLiteral("0"));
    }

    void aFailedStatementIsReported()
    {
        // A statement the database refuses: the rows stay and the run says so.
        const QString cookies = chrome() + QStringLiteral("/Cookies");
        sql(cookies,
            QStringLiteral("insert into cookies values(1, '.kept.example', 'k', 'v', '/');"
                           "create trigger keep before delete on cookies begin select raise(abort, 'kept'); end;"));
        QByteArray err;
        QMap<QString, QString> sizes;
        const int rc = cli({QStringLiteral("clean"), QStringLiteral("--yes"), QStringLiteral("--only"),
                            QStringLiteral("Google Chrome/Cookies")},
                           m_home, &sizes, &err);
        QCOMPARE(rc, 1);
        const QString count = sql(cookies, QStringLiteral("select count(distinct ltrim(host_key, '.')) from cookies"));
        QVERIFY(count.toInt() > 0);
        QCOMPARE(sizes.value(QStringLiteral("Google Chrome:Default/Cookies")),
                 QStringLiteral("仍有残留（清理失败）：%1 个网站").arg(count));
        QVERIFY2(err.contains(" / Cookies: 仍有残留（清理失败）"), err.constData());
        sql(cookies, QStringLiteral("drop trigger keep;"));
    }

    void cleaningAddsNoCopiesToTheRawImage()
    {
        // Afresh, on an image of its own, with enough rows that a copy of the
        // pages would be seen.
        m_volume.reset();
        m_volume = std::make_unique<TestSupport::LoopVolume>(QStringLiteral("ext4"), 96ll << 20);
        QVERIFY(m_volume->ready());
        QFile::setPermissions(m_volume->mountPoint(),
                              QFile::permissions(m_volume->mountPoint()) | QFileDevice::ExeOther);
        m_home = m_volume->mountPoint() + QStringLiteral("/home");
        makeProfiles(m_home, 400);
        QVERIFY(!QTest::currentTestFailed());
        // Firefox's places in a write-ahead log, as Firefox keeps it.
        const QString places = firefoxProfile() + QStringLiteral("/places.sqlite");
        QString script = QStringLiteral(
            "pragma journal_mode = wal;"
            "create table moz_origins(id integer primary key, prefix text, host text);"
            "create table moz_places(id integer primary key, url text, title text, visit_count integer,"
            " last_visit_date integer, origin_id integer);"
            "create table moz_historyvisits(id integer primary key, place_id integer, visit_date integer, visit_type "
            "integer);"
            "create table moz_bookmarks(id integer primary key, type integer, fk integer, parent integer, title text);"
            "create table moz_keywords(id integer primary key, keyword text, place_id integer);"
            "create table moz_annos(id integer primary key, place_id integer, content text);"
            "insert into moz_places(url, title) values('https://kept.example/', 'Kept');"
            "insert into moz_bookmarks(type, fk, parent, title) values(1, 1, 0, 'Kept');"
            "begin;");
        for (int i = 0; i < 400; ++i)
            script += QStringLiteral("insert into moz_places(url, title, visit_count) values("
                                     "'https://dravoni-ffvisit-marker-%1.example/', 'ff', 1);"
                                     "insert into moz_historyvisits(place_id, visit_date, visit_type)"
                                     " values(last_insert_rowid(), %1, 1);")
                          .arg(i);
        script += QStringLiteral("commit;");
        sql(places, script);
        QCOMPARE(sql(places, QStringLiteral("pragma journal_mode")), QStringLiteral("wal"));
        // Live copies now, to tell them from those SQLite itself already left
        // in free blocks when the log was checkpointed and deleted.
        const QByteArray ffVisit("dravoni-ffvisit-marker-");
        qint64 ffLive = 0;
        for (const char *f : {"", "-wal"}) {
            const QByteArray bytes = bytesOf(places + QString::fromLatin1(f));
            for (qsizetype at = 0; (at = bytes.indexOf(ffVisit, at)) >= 0; at += ffVisit.size())
                ++ffLive;
        }
        QVERIFY(ffLive >= 400);
        const QByteArray visit("dravoni-visit-marker-");
        const QByteArray title("dravoni-title-marker");
        const QByteArray cookie("dravoni-cookie-marker-");
        QVERIFY(m_volume->unmount());
        const qint64 visitsBefore = copiesIn(m_volume->image(), visit);
        const qint64 cookiesBefore = copiesIn(m_volume->image(), cookie);
        const qint64 ffBefore = copiesIn(m_volume->image(), ffVisit);
        QVERIFY(m_volume->mount());
        QVERIFY2(visitsBefore >= 400 && cookiesBefore >= 400,
                 qPrintable(QStringLiteral("%1 %2").arg(visitsBefore).arg(cookiesBefore)));

        QByteArray err;
        QMap<QString, QString> sizes;
        QCOMPARE(cli({}, m_home, &sizes), 0);
        const QString listed = sizes.value(QStringLiteral("Google Chrome:Default/Browsing History"));
        QCOMPARE(listed, QStringLiteral("400 次访问"));
        const int rc = cli({QStringLiteral("clean"), QStringLiteral("--yes"), QStringLiteral("--only"),
                            QStringLiteral("Google Chrome/Browsing History"), QStringLiteral("--only"),
                            QStringLiteral("Google Chrome/Cookies"), QStringLiteral("--only"),
                            ffOnly(QStringLiteral("Browsing History"))},
                           m_home, &sizes, &err);
        QVERIFY2(rc == 0, err.constData());
        QCOMPARE(sizes.value(ff(QStringLiteral("Browsing History"))), QStringLiteral("0 次访问"));
        // Firefox finds its places in WAL, with its bookmark.
        QCOMPARE(sql(places, QStringLiteral("pragma journal_mode")), QStringLiteral("wal"));
        QCOMPARE(sql(places, QStringLiteral("select url from moz_places")), QStringLiteral("https://kept.example/"));
        QCOMPARE(sizes.value(QStringLiteral("Google Chrome:Default/Browsing History")), QStringLiteral("0 次访问"));
        QCOMPARE(sizes.value(QStringLiteral("Google Chrome:Default/Cookies")), QStringLiteral("0 个网站"));
        // The browser finds its databases as it left them: rollback journals,
        // intact, with the tables it needs, and no journal left beside them.
        for (const char *db : {"/History", "/Cookies"}) {
            const QString path = chrome() + QString::fromLatin1(db);
            QCOMPARE(sql(path, QStringLiteral("pragma journal_mode")), QStringLiteral("delete"));
            QCOMPARE(sql(path, QStringLiteral("pragma integrity_check")), QStringLiteral("ok"));
            QVERIFY(!QFileInfo::exists(path + QStringLiteral("-journal")));
        }
        QCOMPARE(
            sql(chrome() + QStringLiteral("/History"), QStringLiteral("select value from meta where key = 'version'")),
            QStringLiteral("70"));

        QVERIFY(m_volume->unmount());
        const qint64 visitsAfter = copiesIn(m_volume->image(), visit);
        const qint64 titlesAfter = copiesIn(m_volume->image(), title);
        const qint64 cookiesAfter = copiesIn(m_volume->image(), cookie);
        const qint64 ffAfter = copiesIn(m_volume->image(), ffVisit);
        QVERIFY(m_volume->mount());
        // Everything that held them was cleaned: no copy may be left anywhere
        // on the volume, live or in free blocks.
        QCOMPARE(visitsAfter, qint64(0));
        QCOMPARE(titlesAfter, qint64(0));
        QCOMPARE(cookiesAfter, qint64(0));
        // What SQLite left in free blocks before the cleaning may stay (a
        // free-space wipe reaches it); the cleaning adds nothing to it, and
        // the live copies are gone.
        QVERIFY2(ffAfter <= ffBefore - ffLive,
                 qPrintable(QStringLiteral("before %1, live %2, after %3").arg(ffBefore).arg(ffLive).arg(ffAfter)));
    }

    void aPlainDeleteWouldLeaveCopies()
    {
        // The search above can see copies: an ordinary delete in the default
        // journal mode, as browsers and other cleaners do it, leaves the
        // original pages in the free blocks through its deleted journal.
        TestSupport::LoopVolume volume(QStringLiteral("ext4"), 32ll << 20, QStringLiteral("plain"));
        QVERIFY(volume.ready());
        const QString db = volume.mountPoint() + QStringLiteral("/History");
        QString script = QStringLiteral("create table urls(id integer primary key, url text); begin;");
        for (int i = 0; i < 400; ++i)
            script +=
                QStringLiteral("insert into urls(url) values('https://dravoni-plain-marker-%1.example/');").arg(i);
        script += QStringLiteral("commit;");
        QCOMPARE(QProcess::execute(QStringLiteral("sqlite3"), {db, script}), 0);
        QCOMPARE(QProcess::execute(QStringLiteral("sqlite3"),
                                   {db, QStringLiteral("pragma secure_delete = on; delete from urls;")}),
                 0);
        QCOMPARE(QProcess::execute(QStringLiteral("sqlite3"), {db, QStringLiteral("select count(*) from urls")}), 0);
        QVERIFY(volume.unmount());
        QVERIFY(copiesIn(volume.image(), "dravoni-plain-marker-") > 0);
    }
};

DRAVONI_TEST_MAIN(TestBrowserSafety, QCoreApplication)
#include "tst_browser_safety.moc"
