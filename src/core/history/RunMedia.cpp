/*
 * Builds the report's list of media from the device chains that the platform layer returns. Paths
 * are reduced to their parent folders and then to distinct file systems, and each file system
 * gives one chain. A Describer walks a chain, folds a partition into the disk that follows it and
 * adds what the disk service knows. Where there are several chains, their results are merged
 * without repeats. The chains of paths have to be read while the parent folders still exist;
 * describing them afterwards needs only the chains, so it can run on another thread.
 */
#include "core/history/RunMedia.h"

#include <QSet>

#include <algorithm>
#include <optional>

#include <sys/stat.h>

namespace RunMedia {

namespace {

QString typeWord(platform::DriveKind kind)
{
    using platform::DriveKind;
    // With no default label, a compiler that checks enum switches can point out a new DriveKind
    // that has no word yet.
    switch (kind) {
    case DriveKind::SpinningDisk: return QStringLiteral("HDD");
    case DriveKind::SolidState: return QStringLiteral("SSD");
    case DriveKind::Nvme: return QStringLiteral("NVMe");
    case DriveKind::UsbFlash: return QStringLiteral("USB flash");
    case DriveKind::SdCard: return QStringLiteral("SD card");
    case DriveKind::Virtual: return QStringLiteral("virtual disk");
    case DriveKind::RamDisk: return QStringLiteral("RAM disk");
    case DriveKind::DeviceMapper: return QStringLiteral("device mapper");
    case DriveKind::Raid: return QStringLiteral("RAID");
    case DriveKind::Unknown: break;
    }
    return QStringLiteral("unknown");
}

QString interfaceWord(platform::DriveBus bus)
{
    using platform::DriveBus;
    switch (bus) {
    case DriveBus::Sata: return QStringLiteral("SATA");
    case DriveBus::Scsi: return QStringLiteral("SCSI");
    case DriveBus::Nvme: return QStringLiteral("NVMe");
    case DriveBus::Usb: return QStringLiteral("USB");
    case DriveBus::Mmc: return QStringLiteral("MMC");
    case DriveBus::FireWire: return QStringLiteral("FireWire");
    case DriveBus::Virtio: return QStringLiteral("virtio");
    case DriveBus::Loop: return QStringLiteral("loop");
    case DriveBus::Memory: return QStringLiteral("memory");
    case DriveBus::DeviceMapper: return QStringLiteral("device mapper");
    case DriveBus::Md: return QStringLiteral("md");
    case DriveBus::Unknown: break;
    }
    return QStringLiteral("unknown");
}

// Puts drives in the report's words. One look at the disk service, taken
// when the first disk is described, serves every disk of a run.
class Describer
{
public:
    QList<RunReport::Medium> operator()(const QList<platform::Drive> &devices)
    {
        QList<RunReport::Medium> out;
        // For a chain of partition sdb1 and then disk sdb, this holds sdb1 until sdb is reached,
        // giving one medium with node sdb1 and disk sdb.
        QString pendingNode;
        // Taken by value, since addServiceFacts fills in the drive and the caller's chain is
        // const.
        for (platform::Drive d : devices) {
            if (!d.exists)
                continue;
            // A partition's disk follows it in the chain; the partition is
            // the node that disk was written through.
            if (d.partition) {
                pendingNode = d.node;
                continue;
            }
            // Kept apart from m_snapshot so that an empty answer is remembered too, and the
            // service is not asked again for the next disk.
            if (!m_asked) {
                m_snapshot = platform::disks().snapshot();
                m_asked = true;
            }
            if (m_snapshot)
                platform::addServiceFacts(d, *m_snapshot);
            RunReport::Medium m;
            m.disk = d.node;
            m.node = pendingNode.isEmpty() ? m.disk : pendingNode;
            // Without this, a later disk in the same chain would be given this disk's partition as
            // its node.
            pendingNode.clear();
            m.type = typeWord(d.kind);
            m.vendor = d.vendor;
            m.model = d.model;
            m.serial = d.serial;
            m.size = d.size;
            m.interfaceName = interfaceWord(d.bus);
            m.backingFile = d.backingFile;
            out.append(m);
        }
        return out;
    }

private:
    std::optional<platform::DiskSnapshot> m_snapshot;
    bool m_asked = false;
};

void addOnce(QList<RunReport::Medium> &out, const QList<RunReport::Medium> &more)
{
    // Disk and node must both agree, so sdb written through sdb1 and through sdb2 stays as two
    // entries.
    for (const RunReport::Medium &m : more) {
        const bool seen = std::any_of(out.cbegin(), out.cend(), [&m](const RunReport::Medium &o) {
            return o.disk == m.disk && o.node == m.node;
        });
        if (!seen)
            out.append(m);
    }
}

// The folder that holds a path: the path itself may be a link, which the
// erase never follows, or gone by the time it is asked about.
QByteArray parentOf(const QByteArray &path)
{
    // "/a/b" gives "/a". "/a" has its slash at 0, and a name without a slash gives -1; both become
    // "/".
    const qsizetype slash = path.lastIndexOf('/');
    return slash <= 0 ? QByteArray("/") : path.left(slash);
}

} // namespace

QList<RunReport::Medium> ofChain(const QStringList &kernelNames)
{
    // The order of the names is kept, because the Describer expects a partition before its disk.
    QList<platform::Drive> devices;
    for (const QString &name : kernelNames)
        devices.append(platform::readDrive(name));
    return Describer()(devices);
}

QList<QList<platform::Drive>> drivesOfPaths(const QList<QByteArray> &paths)
{
    QList<QList<platform::Drive>> out;
    // Keyed by the file system's device number: three files under one mount and a fourth on
    // another give two chains.
    QSet<dev_t> seen;
    for (const QByteArray &path : paths) {
        struct stat st {
        };
        const QByteArray where = parentOf(path);
        // A path whose folder cannot be looked up adds nothing, and the remaining paths are still
        // read.
        if (::stat(where.constData(), &st) != 0 || seen.contains(st.st_dev))
            continue;
        seen.insert(st.st_dev);
        out.append(platform::deviceChainOfPath(where).devices);
    }
    return out;
}

namespace {

QList<RunReport::Medium> describe(const QList<QList<platform::Drive>> &chains)
{
    QList<RunReport::Medium> out;
    // One Describer for all chains, so they share a single snapshot of the disk service.
    Describer toMedia;
    for (const QList<platform::Drive> &chain : chains)
        addOnce(out, toMedia(chain));
    return out;
}

} // namespace

std::future<QList<RunReport::Medium>> describeLater(const QList<QList<platform::Drive>> &chains)
{
    // std::async copies the chains, so the caller's list may go away at once. A future from
    // std::launch::async waits in its destructor, so dropping the result early blocks until
    // describe returns.
    return std::async(std::launch::async, describe, chains);
}

QList<RunReport::Medium> ofPaths(const QList<QByteArray> &paths)
{
    return describe(drivesOfPaths(paths));
}

QList<RunReport::Medium> ofMountPoint(const QByteArray &mountPoint)
{
    // The mount point is asked about directly: its parent folder normally lies on a different file
    // system.
    return Describer()(platform::deviceChainOfPath(mountPoint).devices);
}

QList<RunReport::Medium> ofDevice(const QString &deviceNode)
{
    return Describer()(platform::deviceChainOfNode(deviceNode).devices);
}

} // namespace RunMedia
