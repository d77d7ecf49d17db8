#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QThread>

// Real file systems for the system tests: a loop device over an image file in
// the test's home, formatted and mounted, undone in the destructor also when
// a check fails half-way. Needs root.
namespace TestSupport {

// Runs a tool to its end (5 minutes at most); its exit code, -1 when it
// crashed or hung. out receives standard output and error together.
int runTool(const QString &program, const QStringList &args, QByteArray *out = nullptr);
QByteArray readWholeFile(const QString &path);

// name keeps two volumes of one type apart (image and mount folder names).
class LoopVolume
{
public:
    LoopVolume(const QString &fsType, qint64 bytes, const QString &name = QString()) : m_type(fsType)
    {
        const QString tag = name.isEmpty() ? fsType : name;
        m_image = homeDir() + QStringLiteral("/%1.img").arg(tag);
        // A named volume is mounted under the test home's "media", where the
        // volume listings look for the user's volumes.
        m_mount = name.isEmpty() ? homeDir() + QStringLiteral("/mnt-%1").arg(tag)
                                 : homeDir() + QStringLiteral("/media/") + name;
        QDir().mkpath(m_mount);
        QFile img(m_image);
        if (!img.open(QIODevice::WriteOnly) || !img.resize(bytes))
            return;
        img.close();
        QByteArray out;
        if (runTool(QStringLiteral("losetup"), {QStringLiteral("-f"), QStringLiteral("--show"), m_image}, &out) != 0) {
            qWarning("losetup %s: %s", qPrintable(m_image), out.constData());
            return;
        }
        m_loop = QString::fromLocal8Bit(out).trimmed();
        const int rc =
            fsType == QLatin1String("ntfs")
                ? runTool(QStringLiteral("mkfs.ntfs"), {QStringLiteral("-F"), QStringLiteral("-Q"), m_loop}, &out)
            : fsType == QLatin1String("btrfs")
                ? runTool(QStringLiteral("mkfs.btrfs"), {QStringLiteral("-q"), QStringLiteral("-f"), m_loop}, &out)
            : fsType == QLatin1String("xfs")
                ? runTool(QStringLiteral("mkfs.xfs"), {QStringLiteral("-q"), QStringLiteral("-f"), m_loop}, &out)
                : runTool(QStringLiteral("mkfs.ext4"), {QStringLiteral("-q"), QStringLiteral("-F"), m_loop}, &out);
        if (rc != 0)
            qWarning("mkfs %s on %s: %s", qPrintable(fsType), qPrintable(m_loop), out.constData());
        m_ready = rc == 0 && mount();
    }
    ~LoopVolume()
    {
        unmount();
        if (!m_loop.isEmpty())
            runTool(QStringLiteral("losetup"), {QStringLiteral("-d"), m_loop});
        QFile::remove(m_image);
    }
    bool ready() const { return m_ready; }
    QString mountPoint() const { return m_mount; }
    QString image() const { return m_image; }
    QString device() const { return m_loop; }
    static int exec(const QString &program, const QStringList &args, QByteArray *out = nullptr)
    {
        return runTool(program, args, out);
    }
    LoopVolume(const LoopVolume &) = delete;
    LoopVolume &operator=(const LoopVolume &) = delete;
    bool mount()
    {
        if (m_mounted)
            return true;
        const QStringList args = m_type == QLatin1String("ntfs")
                                     ? QStringList{QStringLiteral("-t"), QStringLiteral("ntfs-3g"), m_loop, m_mount}
                                     : QStringList{m_loop, m_mount};
        // The ntfs-3g daemon of the previous mount holds the device until it
        // has exited, a while after its unmount on a loaded machine; a new
        // one cannot open it before.
        if (!waitUntilReleased(m_loop, 60000)) {
            qWarning("%s is still held open", qPrintable(m_loop));
            return false;
        }
        QByteArray out;
        m_mounted = runTool(QStringLiteral("mount"), args, &out) == 0;
        if (!m_mounted)
            qWarning("mount %s: %s", qPrintable(m_loop), out.constData());
        return m_mounted;
    }
    bool unmount()
    {
        if (!m_mounted)
            return true;
        runTool(QStringLiteral("sync"), {});
        // FUSE releases a closed file asynchronously, so ntfs-3g can still be
        // busy with it for a moment after the last close.
        for (int attempt = 0; attempt < 20; ++attempt) {
            m_mounted = runTool(QStringLiteral("umount"), {m_mount}) != 0;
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

} // namespace TestSupport
