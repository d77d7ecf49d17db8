/*
 * Decides whether a device may be purged, and words the reason when it may not. checkDeviceNow
 * gathers the live mount table and swap list and hands them to checkDevice, which works only from
 * what it is given apart from the platform lookups. That compares every mount and swap area with
 * the device's family of kernel names and returns a SafetyCheck holding the first reason that
 * applies, in a fixed order. refusalText and refusalKey then turn the reason into a sentence for
 * the user or a stable key.
 */
#include "core/purge/PurgeSafety.h"

#include "platform/Drives.h"

#include <QFile>

namespace purge {
namespace {

// The kernel name of the device a mount's file system lives on.
QString kernelNameOfMount(const platform::MountEntry &m)
{
    // Linux gives major number 0 to file systems without a block device number of their own, btrfs
    // among them. For those, and for a number that yields no name, the mount's source is looked up
    // instead.
    if (m.devMajor != 0) {
        const QString name = platform::blockName(m.devMajor, m.devMinor);
        if (!name.isEmpty())
            return name;
    }
    return platform::blockName(m.source);
}

// The added slash keeps whole path parts together: "/home/anna" is not under "/home/ann". The root
// needs its own case, since "/" plus a slash would be "//", which no normal path starts with.
bool under(const QString &path, const QString &mountPoint)
{
    return path == mountPoint || mountPoint == QLatin1String("/") || path.startsWith(mountPoint + QLatin1Char('/'));
}

} // namespace

SafetyCheck checkDevice(const platform::DeviceFacts &f, const QList<platform::MountEntry> &mounts,
                        const QByteArray &swaps, const QString &home)
{
    SafetyCheck c;
    if (!f.exists) {
        c.refusal = Refusal::NotFound;
        return c;
    }
    // An image file has no partitions or stacked devices, so only its loop devices count and the
    // later checks are skipped.
    if (f.regularFile) {
        // A container file that a loop device reads is in use.
        c.what = platform::loopDevicesOf(f.node);
        if (!c.what.isEmpty())
            c.refusal = Refusal::InUse;
        return c;
    }
    // A loop device whose image lies on this device reads from it too; its
    // image's file system is mounted from here, which the mount check finds.
    const platform::DeviceFamily family = platform::deviceFamily(f.kernelName);
    // Every mount point of the family is gathered before anything is decided, so a refusal names
    // all of them and not just the one that settled it.
    QStringList mounted;
    bool system = false, homeDisk = false;
    for (const platform::MountEntry &m : mounts) {
        const QString name = kernelNameOfMount(m);
        if (name.isEmpty() || !family.names.contains(name))
            continue;
        if (!mounted.contains(m.mountPoint))
            mounted << m.mountPoint;
        static const QStringList systemPlaces = {QStringLiteral("/"), QStringLiteral("/boot"),
                                                 QStringLiteral("/boot/efi"), QStringLiteral("/usr"),
                                                 QStringLiteral("/var")};
        // The match is exact: a separate "/var/log" does not count as the system, but it is still
        // refused as mounted further down.
        if (systemPlaces.contains(m.mountPoint))
            system = true;
        // With home "/home/ann", a mount at "/home" or at "/home/ann" marks the disk. "/" is left
        // out because it already counts as the system.
        if (!home.isEmpty() && under(home, m.mountPoint) && m.mountPoint != QLatin1String("/"))
            homeDisk = true;
    }
    // A mount of "/" from this disk also holds a home inside it.
    if (system) {
        c.refusal = Refusal::SystemDisk;
        c.what = mounted;
        return c;
    }
    if (homeDisk) {
        c.refusal = Refusal::HomeDisk;
        c.what = mounted;
        return c;
    }
    if (!mounted.isEmpty()) {
        c.refusal = Refusal::Mounted;
        c.what = mounted;
        return c;
    }
    const QList<QByteArray> lines = swaps.split('\n');
    // The first line of /proc/swaps is a heading, so the areas start at index 1; an empty text
    // leaves nothing to go through.
    for (int i = 1; i < lines.size(); ++i) {
        // The source is the text up to the first space or tab, whichever pads the column:
        // "/dev/sda3    partition" gives "/dev/sda3".
        const QByteArray source = lines[i].split(' ').value(0).split('\t').value(0);
        const QString name = platform::blockName(QString::fromLocal8Bit(source));
        if (!name.isEmpty() && family.names.contains(name))
            c.what << QString::fromLocal8Bit(source);
    }
    if (!c.what.isEmpty()) {
        c.refusal = Refusal::Swap;
        return c;
    }
    // Anything stacked on the device or its partitions (an unlocked LUKS
    // container, LVM, RAID) would go on reading and writing it.
    for (const QString &name : family.stacked)
        c.what << QStringLiteral("/dev/") + name;
    if (!c.what.isEmpty())
        c.refusal = Refusal::InUse;
    return c;
}

// The answer holds only for the moment of the call, as a volume can be mounted right after it.
SafetyCheck checkDeviceNow(const platform::DeviceFacts &facts, const QString &home)
{
    QFile swaps(QStringLiteral("/proc/swaps"));
    QByteArray text;
    if (swaps.open(QIODevice::ReadOnly))
        text = swaps.read(1 << 20);
    return checkDevice(facts, platform::mountTable(), text, home);
}

QString refusalText(const SafetyCheck &c)
{
    const QString list = c.what.join(QStringLiteral("、"));
    switch (c.refusal) {
    case Refusal::None: return {};
    case Refusal::NotFound: return QStringLiteral("找不到该设备。");
    case Refusal::SystemDisk: return QStringLiteral("该设备上装有正在运行的系统（%1），不能清除。").arg(list);
    case Refusal::HomeDisk: return QStringLiteral("该设备上有您的个人文件夹（%1），不能清除。").arg(list);
    case Refusal::Mounted:
        return QStringLiteral("该设备上有已挂载的卷（%1）：请先在“磁盘工具”中卸载，再清除整个设备。").arg(list);
    case Refusal::Swap: return QStringLiteral("该设备正被用作交换空间（%1），不能清除。").arg(list);
    case Refusal::InUse:
        return QStringLiteral("该设备正被其他设备使用（%1，例如已解锁的加密卷或 LVM）：请先关闭它们。").arg(list);
    case Refusal::Partition:
        return QStringLiteral("设备自带的清除功能作用于整个设备，请选择整个设备而不是其中的分区。");
    case Refusal::NotWhole: return QStringLiteral("该方法只能用于整个设备。");
    case Refusal::OtherNamespaces:
        return QStringLiteral(
                   "该方法会擦除整个 NVMe 控制器，包括其他命名空间（%1）上的数据：请选择只作用于这个命名空间的方法。")
            .arg(list);
    }
    // Each enumerator returns above, so only a value outside the enum gets here. Without a default
    // case the compiler can warn about an enumerator that was added and not worded.
    return {};
}

QString refusalKey(Refusal r)
{
    switch (r) {
    case Refusal::None: return QStringLiteral("none");
    case Refusal::NotFound: return QStringLiteral("not-found");
    case Refusal::SystemDisk: return QStringLiteral("system-disk");
    case Refusal::HomeDisk: return QStringLiteral("home-disk");
    case Refusal::Mounted: return QStringLiteral("mounted");
    case Refusal::Swap: return QStringLiteral("swap");
    case Refusal::InUse: return QStringLiteral("in-use");
    case Refusal::Partition: return QStringLiteral("partition");
    case Refusal::NotWhole: return QStringLiteral("not-whole");
    case Refusal::OtherNamespaces: return QStringLiteral("other-namespaces");
    }
    return {};
}

} // namespace purge
