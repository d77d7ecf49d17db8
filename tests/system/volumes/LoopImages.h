#pragma once

// Small file-system images on loop devices for the volume system tests. Every
// device attached here is also written to $DRAVONI_LOOP_STATE, so that the
// test run's cleanup detaches it even when a test program dies.

#include "TestSupport.h"
#include "core/settings/Plist.h"
#include "platform/Disks.h"
#include "platform/MountTable.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QVariantMap>

#include <optional>

struct Run {
    int status = -1;
    QByteArray out;
    QByteArray err;
};

inline Run runTool(const QStringList &command, int timeoutMs = 120000)
{
    QProcess p;
    p.setProgram(command.first());
    p.setArguments(command.mid(1));
    p.start();
    Run r;
    if (!p.waitForStarted() || !p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        r.err = "did not run: " + command.join(QLatin1Char(' ')).toUtf8();
        return r;
    }
    r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

inline QString diskUtil()
{
    return TestSupport::binary(QStringLiteral("dravoni-diskutil"));
}

inline Run diskutil(const QStringList &args)
{
    return runTool(QStringList{diskUtil()} + args);
}

inline std::optional<QVariantMap> describe(const QString &what)
{
    const Run r = diskutil({QStringLiteral("info"), QStringLiteral("-plist"), what});
    if (r.status != 0) {
        qWarning("info %s: %s", qPrintable(what), r.err.constData());
        return std::nullopt;
    }
    const std::optional<QVariant> v = Plist::parse(r.out);
    if (!v || v->typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    return v->toMap();
}

// The description, or an empty map (and a warning) when there is none, so
// that a check on a field fails instead of reading through an empty optional.
inline QVariantMap described(const QString &what)
{
    const std::optional<QVariantMap> d = describe(what);
    if (!d)
        qWarning("no description of %s", qPrintable(what));
    return d.value_or(QVariantMap());
}

// Where the device is mounted, as the kernel says; empty when it is not.
inline QString mountPointOfDevice(const QString &device)
{
    for (const platform::MountEntry &e : platform::mountTable()) {
        if (e.source == device)
            return e.mountPoint;
    }
    return QString();
}

inline bool isMountedAt(const QString &mountPoint)
{
    for (const platform::MountEntry &e : platform::mountTable()) {
        if (e.mountPoint == mountPoint)
            return true;
    }
    return false;
}

class LoopImages
{
public:
    // Makes an image of sizeMb with the file system and label, attaches it and
    // waits until UDisks2 has probed it. Returns the device ("/dev/loop3") of
    // the volume: the disk itself, or its one partition when partitioned.
    QString attach(const QString &fsType, const QString &label, int sizeMb = 64, bool partitioned = false)
    {
        const QString image = m_dir.filePath(QStringLiteral("img%1.img").arg(m_count++));
        QFile f(image);
        if (!f.open(QIODevice::WriteOnly) || !f.resize(qint64(sizeMb) * 1024 * 1024))
            return QString();
        f.close();
        QString target = image;
        QString disk;
        if (partitioned) {
            QProcess sfdisk;
            sfdisk.start(QStringLiteral("sfdisk"), {QStringLiteral("-q"), image});
            sfdisk.waitForStarted();
            sfdisk.write("label: gpt\n,,L\n");
            sfdisk.closeWriteChannel();
            sfdisk.waitForFinished();
            disk = attachFile(image, true);
            target = disk + QStringLiteral("p1");
            // The kernel reads the table while it attaches the image, and its
            // partitions' nodes come with it. A kernel without the partition
            // parsers leaves the table unread, and partx adds the partition
            // from user space, as synchronously; but only once udev is done
            // with the new disk, whose probe makes the kernel read the table
            // again and drop what partx added. And the partition is
            // formatted only once udev watches it, so that it sees the new
            // file system.
            if (!QFile::exists(target)) {
                settleUdev();
                runTool({QStringLiteral("partx"), QStringLiteral("-a"), disk});
                settleUdev();
            }
            if (!QFile::exists(target))
                return QString();
        }
        if (!format(fsType, label, target))
            return QString();
        if (!partitioned)
            disk = attachFile(image, false);
        if (disk.isEmpty())
            return QString();
        const QString volume = partitioned ? target : disk;
        return probed(volume) ? volume : QString();
    }

    // Waits, on UDisks2's change signals, until it shows device holding the
    // file system that is on it now (its UUID as blkid reads it from the
    // device): a loop device used a moment ago may still be shown with the
    // last image's. udev and UDisks2 can take long on a loaded machine.
    static bool probed(const QString &device)
    {
        settleUdev();
        const QString uuid = QString::fromUtf8(runTool({QStringLiteral("blkid"), QStringLiteral("-p"),
                                                        QStringLiteral("-s"), QStringLiteral("UUID"),
                                                        QStringLiteral("-o"), QStringLiteral("value"), device})
                                                   .out)
                                 .trimmed();
        return platform::disks()
            .waitFor(
                [&](const platform::DiskSnapshot &s) {
                    const platform::BlockDevice *b = s.byDevice(device);
                    return b && b->hasFileSystem && b->uuid.compare(uuid, Qt::CaseInsensitive) == 0;
                },
                30000)
            .has_value();
    }

    // Attaches a byte-for-byte copy of the image behind dev: a second volume
    // with the same UUID and name, as a copied disk image has.
    QString attachCopyOf(const QString &dev)
    {
        QFile backing(QStringLiteral("/sys/block/%1/loop/backing_file").arg(QFileInfo(dev).fileName()));
        if (!backing.open(QIODevice::ReadOnly))
            return QString();
        const QString original = QString::fromLocal8Bit(backing.readAll().trimmed());
        const QString copy = m_dir.filePath(QStringLiteral("img%1.img").arg(m_count++));
        if (!QFile::copy(original, copy))
            return QString();
        const QString disk = attachFile(copy, false);
        return !disk.isEmpty() && probed(disk) ? disk : QString();
    }

    // Unmounts whatever is mounted from the devices and detaches them.
    void detachAll()
    {
        for (const QString &loop : std::as_const(m_loops)) {
            for (const platform::MountEntry &e : platform::mountTable()) {
                if (e.source == loop || e.source.startsWith(loop + QLatin1Char('p')))
                    runTool({QStringLiteral("umount"), QStringLiteral("-l"), e.mountPoint});
            }
            if (QFile::exists(QStringLiteral("/sys/block/%1/loop").arg(loop.mid(5))))
                runTool({QStringLiteral("losetup"), QStringLiteral("-d"), loop});
        }
        m_loops.clear();
    }

    QString lastDisk() const { return m_loops.value(m_loops.size() - 1); }

private:
    // Until udev has handled every event it was sent.
    static void settleUdev()
    {
        runTool({QStringLiteral("udevadm"), QStringLiteral("settle"), QStringLiteral("--timeout=30")});
    }

    static bool format(const QString &fsType, const QString &label, const QString &target)
    {
        QStringList cmd;
        if (fsType == QLatin1String("ext4") && label.isEmpty())
            cmd = {QStringLiteral("mkfs.ext4"), QStringLiteral("-q"), QStringLiteral("-F")};
        else if (fsType == QLatin1String("ext4"))
            cmd = {QStringLiteral("mkfs.ext4"), QStringLiteral("-q"), QStringLiteral("-F"), QStringLiteral("-L"),
                   label};
        else if (fsType == QLatin1String("ntfs"))
            cmd = {QStringLiteral("mkfs.ntfs"), QStringLiteral("-q"), QStringLiteral("-F"),
                   QStringLiteral("-f"),        QStringLiteral("-L"), label};
        else if (fsType == QLatin1String("vfat"))
            cmd = {QStringLiteral("mkfs.vfat"), QStringLiteral("-F"), QStringLiteral("32"), QStringLiteral("-n"),
                   label};
        else if (fsType == QLatin1String("exfat"))
            cmd = {QStringLiteral("mkfs.exfat"), QStringLiteral("-L"), label};
        else
            return false;
        return runTool(cmd << target).status == 0;
    }

    QString attachFile(const QString &image, bool partitioned)
    {
        QStringList cmd{QStringLiteral("losetup"), QStringLiteral("--find"), QStringLiteral("--show")};
        if (partitioned)
            cmd << QStringLiteral("--partscan");
        const Run r = runTool(cmd << image);
        const QString loop = QString::fromUtf8(r.out).trimmed();
        if (r.status != 0 || !loop.startsWith(QLatin1String("/dev/loop")))
            return QString();
        m_loops << loop;
        const QByteArray state = qgetenv("DRAVONI_LOOP_STATE");
        if (!state.isEmpty()) {
            QFile s(QString::fromLocal8Bit(state));
            if (s.open(QIODevice::Append))
                s.write(loop.toUtf8() + '\t' + image.toUtf8() + '\n');
        }
        return loop;
    }

    QTemporaryDir m_dir;
    QStringList m_loops;
    int m_count = 0;
};
