#pragma once

// An image file on a loop device, formatted (ext4, or NTFS mounted through
// ntfs-3g) and mounted by hand, without UDisks2, for tests that look at the
// raw image afterwards. Everything is undone in the destructor, also when a
// check fails half-way.

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>

class LoopVolume
{
public:
    // name: the mount folder's name (under the test home's "media"); empty
    // gives "mnt-<fsType>" beside the image.
    LoopVolume(const QString &fsType, qint64 bytes, const QString &name = QString()) : m_type(fsType)
    {
        const QString base = name.isEmpty() ? fsType : name;
        m_image = TestSupport::homeDir() + QStringLiteral("/%1.img").arg(base);
        m_mount = name.isEmpty() ? TestSupport::homeDir() + QStringLiteral("/mnt-%1").arg(fsType)
                                 : TestSupport::homeDir() + QStringLiteral("/media/") + name;
        QDir().mkpath(m_mount);
        QFile img(m_image);
        if (!img.open(QIODevice::WriteOnly) || !img.resize(bytes))
            return;
        img.close();
        QByteArray out;
        if (exec(QStringLiteral("losetup"), {QStringLiteral("-f"), QStringLiteral("--show"), m_image}, &out) != 0)
            return;
        m_loop = QString::fromLocal8Bit(out).trimmed();
        const int rc = fsType == QLatin1String("ntfs")
                           ? exec(QStringLiteral("mkfs.ntfs"), {QStringLiteral("-F"), QStringLiteral("-Q"), m_loop})
                           : exec(QStringLiteral("mkfs.ext4"), {QStringLiteral("-q"), QStringLiteral("-F"), m_loop});
        m_ready = rc == 0 && mount();
    }
    ~LoopVolume()
    {
        unmount();
        if (!m_loop.isEmpty())
            exec(QStringLiteral("losetup"), {QStringLiteral("-d"), m_loop});
        QFile::remove(m_image);
    }
    LoopVolume(const LoopVolume &) = delete;
    LoopVolume &operator=(const LoopVolume &) = delete;

    bool ready() const { return m_ready; }
    QString mountPoint() const { return m_mount; }
    QString image() const { return m_image; }
    QString device() const { return m_loop; }
    bool mount()
    {
        if (m_mounted)
            return true;
        const QStringList args = m_type == QLatin1String("ntfs")
                                     ? QStringList{QStringLiteral("-t"), QStringLiteral("ntfs-3g"), m_loop, m_mount}
                                     : QStringList{m_loop, m_mount};
        // The ntfs-3g daemon of the previous mount may still hold the device
        // for a moment after its unmount.
        for (int attempt = 0; attempt < 20; ++attempt) {
            m_mounted = exec(QStringLiteral("mount"), args) == 0;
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
        exec(QStringLiteral("sync"), {});
        // FUSE releases a closed file asynchronously, so ntfs-3g can still be
        // busy with it for a moment after the last close.
        for (int attempt = 0; attempt < 20; ++attempt) {
            m_mounted = exec(QStringLiteral("umount"), {m_mount}) != 0;
            if (!m_mounted)
                break;
            QThread::msleep(100);
        }
        return !m_mounted;
    }

    // Runs a tool to its end: its exit status (-1 when it did not finish),
    // standard output and error merged into out.
    static int exec(const QString &program, const QStringList &args, QByteArray *out = nullptr)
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

private:
    QString m_type, m_image, m_mount, m_loop;
    bool m_ready = false;
    bool m_mounted = false;
};
