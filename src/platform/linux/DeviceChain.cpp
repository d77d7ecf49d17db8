/*
 * Works out which block devices lie under a mount, a path or a device node, and which lie on top
 * of a device, from what sysfs shows. ChainWalk goes down: it notes a device and its disk, then
 * passes through loop images and slave devices, filling one DeviceChain with the devices met and
 * the ends reached. collectFamily() goes up, through partitions and holders. Both stop at
 * kMaxDepth, and failed lookups give empty or shorter results instead of an error.
 */
#include "platform/Drives.h"

#include "platform/linux/SysfsBlocks.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace platform {

namespace {

// A loop device over an image on a loop device over an image... ends
// somewhere; a tree that does not is not followed forever.
constexpr int kMaxDepth = 8;

QString nameOf(const QString &folder)
{
    return QFileInfo(folder).fileName();
}

// The block device a mount lives on: its own device number for the usual
// file systems; for those that report an anonymous one (btrfs, FUSE), the
// device named as the mount's source.
bool blockDeviceOf(const MountEntry &m, unsigned *devMajor, unsigned *devMinor)
{
    // Major number 0 marks an anonymous device, which has no block device of its own number; the
    // mount's source is tried then.
    if (m.devMajor != 0) {
        *devMajor = m.devMajor;
        *devMinor = m.devMinor;
        return true;
    }
    struct stat st {
    };
    if (m.source.startsWith(QLatin1Char('/')) && ::stat(QFile::encodeName(m.source).constData(), &st) == 0
        && S_ISBLK(st.st_mode)) {
        *devMajor = major(st.st_rdev);
        *devMinor = minor(st.st_rdev);
        return true;
    }
    return false;
}

// One walk down from a device, writing into a chain the caller owns and must keep alive.
// fromNumber() is the recursive step; followLoop() and followSlaves() call back into it one level
// deeper.
class ChainWalk
{
public:
    explicit ChainWalk(DeviceChain &chain) : m_chain(chain) {}

    void fromMount(const MountEntry &m, int depth)
    {
        unsigned devMajor = 0, devMinor = 0;
        if (blockDeviceOf(m, &devMajor, &devMinor))
            fromNumber(devMajor, devMinor, depth);
    }

    void fromNumber(unsigned devMajor, unsigned devMinor, int depth)
    {
        if (depth > kMaxDepth)
            return;
        QString folder = sysfs::folderOfNumber(devMajor, devMinor);
        if (folder.isEmpty())
            return;
        note(folder);
        // A partition is noted along with its disk, and the walk goes on from the disk: sda1 gives
        // the devices sda1 and sda, with sda as the end.
        if (sysfs::isPartition(folder)) {
            folder = sysfs::diskFolder(folder);
            note(folder);
        }
        // A device counts as an end only when neither a backing image nor a slave leads further
        // down.
        if (followLoop(folder, depth) || followSlaves(folder, depth))
            return;
        // Two branches can meet on one disk, as with a RAID over sda1 and sda2; the disk is still
        // listed as an end once.
        if (!m_chain.ends.contains(nameOf(folder)))
            m_chain.ends.append(nameOf(folder));
    }

private:
    void note(const QString &folder)
    {
        const QString name = nameOf(folder);
        for (const Drive &d : std::as_const(m_chain.devices)) {
            if (d.name == name)
                return;
        }
        m_chain.devices.append(sysfs::driveAt(folder));
    }

    // The image file of a loop device sits on another volume, whose device
    // is where the bytes really go.
    bool followLoop(const QString &folder, int depth)
    {
        const QString backing = QString::fromLocal8Bit(sysfs::read(folder + QStringLiteral("/loop/backing_file")));
        if (backing.isEmpty())
            return false;
        const int fd = ::open(QFile::encodeName(backing).constData(), O_PATH | O_CLOEXEC);
        if (fd < 0)
            return false; // a deleted image: only the loop device itself can be asked
        MountEntry m;
        const bool found = mountOfOpenFile(fd, &m);
        ::close(fd);
        if (!found)
            return false;
        // Growth of the list tells whether the image led to a device. An image on tmpfs has no
        // block device below it and adds nothing, so the loop device itself becomes the end.
        const qsizetype before = m_chain.devices.size();
        fromMount(m, depth + 1);
        return m_chain.devices.size() > before;
    }

    // Device-mapper and RAID devices spread their data over the devices below.
    bool followSlaves(const QString &folder, int depth)
    {
        const QFileInfoList slaves =
            QDir(folder + QStringLiteral("/slaves")).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System);
        bool any = false;
        // Each slave is walked to its own end: md0 over sda1 and sdb1 gives md0, sda1, sda, sdb1,
        // sdb, with the ends sda and sdb.
        for (const QFileInfo &s : slaves) {
            unsigned slaveMajor = 0;
            unsigned slaveMinor = 0;
            if (sysfs::deviceNumber(s.absoluteFilePath(), &slaveMajor, &slaveMinor)) {
                fromNumber(slaveMajor, slaveMinor, depth + 1);
                any = true;
            }
        }
        return any;
    }

    DeviceChain &m_chain;
};

// Collects name and whatever is built on it, depth first. out is both the result and the record of
// names already visited, so a holder reached through two partitions is entered once. Starting from
// a partition does not bring in its disk or its sibling partitions.
void collectFamily(const QString &name, QStringList &out, int depth)
{
    if (name.isEmpty() || out.contains(name) || depth > kMaxDepth)
        return;
    // Added before the sysfs lookup, so a name without a folder there is still part of its own
    // family.
    out << name;
    const QString folder = sysfs::folderOfName(name);
    if (folder.isEmpty())
        return;
    const QDir dir(folder);
    // A disk's partitions are the folders in its own that say so.
    for (const QString &child : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (sysfs::isPartition(dir.filePath(child)))
            collectFamily(child, out, depth + 1);
    }
    for (const QString &holder : QDir(dir.filePath(QStringLiteral("holders")))
                                     .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System))
        collectFamily(holder, out, depth + 1);
}

} // namespace

QStringList DeviceChain::names() const
{
    QStringList out;
    for (const Drive &d : devices)
        out << d.name;
    return out;
}

DeviceChain deviceChainOfMount(const MountEntry &mount)
{
    DeviceChain chain;
    ChainWalk(chain).fromMount(mount, 0);
    return chain;
}

DeviceChain deviceChainOfPath(const QByteArray &path)
{
    // O_PATH needs no read permission on the file and does not wait on a FIFO. With O_NOFOLLOW a
    // symbolic link is opened itself, so the answer is for the volume holding the link, not its
    // target.
    const int fd = ::open(path.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return {};
    MountEntry mount;
    const bool found = mountOfOpenFile(fd, &mount);
    ::close(fd);
    return found ? deviceChainOfMount(mount) : DeviceChain{};
}

DeviceChain deviceChainOfNode(const QString &deviceNode)
{
    DeviceChain chain;
    struct stat st {
    };
    // st_rdev is the number of the device the node stands for; st_dev would be that of the file
    // system holding the node.
    if (::stat(QFile::encodeName(deviceNode).constData(), &st) == 0 && S_ISBLK(st.st_mode))
        ChainWalk(chain).fromNumber(major(st.st_rdev), minor(st.st_rdev), 0);
    return chain;
}

QString wholeDeviceNode(const QString &node)
{
    // Links such as those in /dev/disk/by-id are resolved first, since sysfs goes by kernel names.
    // A link to /dev/sda1 gives /dev/sda.
    const QString canonical = QFileInfo(node).canonicalFilePath();
    const QString folder = sysfs::folderOfNode(canonical);
    if (folder.isEmpty())
        return QString();
    if (!sysfs::isPartition(folder))
        return canonical;
    return QStringLiteral("/dev/") + nameOf(sysfs::diskFolder(folder));
}

DeviceFamily deviceFamily(const QString &kernelName)
{
    DeviceFamily family;
    collectFamily(kernelName, family.names, 0);
    for (const QString &name : std::as_const(family.names)) {
        // Leaves what is neither the starting device nor a partition. For sda with partition sda1
        // held by dm-0, names is sda, sda1, dm-0 and stacked is dm-0 alone.
        if (name != kernelName && !sysfs::isPartition(sysfs::folderOfName(name)))
            family.stacked << name;
    }
    return family;
}

QStringList loopDevicesOf(const QString &imagePath)
{
    QStringList out;
    const QStringList loops = QDir(sysfsRoot() + QStringLiteral("/class/block"))
                                  .entryList({QStringLiteral("loop*")}, QDir::AllEntries | QDir::System);
    for (const QString &loop : loops) {
        const QString backing = QString::fromLocal8Bit(
            sysfs::read(sysfs::folderOfName(loop) + QStringLiteral("/loop/backing_file")));
        // A plain text comparison with the path the kernel reports, so imagePath must be absolute
        // and free of symbolic links to match.
        if (!backing.isEmpty() && backing == imagePath)
            out << QStringLiteral("/dev/") + loop;
    }
    return out;
}

QStringList otherNamespaces(const QString &kernelName)
{
    // Matches whole namespaces such as nvme0n1, but not a partition such as nvme0n1p1, for which
    // the result is empty.
    static const QRegularExpression ns(QStringLiteral("^nvme\\d+n\\d+$"));
    if (!ns.match(kernelName).hasMatch())
        return {};
    QStringList out;
    const QString controller = sysfs::folderOfName(kernelName) + QStringLiteral("/device");
    for (const QString &e : QDir(controller).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (e != kernelName && ns.match(e).hasMatch())
            out << QStringLiteral("/dev/") + e;
    }
    return out;
}

QString blockName(unsigned devMajor, unsigned devMinor)
{
    return nameOf(sysfs::folderOfNumber(devMajor, devMinor));
}

QString blockName(const QString &node)
{
    return nameOf(sysfs::folderOfNode(node));
}

} // namespace platform
