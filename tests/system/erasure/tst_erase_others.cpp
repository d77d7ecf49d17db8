// What other users and other names do to an erase, on loop-mounted ext4 and
// XFS: another user's program holding a file open for writing, a file that
// other hard links reach, and a desktop user's own locked folders. The
// permission cases run the engine as the unprivileged user 65534 (root
// ignores permissions); every case counts its markers in the raw image
// afterwards and compares the hashes of everything outside the choice.
#include "LoopVolume.h"
#include "TestSupport.h"

#include "core/erasure/EraseEngine.h"
#include "core/erasure/EraseTexts.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>

#include <fcntl.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

using erasure::EntryOutcome;
using TestSupport::LoopVolume;

namespace {

constexpr uid_t kNobody = 65534;
constexpr uid_t kOtherUser = 65533; // a user of the machine who is not the one erasing

QByteArray b(const QString &path)
{
    return QFile::encodeName(path);
}

QByteArray newMarker()
{
    QByteArray r(16, '\0');
    RAND_bytes(reinterpret_cast<unsigned char *>(r.data()), int(r.size()));
    return "dravoni-others-" + r.toHex() + "|";
}

// A file of 64 KiB made of a fresh marker, with its owner and mode.
QByteArray plant(const QString &path, uid_t owner, mode_t mode)
{
    const QByteArray marker = newMarker();
    const QByteArray body = marker.repeated(64 * 1024 / marker.size() + 1).left(64 * 1024);
    QDir().mkpath(QFileInfo(path).path());
    const int fd = ::open(b(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 || ::write(fd, body.constData(), size_t(body.size())) != ssize_t(body.size()))
        qFatal("cannot write %s", qPrintable(path));
    ::close(fd);
    if (::chown(b(path).constData(), owner, owner) != 0 || ::chmod(b(path).constData(), mode) != 0)
        qFatal("cannot hand %s over", qPrintable(path));
    return marker;
}

void ownFolder(const QString &path, uid_t owner, mode_t mode)
{
    QDir().mkpath(path);
    if (::chown(b(path).constData(), owner, owner) != 0 || ::chmod(b(path).constData(), mode) != 0)
        qFatal("cannot hand %s over", qPrintable(path));
}

mode_t modeOf(const QString &path)
{
    struct stat st;
    return ::lstat(b(path).constData(), &st) == 0 ? st.st_mode & 07777 : mode_t(-1);
}

// The SHA-256 of every file under root, by path, leaving out what lies under
// the chosen entries.
QMap<QString, QByteArray> hashesOutside(const QString &root, const QStringList &chosen)
{
    QMap<QString, QByteArray> out;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString p = it.next();
        const bool inChoice = std::any_of(chosen.cbegin(), chosen.cend(), [&p](const QString &c) {
            return p == c || p.startsWith(c + QLatin1Char('/'));
        });
        if (inChoice || p.endsWith(QLatin1String(".img")))
            continue;
        QFile f(p);
        out.insert(p, f.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256)
                                                  : QByteArray("unreadable"));
    }
    return out;
}

// A process as another user that holds path open for writing until killed.
void holdOpen(QProcess &holder, uid_t uid, const QString &path)
{
    holder.start(QStringLiteral("setpriv"),
                 {QStringLiteral("--reuid=%1").arg(uid), QStringLiteral("--regid=%1").arg(uid),
                  QStringLiteral("--clear-groups"), QStringLiteral("bash"), QStringLiteral("-c"),
                  QStringLiteral("exec 3<>\"$1\"; echo ready; exec sleep 120"), QStringLiteral("holder"), path});
    if (!holder.waitForReadyRead(30000) || !holder.readAll().contains("ready"))
        qFatal("the holder did not start");
}

// One entry as erase_engine_helper printed it.
struct Printed {
    int outcome = -1;
    int error = 0;
    QList<QPair<int, QByteArray>> problems;
    QList<QByteArray> names;
    QString reason;
};

// Runs the engine as nobody over the paths; one Printed per entry, by path.
QMap<QByteArray, Printed> eraseAsNobody(const QStringList &paths, bool allowUnconfirmed = false)
{
    QStringList command{TestSupport::binary(QStringLiteral("erase_engine_helper"))};
    if (allowUnconfirmed)
        command << QStringLiteral("--allow-unconfirmed-writers");
    command += paths;
    QByteArray out;
    if (TestSupport::runAsNobody(command, &out) != 0)
        qWarning("erase_engine_helper: %s", out.constData());
    QMap<QByteArray, Printed> results;
    Printed *current = nullptr;
    for (const QByteArray &line : out.split('\n')) {
        const QList<QByteArray> f = line.split(' ');
        if (line.startsWith("result ") && f.size() >= 4) {
            const QByteArray path = line.mid(f[0].size() + f[1].size() + f[2].size() + 3);
            current = &results[path];
            current->outcome = f[1].toInt();
            current->error = f[2].toInt();
        } else if (current && line.startsWith("problem ") && f.size() >= 4) {
            current->problems.append({f[1].toInt(), line.mid(f[0].size() + f[1].size() + f[2].size() + 3)});
        } else if (current && line.startsWith("name ")) {
            current->names.append(line.mid(5));
        } else if (current && line.startsWith("reason ")) {
            current->reason = QString::fromUtf8(line.mid(7));
        }
    }
    return results;
}

// The volume's raw bytes, read while it is unmounted.
QByteArray rawImage(LoopVolume &vol)
{
    if (!vol.unmount())
        return {};
    QByteArray raw = TestSupport::readWholeFile(vol.image());
    return vol.mount() ? raw : QByteArray();
}

} // namespace

class TestEraseOthers : public QObject
{
    Q_OBJECT

    std::unique_ptr<LoopVolume> m_vol;
    QString m_root;

    void volume()
    {
        QFETCH_GLOBAL(QString, fs);
        // mkfs.xfs makes nothing under 300 MiB.
        m_vol = std::make_unique<LoopVolume>(fs, fs == QLatin1String("xfs") ? 300LL << 20 : 64LL << 20,
                                             QStringLiteral("others-") + fs);
        QVERIFY2(m_vol->ready(), "could not make and mount the loop volume");
        m_root = m_vol->mountPoint();
        // The test's home (above the mount) lets nobody pass.
        QCOMPARE(::chmod(b(m_root).constData(), 0755), 0);
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (!TestSupport::isRoot())
            QSKIP("loop devices, mounts and other users need root");
    }

    void initTestCase_data()
    {
        QTest::addColumn<QString>("fs");
        QTest::newRow("ext4") << QStringLiteral("ext4");
        QTest::newRow("xfs") << QStringLiteral("xfs");
    }

    void cleanup() { m_vol.reset(); }

    // Another user's file, open for writing in a program of his: nothing can
    // tell whether it writes, so nothing is written and the result says so.
    // The erasing user's own program holding it is seen in /proc. Allowed
    // explicitly, the erase goes ahead and says what it could not rule out.
    void anotherUsersWriter()
    {
        volume();
        const QString shared = m_root + QStringLiteral("/shared");
        ownFolder(shared, 0, 0777);
        const QString held = shared + QStringLiteral("/held.db");
        const QByteArray marker = plant(held, kOtherUser, 0666);
        const QString bystander = shared + QStringLiteral("/bystander.txt");
        plant(bystander, kOtherUser, 0644);
        const auto outside = hashesOutside(m_root, {held});
        const QByteArray heldHash = hashesOutside(m_root, {}).value(held);
        QProcess theirs;
        holdOpen(theirs, kOtherUser, held);
        const auto release = [&theirs] {
            theirs.kill();
            theirs.waitForFinished();
        };
        auto stop = qScopeGuard(release);

        Printed r = eraseAsNobody({held}).value(b(held));
        QCOMPARE(r.outcome, int(EntryOutcome::WriterUnknown));
        QVERIFY2(r.reason.startsWith(QStringLiteral("无法确认没有其他程序正在写入此文件")), qPrintable(r.reason));
        QCOMPARE(hashesOutside(m_root, {}).value(held), heldHash);

        {
            QProcess mine;
            holdOpen(mine, kNobody, held);
            r = eraseAsNobody({held}, true).value(b(held));
            mine.kill();
            mine.waitForFinished();
            QCOMPARE(r.outcome, int(EntryOutcome::OpenForWriting));
            QCOMPARE(hashesOutside(m_root, {}).value(held), heldHash);
        }

        r = eraseAsNobody({held}, true).value(b(held));
        QCOMPARE(r.outcome, int(EntryOutcome::Erased));
        QVERIFY2(r.reason.contains(QStringLiteral("无法确认没有其他程序正在写入")), qPrintable(r.reason));
        QVERIFY(!QFileInfo::exists(held));
        // The volume is unmounted for the raw look only once no one holds a file of it.
        release();
        QCOMPARE(hashesOutside(m_root, {held}), outside);
        QCOMPARE(rawImage(*m_vol).count(marker), qsizetype(0));
    }

    // A chosen file whose inode has a name outside the choice loses only its
    // name, alone or inside a chosen folder, and the result says in Chinese
    // (escaped) where the content is still reached. Two names that are both
    // chosen are one content, erased.
    void otherNamesKeepTheirContent()
    {
        volume();
        const QString home = m_root + QStringLiteral("/home");
        const QString direct = home + QStringLiteral("/direct_link.txt");
        const QString outsideName = home + QStringLiteral("/keep/other\nname.txt");
        const QByteArray directMarker = plant(direct, 0, 0644);
        QDir().mkpath(QFileInfo(outsideName).path());
        QCOMPARE(::link(b(direct).constData(), b(outsideName).constData()), 0);
        const QString chosen = home + QStringLiteral("/chosen");
        const QByteArray innerMarker = plant(chosen + QStringLiteral("/inner"), 0, 0644);
        const QString innerAlias = home + QStringLiteral("/keep/deep/inner-alias");
        QDir().mkpath(QFileInfo(innerAlias).path());
        QCOMPARE(::link(b(chosen + QStringLiteral("/inner")).constData(), b(innerAlias).constData()), 0);
        const QByteArray plainMarker = plant(chosen + QStringLiteral("/plain"), 0, 0644);
        const QString both = home + QStringLiteral("/both");
        const QByteArray bothMarker = plant(both + QStringLiteral("/x"), 0, 0644);
        QCOMPARE(::link(b(both + QStringLiteral("/x")).constData(), b(both + QStringLiteral("/y")).constData()), 0);
        const auto outside = hashesOutside(m_root, {direct, chosen, both});
        QVERIFY(outside.contains(outsideName));

        const auto r = erasure::eraseEntries({b(direct), b(chosen), b(both)}, {}, CancelToken());
        QCOMPARE(r[0].outcome, EntryOutcome::OtherNamesKept);
        QCOMPARE(r[0].otherNames.paths, QList<QByteArray>{b(outsideName)});
        const QString reason = EraseTexts::entryReason(r[0]);
        QVERIFY2(reason.contains(QStringLiteral("内容仍可通过")), qPrintable(reason));
        QVERIFY2(reason.contains(QStringLiteral("keep/other\\nname.txt")), qPrintable(reason));
        QCOMPARE(r[1].outcome, EntryOutcome::OtherNamesKept);
        QCOMPARE(r[1].problems.size(), 1);
        QCOMPARE(r[1].problems[0].path, b(chosen + QStringLiteral("/inner")));
        QCOMPARE(r[1].problems[0].otherNames.paths, QList<QByteArray>{b(innerAlias)});
        QVERIFY(EraseTexts::entryReason(r[1]).contains(EraseTexts::displayPath(b(innerAlias))));
        QCOMPARE(r[2].outcome, EntryOutcome::Erased);
        for (const QString &gone : {direct, chosen, both})
            QVERIFY(!QFileInfo::exists(gone));
        QCOMPARE(hashesOutside(m_root, {}), outside);
        const QByteArray raw = rawImage(*m_vol);
        QVERIFY(raw.count(directMarker) > 0);
        QVERIFY(raw.count(innerMarker) > 0);
        QCOMPARE(raw.count(plainMarker), qsizetype(0));
        QCOMPARE(raw.count(bothMarker), qsizetype(0));
    }

    // A desktop user's own locked folders (0500, a module cache of 0555,
    // 0000) are opened up and erased; a chosen folder whose own folder does
    // not let it go is emptied and says so; a folder that stays gets its
    // mode back.
    void lockedFoldersOfTheUser()
    {
        volume();
        const QString home = m_root + QStringLiteral("/home");
        ownFolder(home, kNobody, 0755);
        QList<QByteArray> erased;
        const QString ro = home + QStringLiteral("/ro");
        erased << plant(ro + QStringLiteral("/sub/f"), kNobody, 0400);
        const QString cache = home + QStringLiteral("/cache");
        erased << plant(cache + QStringLiteral("/mod@v1/pkg/a.go"), kNobody, 0444);
        erased << plant(cache + QStringLiteral("/mod@v1/b.go"), kNobody, 0444);
        const QString sealed = home + QStringLiteral("/sealed");
        erased << plant(sealed + QStringLiteral("/s.txt"), kNobody, 0600);
        const QString parent = home + QStringLiteral("/p");
        const QString left = parent + QStringLiteral("/q");
        erased << plant(left + QStringLiteral("/x"), kNobody, 0600);
        const QString half = home + QStringLiteral("/half");
        erased << plant(half + QStringLiteral("/mine"), kNobody, 0600);
        const QByteArray rootsMarker = plant(half + QStringLiteral("/roots"), 0, 0644);
        for (const QString &d : {ro, ro + QStringLiteral("/sub"), half})
            ownFolder(d, kNobody, 0500);
        for (const QString &d : {cache, cache + QStringLiteral("/mod@v1"), cache + QStringLiteral("/mod@v1/pkg")})
            ownFolder(d, kNobody, 0555);
        ownFolder(sealed, kNobody, 0000);
        ownFolder(left, kNobody, 0755);
        ownFolder(parent, kNobody, 0500);
        const auto outside = hashesOutside(m_root, {ro, cache, sealed, left, half});

        const auto r = eraseAsNobody({ro, cache, sealed, left, half});
        for (const QString &p : {ro, cache, sealed}) {
            QCOMPARE(r.value(b(p)).outcome, int(EntryOutcome::Erased));
            QVERIFY(!QFileInfo::exists(p));
        }
        const Printed l = r.value(b(left));
        QCOMPARE(l.outcome, int(EntryOutcome::FolderLeft));
        QCOMPARE(l.error, EACCES);
        QVERIFY2(l.reason.startsWith(QStringLiteral("其中的内容已全部擦除")), qPrintable(l.reason));
        QVERIFY(QDir(left).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
        QCOMPARE(modeOf(left), mode_t(0755));
        QCOMPARE(modeOf(parent), mode_t(0500));
        const Printed h = r.value(b(half));
        QVERIFY(h.outcome != int(EntryOutcome::Erased));
        QCOMPARE(h.problems.size(), 1);
        QCOMPARE(h.problems.first().second, b(half + QStringLiteral("/roots")));
        QVERIFY(!QFileInfo::exists(half + QStringLiteral("/mine")));
        QCOMPARE(modeOf(half), mode_t(0500));
        QCOMPARE(hashesOutside(m_root, {ro, cache, sealed, left, half}), outside);
        const QByteArray raw = rawImage(*m_vol);
        for (const QByteArray &m : std::as_const(erased))
            QCOMPARE(raw.count(m), qsizetype(0));
        QVERIFY(raw.count(rootsMarker) > 0);
    }
};

DRAVONI_TEST_MAIN(TestEraseOthers, QCoreApplication)
#include "tst_erase_others.moc"
