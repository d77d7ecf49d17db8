// On real file systems: after a file is shredded and its volume unmounted, the
// raw image holds no copy of its content, and its neighbour is unchanged.
#include "TestSupport.h"

#include "core/erasure/EraserStandards.h"
#include "core/erasure/FileList.h"
#include "core/erasure/SecureErase.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <openssl/rand.h>

namespace {

int run(const QString &program, const QStringList &args, QByteArray *out = nullptr)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForFinished(300000)) {
        p.kill();
        p.waitForFinished();
        return -1;
    }
    if (out)
        *out = p.readAll();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray randomBytes(int n)
{
    QByteArray b(n, '\0');
    RAND_bytes(reinterpret_cast<unsigned char *>(b.data()), n);
    return b;
}

// A loop device over an image file, formatted and mounted; everything is
// undone in the destructor, also when a check fails half-way.
class LoopVolume
{
public:
    LoopVolume(const QString &fsType, qint64 bytes) : m_type(fsType)
    {
        m_image = TestSupport::homeDir() + QStringLiteral("/%1.img").arg(fsType);
        m_mount = TestSupport::homeDir() + QStringLiteral("/mnt-%1").arg(fsType);
        QDir().mkpath(m_mount);
        QFile img(m_image);
        if (!img.open(QIODevice::WriteOnly) || !img.resize(bytes))
            return;
        img.close();
        QByteArray out;
        if (run(QStringLiteral("losetup"), {QStringLiteral("-f"), QStringLiteral("--show"), m_image}, &out) != 0)
            return;
        m_loop = QString::fromLocal8Bit(out).trimmed();
        const int rc = fsType == QLatin1String("ntfs")
                           ? run(QStringLiteral("mkfs.ntfs"), {QStringLiteral("-F"), QStringLiteral("-Q"), m_loop})
                           : run(QStringLiteral("mkfs.ext4"), {QStringLiteral("-q"), QStringLiteral("-F"), m_loop});
        m_ready = rc == 0 && mount();
    }
    ~LoopVolume()
    {
        unmount();
        if (!m_loop.isEmpty())
            run(QStringLiteral("losetup"), {QStringLiteral("-d"), m_loop});
        QFile::remove(m_image);
    }
    bool ready() const { return m_ready; }
    QString mountPoint() const { return m_mount; }
    QString image() const { return m_image; }
    bool mount()
    {
        const QStringList args = m_type == QLatin1String("ntfs")
                                     ? QStringList{QStringLiteral("-t"), QStringLiteral("ntfs-3g"), m_loop, m_mount}
                                     : QStringList{m_loop, m_mount};
        // The ntfs-3g daemon of the previous mount may still hold the device
        // for a moment after its unmount.
        for (int attempt = 0; attempt < 20; ++attempt) {
            m_mounted = run(QStringLiteral("mount"), args) == 0;
            if (m_mounted)
                break;
            QThread::msleep(100);
        }
        return m_mounted;
    }
    bool unmount()
    {
        if (!m_mounted)
            return true;
        run(QStringLiteral("sync"), {});
        // FUSE releases a closed file asynchronously, so ntfs-3g can still be
        // busy with it for a moment after the last close.
        for (int attempt = 0; attempt < 20; ++attempt) {
            m_mounted = run(QStringLiteral("umount"), {m_mount}) != 0;
            if (!m_mounted)
                break;
            QThread::msleep(100);
        }
        return !m_mounted;
    }

private:
    QString m_type, m_image, m_mount, m_loop;
    bool m_ready = false;
    bool m_mounted = false;
};

struct Fixture {
    QString secret, sibling;
    QByteArray block, siblingBytes, name;
};

// A file of a repeated random 509-byte block (so every copy straddles block
// borders differently) that spans more than one 16 MiB chunk, and a sibling.
Fixture makeFixture(const QString &dir)
{
    Fixture fx;
    fx.block = randomBytes(509);
    fx.name = "dravoni-pattern-" + randomBytes(6).toHex() + ".bin";
    fx.secret = dir + QLatin1Char('/') + QString::fromLatin1(fx.name);
    fx.sibling = dir + QStringLiteral("/sibling.bin");
    QFile s(fx.secret);
    if (s.open(QIODevice::WriteOnly)) {
        const QByteArray chunk = fx.block.repeated(2000);
        while (s.size() < 17 * 1024 * 1024 + 123)
            s.write(chunk.left(int(std::min<qint64>(chunk.size(), 17 * 1024 * 1024 + 123 - s.size()))));
    }
    s.close();
    fx.siblingBytes = randomBytes(3 * 1024 * 1024 + 7);
    QFile sib(fx.sibling);
    if (sib.open(QIODevice::WriteOnly))
        sib.write(fx.siblingBytes);
    sib.close();
    run(QStringLiteral("sync"), {});
    return fx;
}

// How much of the pattern the raw image still holds: probes at three offsets
// of the block, each 48 bytes long.
qsizetype patternCopies(const QByteArray &image, const QByteArray &block)
{
    qsizetype n = 0;
    for (int off : {0, 200, 450})
        n += image.count(block.mid(off, 48));
    return n;
}

qsizetype nameCopies(const QByteArray &image, const QByteArray &name)
{
    QByteArray utf16;
    for (char c : name)
        utf16 += QByteArray(1, c) + QByteArray(1, '\0');
    return image.count(name) + image.count(utf16);
}

} // namespace

class TestEraseFileSystems : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        if (!TestSupport::isRoot())
            QSKIP("loop devices and mounts need root");
    }

    void init() { TestSupport::clearLog(); }

    // ext4 through dravoni-cli erase, the way a user erases a file.
    void ext4()
    {
        LoopVolume vol(QStringLiteral("ext4"), 96 * 1024 * 1024);
        QVERIFY2(vol.ready(), "could not make and mount an ext4 loop volume");
        const Fixture fx = makeFixture(vol.mountPoint());
        QVERIFY(vol.unmount());
        const QByteArray before = readAll(vol.image());
        QVERIFY2(patternCopies(before, fx.block) > 1000, "the fixture did not reach the image");
        // The probe for the name works: the name is there before the erase.
        QVERIFY(nameCopies(before, fx.name) > 0);
        QVERIFY(vol.mount());

        QByteArray out;
        const int rc = run(TestSupport::binary(QStringLiteral("dravoni-cli")),
                           {QStringLiteral("erase"), QStringLiteral("--standard"), QStringLiteral("3"),
                            QStringLiteral("--resources"), TestSupport::resourcesDir(), fx.secret},
                           &out);
        QVERIFY2(rc == 0, out.constData());
        QVERIFY(out.contains("擦除成功 " + QFile::encodeName(fx.secret)));
        QVERIFY(!QFileInfo::exists(fx.secret));
        QVERIFY(vol.unmount());

        const QByteArray image = readAll(vol.image());
        QCOMPARE(patternCopies(image, fx.block), qsizetype(0));
        qInfo("ext4: the original name was found %lld times before the erase and %lld times after it",
              (long long)nameCopies(before, fx.name), (long long)nameCopies(image, fx.name));

        QVERIFY(vol.mount());
        QCOMPARE(readAll(fx.sibling), fx.siblingBytes);
        QCOMPARE(QDir(vol.mountPoint()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("sibling.bin")});

        QByteArray history;
        QCOMPARE(run(TestSupport::binary(QStringLiteral("dravoni-cli")),
                     {QStringLiteral("history"), QStringLiteral("--resources"), TestSupport::resourcesDir()}, &history),
                 0);
        QVERIFY2(history.contains("擦除成功\t" + EraserStandards::name(3).toUtf8() + "\t" + QFile::encodeName(fx.secret)),
                 history.constData());
    }

    // NTFS through ntfs-3g: the File Eraser refuses the path; the shredder
    // itself (which the whole-volume wipe uses there) leaves no copy.
    void ntfs()
    {
        LoopVolume vol(QStringLiteral("ntfs"), 96 * 1024 * 1024);
        QVERIFY2(vol.ready(), "could not make and mount an NTFS loop volume through ntfs-3g");
        const Fixture fx = makeFixture(vol.mountPoint());
        QVERIFY(vol.unmount());
        const QByteArray before = readAll(vol.image());
        QVERIFY2(patternCopies(before, fx.block) > 1000, "the fixture did not reach the image");
        QVERIFY(nameCopies(before, fx.name) > 0);
        QVERIFY(vol.mount());

        QVERIFY(FileList::isOnNtfs(fx.secret));
        // A batch whose first path is on NTFS adds nothing; a later NTFS path
        // is refused alone.
        const QString local = TestSupport::homeDir() + QStringLiteral("/local.txt");
        QFile(local).open(QIODevice::WriteOnly);
        FileList list;
        FileList::AddResult added = list.addPaths({fx.secret, local}, FileList::Source::Drop);
        QVERIFY(added.ntfsRefused);
        QVERIFY(list.isEmpty());
        added = list.addPaths({local, fx.sibling}, FileList::Source::OpenPanel);
        QVERIFY(added.ntfsRefused);
        QCOMPARE(list.count(), 1);
        QCOMPARE(list.at(0).url, local);
        QByteArray out;
        const int rc = run(TestSupport::binary(QStringLiteral("dravoni-cli")),
                           {QStringLiteral("erase"), QStringLiteral("--resources"), TestSupport::resourcesDir(), fx.secret},
                           &out);
        QCOMPARE(rc, 1);
        QVERIFY2(out.contains("NTFS"), out.constData());
        QVERIFY(QFileInfo::exists(fx.secret));

        QVERIFY(securelyEraseFile(fx.secret, 2));
        QVERIFY(!QFileInfo::exists(fx.secret));
        QVERIFY(vol.unmount());
        const QByteArray image = readAll(vol.image());
        QCOMPARE(patternCopies(image, fx.block), qsizetype(0));
        qInfo("ntfs: the original name was found %lld times before the erase and %lld times after it",
              (long long)nameCopies(before, fx.name), (long long)nameCopies(image, fx.name));
        QVERIFY(vol.mount());
        QCOMPARE(readAll(fx.sibling), fx.siblingBytes);
    }
};

DRAVONI_TEST_MAIN(TestEraseFileSystems, QCoreApplication)
#include "tst_erase_fs.moc"
