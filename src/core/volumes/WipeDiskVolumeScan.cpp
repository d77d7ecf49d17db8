#include "core/volumes/WipeDiskVolumeScan.h"

#include "platform/FileSystem.h"
#include "platform/MountTable.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QStorageInfo>

// One scan on a worker; its result is the list.
class WipeDiskVolumeScan::ScanJob : public JobOf<std::monostate, VolumeObjList>
{
public:
    ScanJob(Scan scan, QObject *parent) : JobOf(parent), m_scan(std::move(scan)) {}
    ~ScanJob() override { stopAndWait(); }

protected:
    JobOutcome work(const CancelToken &, VolumeObjList &result) override
    {
        result = m_scan();
        return JobOutcome::Completed;
    }

private:
    Scan m_scan;
};

WipeDiskVolumeScan::WipeDiskVolumeScan(Scan scan, QObject *parent)
    : QObject(parent)
    , m_scan(scan ? std::move(scan) : Scan(scanMountedVolumes))
{
}

WipeDiskVolumeScan::~WipeDiskVolumeScan()
{
    delete m_job.data(); // waits for a scan still going
}

bool WipeDiskVolumeScan::isScanning() const
{
    return m_job && m_job->isRunning();
}

void WipeDiskVolumeScan::getallVolumes()
{
    if (isScanning()) {
        m_again = true;
        return;
    }
    Q_EMIT scanStarted();
    startJob();
}

void WipeDiskVolumeScan::startJob()
{
    delete m_job.data();
    auto *job = new ScanJob(m_scan, this);
    m_job = job;
    job->onFinished([this](const VolumeObjList &volumes, JobOutcome) {
        if (std::exchange(m_again, false)) {
            // Deleting the finished job here is left to the next start.
            QMetaObject::invokeMethod(this, &WipeDiskVolumeScan::startJob, Qt::QueuedConnection);
            return;
        }
        Q_EMIT scanFinished(volumes);
    });
    job->start();
}

bool WipeDiskVolumeScan::isWipeableFileSystem(const QString &fsType)
{
    static const QStringList kNot = {
        QStringLiteral("squashfs"),   QStringLiteral("overlay"), QStringLiteral("iso9660"), QStringLiteral("udf"),
        QStringLiteral("erofs"),      QStringLiteral("cramfs"),  QStringLiteral("tmpfs"),   QStringLiteral("ramfs"),
        QStringLiteral("nfs"),        QStringLiteral("nfs4"),    QStringLiteral("cifs"),    QStringLiteral("smb3"),
        QStringLiteral("fuse.sshfs"),
    };
    // The list names what is refused, so a type it does not know passes. Case is ignored ("NFS4"
    // is refused as "nfs4"), and an empty type is refused too.
    return !fsType.isEmpty() && !kNot.contains(fsType.toLower());
}

VolumeObj WipeDiskVolumeScan::recordFromMount(const platform::MountEntry &e, bool home, VolumeObj::Listing listing)
{
    platform::BlockDevice b;
    b.device = e.source;
    b.name = QFileInfo(e.source).fileName();
    b.usage = QStringLiteral("filesystem");
    b.hasFileSystem = true;
    b.fsType = platform::fileSystemDescription(e.mountPoint);
    if (b.fsType.isEmpty())
        b.fsType = e.fsType;
    b.mountPoints = {e.mountPoint};
    b.readOnly = e.readOnly;
    const QStorageInfo storage(e.mountPoint);
    b.size = quint64(qMax<qint64>(0, storage.bytesTotal()));
    VolumeObj v = VolumeObj::fromDevice(platform::DiskSnapshot(), b, listing, e.mountPoint);
    v.isHomeVolume = home && !v.isSystemVolume;
    v.volumeName = VolumeObj::nameFor(QString(), v.isSystemVolume, v.isHomeVolume);
    v.BusProtocol.clear();
    return v;
}

VolumeObjList WipeDiskVolumeScan::mountedVolumesOf(const QList<platform::MountEntry> &table,
                                                   const std::optional<platform::DiskSnapshot> &snapshot)
{
    platform::MountEntry homeMount;
    const bool haveHome = platform::mountForPath(QDir::homePath(), &homeMount);
    const QStringList fstab = platform::fstabMountPoints();
    QStringList roots;
    for (const QString &r : platform::volumesRoots()) {
        const QString canonical = QFileInfo(r).canonicalFilePath();
        roots << QDir::cleanPath(r);
        if (!canonical.isEmpty())
            roots << canonical;
    }

    VolumeObjList list;
    // One row per file system: a device mounted at several places (a bind
    // mount, a second mount) is listed at its first place, the others in its details.
    QHash<quint64, VolumeObjPtr> rows;
    for (int i = 0; i < table.size(); ++i) {
        const platform::MountEntry &e = table[i];
        if (!e.source.startsWith(QLatin1String("/dev/")) || e.readOnly || !isWipeableFileSystem(e.fsType))
            continue;
        // A later mount on the same point hides this one.
        bool hidden = false;
        for (int j = i + 1; j < table.size() && !hidden; ++j)
            hidden = table[j].mountPoint == e.mountPoint;
        if (hidden)
            continue;
        const bool home = haveHome && e.mountPoint == homeMount.mountPoint;
        const bool place = e.mountPoint == QLatin1String("/") || home
                           || roots.contains(QDir::cleanPath(QFileInfo(e.mountPoint).path()))
                           || (fstab.contains(e.mountPoint) && platform::canWriteFolder(e.mountPoint));
        const quint64 dev = (quint64(e.devMajor) << 32) | e.devMinor;
        if (const VolumeObjPtr seen = rows.value(dev)) {
            if (!seen->otherMountPoints.contains(e.mountPoint))
                seen->otherMountPoints << e.mountPoint;
            seen->isSystemVolume = seen->isSystemVolume || e.mountPoint == QLatin1String("/");
            continue;
        }
        if (!place)
            continue;

        const platform::BlockDevice *b = snapshot ? snapshot->byDevice(e.source) : nullptr;
        if (!b && snapshot)
            b = snapshot->byNumber(e.devMajor, e.devMinor);
        VolumeObjPtr v;
        if (!b) {
            v = VolumeObjPtr::create(recordFromMount(e, home));
        } else {
            if (platform::DiskSnapshot::content(*b) == QLatin1String("EFI") || b->label == QLatin1String("EFI"))
                continue;
            v = VolumeObjPtr::create(VolumeObj::fromDevice(*snapshot, *b, VolumeObj::Listing::WipeDisk, e.mountPoint));
            // The service may know the device mounted elsewhere too, or not
            // from this mount namespace: the mount listed here is the one.
            v->otherMountPoints.clear();
            if (v->fileSystem.isEmpty())
                v->fileSystem = platform::fileSystemDescription(e.mountPoint);
        }
        rows.insert(dev, v);
        list << v;
    }
    return list;
}

VolumeObjList WipeDiskVolumeScan::scanMountedVolumes()
{
    return mountedVolumesOf(platform::mountTable(), platform::disks().snapshot());
}
