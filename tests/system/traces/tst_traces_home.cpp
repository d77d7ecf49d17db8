// A desktop home on a real file system, laid out by the desktop's own tools
// (gdk-pixbuf-thumbnailer, GTK's recent manager, gio trash), then an erase
// through dravoni-cli: afterwards nothing of the erased files can be read
// from the raw device, and everything else is as it was, byte for byte.
#include "LoopVolume.h"
#include "TestSupport.h"

#include "core/traces/FileUri.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>

#include <fcntl.h>
#include <unistd.h>

using TestSupport::LoopVolume;

namespace {

QString script()
{
    return QStringLiteral(DRAVONI_SOURCE_DIR "/tests/system/traces/desktop_home.py");
}

QByteArray marker(const char *what)
{
    return QByteArray(what) + '-' + QByteArray::number(QRandomGenerator::global()->generate64(), 36);
}

bool put(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(content) == content.size();
}

// Every file under folder with its content, for a byte-for-byte comparison.
QMap<QString, QByteArray> snapshot(const QString &folder)
{
    QMap<QString, QByteArray> out;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString p = it.next();
        QFile f(p);
        out.insert(p, f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray());
    }
    return out;
}

} // namespace

class TestTracesHome : public QObject
{
    Q_OBJECT

    QProcessEnvironment m_env;
    QString m_home;

    // Runs a program in the desktop home's environment; its exit code.
    int run(const QString &program, const QStringList &args, QByteArray *output = nullptr,
            const QProcessEnvironment &env = {})
    {
        QProcess p;
        p.setProcessEnvironment(env.isEmpty() ? m_env : env);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(program, args);
        if (!p.waitForFinished(300000))
            return -1;
        if (output)
            *output = p.readAll();
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }
    int desktop(const QStringList &args, QByteArray *output = nullptr, const QProcessEnvironment &env = {})
    {
        return run(QStringLiteral("/usr/bin/python3"), QStringList{script()} + args, output, env);
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (!TestSupport::isRoot())
            QSKIP("loop devices need root");
        for (const char *tool : {"gdk-pixbuf-thumbnailer", "gio", "xvfb-run"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                QSKIP(qPrintable(QStringLiteral("%1 is not installed").arg(QString::fromLatin1(tool))));
        }
        if (TestSupport::runTool(QStringLiteral("/usr/bin/python3"),
                                 {QStringLiteral("-c"), QStringLiteral("import gi; gi.require_version('Gtk', '3.0')")})
            != 0)
            QSKIP("python3-gi with GTK 3 is not installed");
    }

    void anErasedFileLeavesNoCopyOnTheDevice()
    {
        LoopVolume homeVolume(QStringLiteral("ext4"), 64 << 20, QStringLiteral("tracehome"));
        LoopVolume disk(QStringLiteral("ext4"), 32 << 20, QStringLiteral("tracedisk"));
        QVERIFY(homeVolume.ready());
        QVERIFY(disk.ready());
        m_home = homeVolume.mountPoint() + QStringLiteral("/u");
        QVERIFY(QDir().mkpath(m_home + QStringLiteral("/Pictures")));
        QVERIFY(QDir().mkpath(m_home + QStringLiteral("/Docs")));
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.insert(QStringLiteral("HOME"), m_home);
        m_env.insert(QStringLiteral("XDG_CACHE_HOME"), m_home + QStringLiteral("/.cache"));
        m_env.insert(QStringLiteral("XDG_DATA_HOME"), m_home + QStringLiteral("/.local/share"));
        m_env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home + QStringLiteral("/.config"));
        m_env.remove(QStringLiteral("DISPLAY"));

        const QString photo = m_home + QStringLiteral("/Pictures/假期 photo;[1].png");
        const QString other = m_home + QStringLiteral("/Pictures/other.png");
        const QString doc = m_home + QStringLiteral("/Docs/报告 final [v2].txt");
        const QString onDisk = disk.mountPoint() + QStringLiteral("/notes; [x].txt");
        const QByteArray photoMarker = marker("PHOTO"), oldPhotoMarker = marker("OLDPHOTO"), docMarker = marker("DOC"),
                         diskMarker = marker("DISK"), oldDiskMarker = marker("OLDDISK"), otherMarker = marker("OTHER");

        // Older copies first, into the trash: the home's and the volume's own.
        QVERIFY(put(photo, "old " + oldPhotoMarker));
        QCOMPARE(run(QStringLiteral("gio"), {QStringLiteral("trash"), photo}), 0);
        QVERIFY(put(onDisk, "old " + oldDiskMarker));
        QByteArray out;
        QCOMPARE(run(QStringLiteral("gio"), {QStringLiteral("trash"), onDisk}, &out), 0);
        QVERIFY2(QFile::exists(disk.mountPoint() + QStringLiteral("/.Trash-0/info/notes; [x].txt.trashinfo")),
                 out.constData());

        QCOMPARE(desktop({QStringLiteral("picture"), photo, QString::fromLatin1(photoMarker)}), 0);
        QCOMPARE(desktop({QStringLiteral("picture"), other, QString::fromLatin1(otherMarker)}), 0);
        QVERIFY(put(doc, "document " + docMarker));
        QVERIFY(put(onDisk, "notes " + diskMarker));
        // Thumbnails of every size, under GLib's URI and under a looser one
        // that another program writes; a failed one for the document. They
        // are made elsewhere and copied in once: the thumbnailer's file and
        // the rewrite that adds its URI would otherwise leave a first
        // version in the free space, where no erase of one file reaches.
        const QString looser = QStringLiteral("file://") + m_home + QStringLiteral("/Pictures/假期%20photo;[1].png");
        QTemporaryDir thumbStaging(TestSupport::homeDir() + QStringLiteral("/thumbs-XXXXXX"));
        QProcessEnvironment thumbEnv = m_env;
        thumbEnv.insert(QStringLiteral("XDG_CACHE_HOME"), thumbStaging.path());
        QCOMPARE(desktop({QStringLiteral("thumbnail"), photo}, &out, thumbEnv), 0);
        QCOMPARE(desktop({QStringLiteral("thumbnail"), photo, looser}, &out, thumbEnv), 0);
        QCOMPARE(desktop({QStringLiteral("thumbnail"), other}, nullptr, thumbEnv), 0);
        QCOMPARE(desktop({QStringLiteral("fail-thumbnail"), doc}, nullptr, thumbEnv), 0);
        const QMap<QString, QByteArray> made = snapshot(thumbStaging.path());
        for (auto it = made.cbegin(); it != made.cend(); ++it)
            QVERIFY(put(m_home + QStringLiteral("/.cache") + it.key().mid(thumbStaging.path().size()), it.value()));
        QCOMPARE(desktop({QStringLiteral("kde-recent"), photo}), 0);
        QCOMPARE(desktop({QStringLiteral("kde-recent"), other}), 0);
        // GTK saves its list by writing a new file and renaming it over the
        // old one, so each save leaves the one before in the free space,
        // where no erase of one file reaches (that is the free-space wipe's
        // work). The list is made elsewhere and copied in once, so what the
        // raw scan sees is what the erase did.
        QTemporaryDir staging(TestSupport::homeDir() + QStringLiteral("/xbel-XXXXXX"));
        QProcessEnvironment stagingEnv = m_env;
        stagingEnv.insert(QStringLiteral("XDG_DATA_HOME"), staging.path());
        QCOMPARE(desktop({QStringLiteral("recent"), photo, doc, other, onDisk}, &out, stagingEnv), 0);
        const QString list = m_home + QStringLiteral("/.local/share/recently-used.xbel");
        QVERIFY(put(list, TestSupport::readWholeFile(staging.filePath(QStringLiteral("recently-used.xbel")))));
        QVERIFY(TestSupport::readWholeFile(list).contains(traces::fileUri(QFile::encodeName(photo))));

        const QString thumbs = m_home + QStringLiteral("/.cache/thumbnails");
        const QByteArray photoName = traces::thumbnailName(traces::fileUri(QFile::encodeName(photo)));
        const QByteArray looserName = traces::thumbnailName(looser.toUtf8());
        const QByteArray otherName = traces::thumbnailName(traces::fileUri(QFile::encodeName(other)));
        QMap<QString, QByteArray> otherThumbnails;
        QList<QByteArray> thumbnailProbes;
        for (const char *size : {"normal", "large", "x-large", "xx-large"}) {
            const QString folder = thumbs + QLatin1Char('/') + QLatin1String(size) + QLatin1Char('/');
            for (const QByteArray &name : {photoName, looserName}) {
                const QByteArray t = TestSupport::readWholeFile(folder + QString::fromLatin1(name));
                QVERIFY2(t.size() > 200, name.constData());
                thumbnailProbes << t.mid(t.size() / 2, 48);
            }
            otherThumbnails.insert(folder + QString::fromLatin1(otherName),
                                   TestSupport::readWholeFile(folder + QString::fromLatin1(otherName)));
        }
        const QMap<QString, QByteArray> otherKde = snapshot(m_home + QStringLiteral("/.local/share/RecentDocuments"));
        // What the erase has to reach: each piece of a thumbnail is on the
        // device only in the thumbnails that hold it.
        {
            const int volume = ::open(QFile::encodeName(homeVolume.mountPoint()).constData(), O_RDONLY | O_DIRECTORY);
            QVERIFY(volume >= 0);
            QCOMPARE(::syncfs(volume), 0);
            ::close(volume);
            const QByteArray before = TestSupport::readWholeFile(homeVolume.image());
            const QMap<QString, QByteArray> thumbnails = snapshot(thumbs);
            for (const QByteArray &probe : std::as_const(thumbnailProbes)) {
                const auto holding = std::count_if(thumbnails.cbegin(), thumbnails.cend(),
                                                   [&probe](const QByteArray &t) { return t.contains(probe); });
                QCOMPARE(before.count(probe), qsizetype(holding));
            }
        }

        QCOMPARE(run(TestSupport::binary(QStringLiteral("dravoni-cli")),
                     {QStringLiteral("erase"), QStringLiteral("--resources"), TestSupport::resourcesDir(),
                      QStringLiteral("--include-trash"), photo, doc, onDisk},
                     &out),
                 0);
        const QString said = QString::fromUtf8(out);
        QVERIFY2(said.contains(QStringLiteral("擦除成功 ") + photo), out.constData());
        QVERIFY2(said.contains(QStringLiteral("另擦除缩略图 8 个、最近使用记录 2 条、废纸篓中的旧副本 1 个")),
                 out.constData());
        QVERIFY2(said.contains(QStringLiteral("另擦除缩略图 1 个、最近使用记录 1 条")), out.constData());

        // Nothing names the erased files any more; the other entries stay.
        for (const QByteArray &name : {photoName, looserName}) {
            QDirIterator it(thumbs, {QString::fromLatin1(name)}, QDir::Files, QDirIterator::Subdirectories);
            QVERIFY2(!it.hasNext(), name.constData());
        }
        QVERIFY(QDir(thumbs + QStringLiteral("/fail/gnome-thumbnail-factory")).isEmpty());
        for (auto it = otherThumbnails.cbegin(); it != otherThumbnails.cend(); ++it)
            QCOMPARE(TestSupport::readWholeFile(it.key()), it.value());
        QCOMPARE(desktop({QStringLiteral("list-recent")}, &out), 0);
        QCOMPARE(out.trimmed(), traces::fileUri(QFile::encodeName(other)));
        QMap<QString, QByteArray> kdeLeft = snapshot(m_home + QStringLiteral("/.local/share/RecentDocuments"));
        QCOMPARE(kdeLeft.size(), 1);
        QCOMPARE(kdeLeft.first(), otherKde.value(kdeLeft.firstKey()));
        QVERIFY(QDir(m_home + QStringLiteral("/.local/share/Trash/files")).isEmpty());
        QVERIFY(QDir(disk.mountPoint() + QStringLiteral("/.Trash-0/files")).isEmpty());

        // The devices themselves: no marker of an erased file, old or new, no
        // URI of one, no piece of a thumbnail; the other file is still there.
        QVERIFY(homeVolume.unmount());
        QVERIFY(disk.unmount());
        const QByteArray homeImage = TestSupport::readWholeFile(homeVolume.image());
        const QByteArray diskImage = TestSupport::readWholeFile(disk.image());
        QVERIFY(homeImage.contains(otherMarker));
        QVERIFY(homeImage.contains(traces::fileUri(QFile::encodeName(other))));
        for (const QByteArray &m : {photoMarker, oldPhotoMarker, docMarker})
            QVERIFY2(!homeImage.contains(m), m.constData());
        for (const QByteArray &m : {diskMarker, oldDiskMarker})
            QVERIFY2(!diskImage.contains(m), m.constData());
        for (const QString &path : {photo, doc}) {
            const QByteArray escaped = traces::fileUri(QFile::encodeName(path)).mid(7);
            QVERIFY2(!homeImage.contains(escaped), escaped.constData());
        }
        QVERIFY(!homeImage.contains(looser.toUtf8()));
        QVERIFY(!diskImage.contains(traces::fileUri(QFile::encodeName(onDisk)).mid(7)));
        for (const QByteArray &probe : std::as_const(thumbnailProbes))
            QVERIFY(!homeImage.contains(probe));
    }

    // Without --include-trash the trash's copies are other files: they stay,
    // and the run says how many and where.
    void trashCopiesStayUnlessAskedFor()
    {
        LoopVolume homeVolume(QStringLiteral("ext4"), 16 << 20, QStringLiteral("tracekeep"));
        QVERIFY(homeVolume.ready());
        m_home = homeVolume.mountPoint() + QStringLiteral("/u");
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.insert(QStringLiteral("HOME"), m_home);
        m_env.insert(QStringLiteral("XDG_CACHE_HOME"), m_home + QStringLiteral("/.cache"));
        m_env.insert(QStringLiteral("XDG_DATA_HOME"), m_home + QStringLiteral("/.local/share"));
        const QString file = m_home + QStringLiteral("/a b.txt");
        QVERIFY(put(file, "old"));
        QCOMPARE(run(QStringLiteral("gio"), {QStringLiteral("trash"), file}), 0);
        QVERIFY(put(file, "new"));
        QByteArray out;
        QCOMPARE(run(TestSupport::binary(QStringLiteral("dravoni-cli")),
                     {QStringLiteral("erase"), QStringLiteral("--resources"), TestSupport::resourcesDir(), file}, &out),
                 0);
        QVERIFY2(QString::fromUtf8(out).contains(QStringLiteral("废纸篓中还留有 1 个旧副本（未选择擦除）：") + m_home
                                                 + QStringLiteral("/.local/share/Trash")),
                 out.constData());
        QCOMPARE(TestSupport::readWholeFile(m_home + QStringLiteral("/.local/share/Trash/files/a b.txt")),
                 QByteArray("old"));
    }
};

DRAVONI_TEST_MAIN(TestTracesHome, QCoreApplication)
#include "tst_traces_home.moc"
