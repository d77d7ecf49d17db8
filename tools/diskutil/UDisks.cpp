/*
 * Turns the objects UDisks2 publishes on the system bus into a flat, sorted snapshot, and acts on
 * them through blocking method calls. refresh() fills m_blocks and m_drives; the lookups return
 * pointers into them, so the next successful refresh(), including one made inside waitUntil(),
 * leaves those pointers dangling. An action sends the object path of a snapshot entry through
 * call() and does not touch the snapshot, so the new state shows only after another refresh.
 * mount() and unmount() also read the kernel's mount table, and unmount() searches /proc, to wait
 * out a FUSE daemon that still holds the device.
 */
#include "UDisks.h"

#include "platform/MountTable.h"

#include <QCollator>
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <algorithm>

#include <sys/stat.h>

namespace {

const QString kService = QStringLiteral("org.freedesktop.UDisks2");
// Joined with a short name to give the full interface name: with "Block" it becomes
// org.freedesktop.UDisks2.Block.
const QString kPrefix = QStringLiteral("org.freedesktop.UDisks2.");
// Formatting, checking and repairing a large volume take far longer than the
// bus's default time-out.
constexpr int kLongCallMs = 6 * 3600 * 1000;

using InterfaceMap = QMap<QString, QVariantMap>;
using ObjectMap = QMap<QDBusObjectPath, InterfaceMap>;

// UDisks2 sends paths as byte arrays with a closing NUL, which would otherwise become part of the
// string and break comparisons: "/dev/loop0\0" becomes "/dev/loop0". An empty array gives an empty
// string.
QString byteString(const QByteArray &bytes)
{
    QByteArray b = bytes;
    while (b.endsWith('\0'))
        b.chop(1);
    return QString::fromLocal8Bit(b);
}

// "aay" values (mount points, symlinks) arrive still marshalled.
QStringList byteStrings(const QVariant &v)
{
    QStringList out;
    // Streaming out of the QDBusArgument needs the exact type, a list of byte arrays. The other
    // branch takes a value that is already unpacked; a missing property matches neither and gives
    // an empty list.
    if (v.canConvert<QDBusArgument>()) {
        const QDBusArgument arg = v.value<QDBusArgument>();
        QList<QByteArray> list;
        arg >> list;
        for (const QByteArray &b : list)
            out << byteString(b);
    } else if (v.metaType().id() == QMetaType::QByteArrayList) {
        for (const QByteArray &b : v.value<QByteArrayList>())
            out << byteString(b);
    }
    return out;
}

// A missing property gives an empty path, which is not the same as the "/" that UDisks2 sends for
// "no object".
QString objectPath(const QVariant &v)
{
    return v.value<QDBusObjectPath>().path();
}

// Some D-Bus errors carry only a name, so the name stands in and the user still gets a reason.
QString bestError(const QDBusMessage &m)
{
    const QString text = m.errorMessage();
    return text.isEmpty() ? m.errorName() : text;
}

} // namespace

// Every action goes through here. It blocks until the answer or the time-out, and a time-out
// arrives as an error message like any other failure. error and reply may both be null; reply is
// written only on success and error only on failure.
bool UDisks::call(const QString &path, const QString &interface, const QString &method, const QVariantList &args,
                  QVariantList *reply, QString *error, int timeoutMs)
{
    QDBusMessage m = QDBusMessage::createMethodCall(kService, path, interface, method);
    m.setArguments(args);
    const QDBusMessage r = QDBusConnection::systemBus().call(m, QDBus::Block, timeoutMs);
    if (r.type() == QDBusMessage::ErrorMessage) {
        if (error)
            *error = bestError(r);
        return false;
    }
    if (reply)
        *reply = r.arguments();
    return true;
}

bool UDisks::refresh(QString *error)
{
    // QDBusReply can unpack the nested maps only once their types are registered with the D-Bus
    // type system. The static initialiser does this on the first refresh and skips it on later
    // ones.
    static const bool registered = [] {
        qDBusRegisterMetaType<InterfaceMap>();
        qDBusRegisterMetaType<ObjectMap>();
        return true;
    }();
    Q_UNUSED(registered);

    if (!QDBusConnection::systemBus().isConnected()) {
        if (error)
            *error = QStringLiteral("The system bus is not running");
        return false;
    }
    // One GetManagedObjects call returns every object with its interfaces and properties, so the
    // blocks, partitions and drives of a snapshot come from the same answer.
    QDBusMessage m = QDBusMessage::createMethodCall(kService, QStringLiteral("/org/freedesktop/UDisks2"),
                                                    QStringLiteral("org.freedesktop.DBus.ObjectManager"),
                                                    QStringLiteral("GetManagedObjects"));
    const QDBusReply<ObjectMap> reply = QDBusConnection::systemBus().call(m);
    if (!reply.isValid()) {
        if (error)
            *error = QStringLiteral("UDisks2 is not available: ") + reply.error().message();
        return false;
    }
    // Cleared only once a valid reply is in hand: a failed refresh leaves the previous snapshot,
    // and pointers into it, as they were.
    m_blocks.clear();
    m_drives.clear();
    const ObjectMap objects = reply.value();
    for (auto it = objects.begin(); it != objects.end(); ++it) {
        const InterfaceMap &ifs = it.value();
        // Interfaces a UDisks2 object carries decide what it is here: Drive fills m_drives, Block
        // fills m_blocks, and an object with neither leaves no trace. A property that is absent
        // reads as an empty string, 0 or false.
        if (ifs.contains(kPrefix + QStringLiteral("Drive"))) {
            const QVariantMap d = ifs.value(kPrefix + QStringLiteral("Drive"));
            DriveObject drive;
            drive.objectPath = it.key().path();
            drive.model = d.value(QStringLiteral("Model")).toString();
            drive.vendor = d.value(QStringLiteral("Vendor")).toString();
            drive.connectionBus = d.value(QStringLiteral("ConnectionBus")).toString();
            drive.ejectable = d.value(QStringLiteral("Ejectable")).toBool();
            drive.removable = d.value(QStringLiteral("Removable")).toBool();
            drive.mediaRemovable = d.value(QStringLiteral("MediaRemovable")).toBool();
            drive.canPowerOff = d.value(QStringLiteral("CanPowerOff")).toBool();
            m_drives.insert(drive.objectPath, drive);
        }
        if (!ifs.contains(kPrefix + QStringLiteral("Block")))
            continue;
        const QVariantMap b = ifs.value(kPrefix + QStringLiteral("Block"));
        BlockObject block;
        block.objectPath = it.key().path();
        block.device = byteString(b.value(QStringLiteral("Device")).toByteArray());
        block.name = QFileInfo(block.device).fileName();
        block.symlinks = byteStrings(b.value(QStringLiteral("Symlinks")));
        block.size = b.value(QStringLiteral("Size")).toULongLong();
        block.readOnly = b.value(QStringLiteral("ReadOnly")).toBool();
        block.hintIgnore = b.value(QStringLiteral("HintIgnore")).toBool();
        block.idUsage = b.value(QStringLiteral("IdUsage")).toString();
        block.idType = b.value(QStringLiteral("IdType")).toString();
        block.idVersion = b.value(QStringLiteral("IdVersion")).toString();
        block.idLabel = b.value(QStringLiteral("IdLabel")).toString();
        block.idUUID = b.value(QStringLiteral("IdUUID")).toString();
        // This is the key of m_drives, so drive(block.drivePath) finds the hardware behind the
        // block.
        block.drivePath = objectPath(b.value(QStringLiteral("Drive")));
        // The presence of the interface, not the idUsage text, sets hasFilesystem. An unmounted
        // file system has the interface and an empty mountPoints list.
        if (ifs.contains(kPrefix + QStringLiteral("Filesystem"))) {
            block.hasFilesystem = true;
            block.mountPoints = byteStrings(
                ifs.value(kPrefix + QStringLiteral("Filesystem")).value(QStringLiteral("MountPoints")));
        }
        if (ifs.contains(kPrefix + QStringLiteral("Partition"))) {
            const QVariantMap p = ifs.value(kPrefix + QStringLiteral("Partition"));
            block.isPartition = true;
            // The object path of the block that holds the table; partitionsOf() and wholeDiskOf()
            // both match on it.
            block.partitionTablePath = objectPath(p.value(QStringLiteral("Table")));
            block.partitionType = p.value(QStringLiteral("Type")).toString();
            block.partitionUUID = p.value(QStringLiteral("UUID")).toString();
            block.partitionIsContainer = p.value(QStringLiteral("IsContainer")).toBool();
        }
        if (ifs.contains(kPrefix + QStringLiteral("PartitionTable"))) {
            block.hasPartitionTable = true;
            block.tableType =
                ifs.value(kPrefix + QStringLiteral("PartitionTable")).value(QStringLiteral("Type")).toString();
        }
        if (ifs.contains(kPrefix + QStringLiteral("Loop"))) {
            block.isLoop = true;
            block.backingFile = byteString(
                ifs.value(kPrefix + QStringLiteral("Loop")).value(QStringLiteral("BackingFile")).toByteArray());
        }
        m_blocks.append(block);
    }
    // Kernel order (loop0, loop1, loop10, sda, sda1) reads best and stays stable.
    QCollator collator;
    // Digits compare as numbers, so loop2 comes before loop10; plain text order would put loop10
    // first. partitionsOf() relies on this sort for its partition order.
    collator.setNumericMode(true);
    std::sort(m_blocks.begin(), m_blocks.end(),
              [&](const BlockObject &a, const BlockObject &b) { return collator.compare(a.name, b.name) < 0; });
    return true;
}

// A linear search by exact object path; null when the snapshot has no such block.
const BlockObject *UDisks::blockByPath(const QString &path) const
{
    for (const BlockObject &b : m_blocks) {
        if (b.objectPath == path)
            return &b;
    }
    return nullptr;
}

const DriveObject *UDisks::drive(const QString &path) const
{
    // A block without a drive has the path "/", which is no drive's key, so it ends in the null
    // result.
    const auto it = m_drives.find(path);
    return it == m_drives.end() ? nullptr : &it.value();
}

// Walks m_blocks in its sorted order, so sda2 comes before sda10. A block without partitions gives
// an empty list.
QList<const BlockObject *> UDisks::partitionsOf(const BlockObject &block) const
{
    QList<const BlockObject *> out;
    for (const BlockObject &b : m_blocks) {
        if (b.isPartition && b.partitionTablePath == block.objectPath)
            out.append(&b);
    }
    return out;
}

const BlockObject *UDisks::wholeDiskOf(const BlockObject &block) const
{
    if (!block.isPartition)
        return &block;
    // The result is never null: if the snapshot lacks the disk that holds the table, the partition
    // stands for itself.
    const BlockObject *table = blockByPath(block.partitionTablePath);
    return table ? table : &block;
}

namespace {

// Whether the kernel still has a file system of device mounted. UDisks2's own
// view can run ahead of it while a FUSE daemon finishes.
bool kernelHasMounted(const QString &device)
{
    // The mount table may name the device by its real node while the caller has a link to it, or
    // the other way round, so both spellings are compared. The canonical path is empty once the
    // node is gone, and the check for that keeps it from matching an entry with an empty source.
    const QString real = QFileInfo(device).canonicalFilePath();
    for (const platform::MountEntry &e : platform::mountTable()) {
        if (e.source == device || (!real.isEmpty() && e.source == real))
            return true;
    }
    return false;
}

// Goes by the type in the mount table, where a FUSE file system on a block device shows as
// "fuseblk". The answer is lost once the mount is gone, so unmount() asks before its first call.
bool mountedThroughFuse(const QString &device)
{
    const QString real = QFileInfo(device).canonicalFilePath();
    for (const platform::MountEntry &e : platform::mountTable()) {
        if ((e.source == device || (!real.isEmpty() && e.source == real)) && e.fsType.startsWith(QLatin1String("fuse")))
            return true;
    }
    return false;
}

// Whether another process still has device open: a FUSE daemon (ntfs-3g,
// exfat-fuse) outlives its kernel mount until it has written out what it
// holds, and nothing may write to the device before it has let go. Only an
// open descriptor on the device counts; a command line that merely names the
// device (our own caller's, "dravoni-cli wipe-volume /dev/loop0") does not.
bool deviceHeldOpen(const QString &device)
{
    // A device node that has vanished, or a path that is no block device, counts as not held, so
    // the wait in unmount() ends.
    struct stat wanted = {};
    if (::stat(QFile::encodeName(device).constData(), &wanted) != 0 || !S_ISBLK(wanted.st_mode))
        return false;
    // Descriptors of this process are left out, since only another holder matters here.
    const QString self = QString::number(QCoreApplication::applicationPid());
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &pid : pids) {
        // Only the numeric entries of /proc are processes; names such as "sys" or "self" are
        // passed over.
        if (!pid.front().isDigit() || pid == self)
            continue;
        const QString fdDir = QStringLiteral("/proc/%1/fd").arg(pid);
        // QDir::System is needed because a descriptor that leads to a block device is not listed
        // as a regular file.
        const QStringList fds = QDir(fdDir).entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot);
        for (const QString &fd : fds) {
            // Comparing device numbers finds the device under whatever name it was opened. A
            // process or descriptor that goes away during the scan makes stat fail and is simply
            // skipped.
            struct stat st = {};
            // stat follows the descriptor's link to what it has open.
            if (::stat(QFile::encodeName(fdDir + QLatin1Char('/') + fd).constData(), &st) == 0 && S_ISBLK(st.st_mode)
                && st.st_rdev == wanted.st_rdev)
                return true;
        }
    }
    return false;
}

// Judges by the wording of the error, such as "target is busy", in upper or lower case. Only
// errors recognised here are worth repeating in mount().
bool isBusy(const QString &why)
{
    return why.contains(QLatin1String("busy"), Qt::CaseInsensitive)
           || why.contains(QLatin1String("in use"), Qt::CaseInsensitive);
}

// Twelve attempts have eleven pauses of 250 ms between them, so a device that stays busy is given
// up after about 2.75 seconds plus the time the calls take.
constexpr int kBusyAttempts = 12;
constexpr int kBusyWaitMs = 250;

} // namespace

bool UDisks::mount(const BlockObject &block, QString *mountPoint, QString *error)
{
    // A FUSE daemon of the previous mount may still hold the device while it
    // exits; a new one cannot open it until then.
    for (int attempt = 1;; ++attempt) {
        QVariantList reply;
        QString why;
        if (call(block.objectPath, kPrefix + QStringLiteral("Filesystem"), QStringLiteral("Mount"), {QVariantMap()},
                 &reply, &why)) {
            // Mount answers with the path it chose; without one, mountPoint keeps the value the
            // caller gave it.
            if (mountPoint && !reply.isEmpty())
                *mountPoint = reply.first().toString();
            return true;
        }
        // Waiting helps only against a passing holder. Any other error ends the loop at once, and
        // so does a device the kernel already has mounted, since that will not change by itself.
        if (attempt == kBusyAttempts || !isBusy(why) || kernelHasMounted(block.device)) {
            if (error)
                *error = why;
            return false;
        }
        QThread::msleep(kBusyWaitMs);
    }
}

bool UDisks::unmount(const BlockObject &block, QString *error)
{
    // Right after files were written or a volume was mounted, a FUSE daemon
    // (ntfs-3g releases closed files asynchronously) or udev's probe can hold
    // the mount for a moment; the kernel then says "target is busy". Only a
    // volume that stays busy is a failure, and only the kernel's mount table
    // says for certain that it is gone.
    // Only a FUSE mount has a daemon of its own that may hold the device on.
    const bool fuse = mountedThroughFuse(block.device);
    // A file system that is already gone still counts as unmounted: the first call fails with "not
    // mounted", the loop pauses, and if the second fails too, the mount table shows no entry and
    // the result is true.
    for (int attempt = 1;; ++attempt) {
        QString why;
        const bool ok = call(block.objectPath, kPrefix + QStringLiteral("Filesystem"), QStringLiteral("Unmount"),
                             {QVariantMap()}, nullptr, &why);
        // On the first attempt only the call's own success counts; from the second on, the
        // kernel's table can overrule an error. The wait below makes at most 48 pauses of 125 ms,
        // 6 seconds, and the result is true however it ends. For a mount that was not FUSE, /proc
        // is not searched.
        if (ok || (attempt > 1 && !kernelHasMounted(block.device))) {
            // The daemon behind a FUSE mount lets the device go a little
            // after the kernel has dropped the mount.
            for (int i = 0;
                 i < 4 * kBusyAttempts && (kernelHasMounted(block.device) || (fuse && deviceHeldOpen(block.device)));
                 ++i)
                QThread::msleep(kBusyWaitMs / 2);
            return true;
        }
        // "not mounted" is retried as well, because UDisks2 and the kernel can disagree for a
        // moment and the next round checks the kernel's table.
        if (attempt == kBusyAttempts || !(isBusy(why) || why.contains(QLatin1String("not mounted")))) {
            if (error)
                *error = why;
            return false;
        }
        QThread::msleep(kBusyWaitMs);
    }
}

// type is a UDisks2 name such as "vfat" or "ext4", as FileSystem::udisksType() gives it. An empty
// label is left out of the options instead of being sent as an empty string.
bool UDisks::format(const BlockObject &block, const QString &type, const QString &label, QString *error)
{
    QVariantMap options;
    if (!label.isEmpty())
        options.insert(QStringLiteral("label"), label);
    // A partition's type follows its new file system, as it would on a Mac.
    options.insert(QStringLiteral("update-partition-type"), true);
    // Returns when the formatting is done, with up to six hours allowed. The new type and label
    // reach the snapshot only with a later refresh; waitUntil() can wait for them.
    return call(block.objectPath, kPrefix + QStringLiteral("Block"), QStringLiteral("Format"), {type, options}, nullptr,
                error, kLongCallMs);
}

// The label goes out as given, so fitting it to the file system's limit is up to the caller.
bool UDisks::setLabel(const BlockObject &block, const QString &label, QString *error)
{
    return call(block.objectPath, kPrefix + QStringLiteral("Filesystem"), QStringLiteral("SetLabel"),
                {label, QVariantMap()}, nullptr, error, kLongCallMs);
}

// The return value says whether the check ran; the verdict is in consistent, which must not be
// null and is left alone on failure. A reply without a value counts as not consistent.
bool UDisks::check(const BlockObject &block, bool *consistent, QString *error)
{
    QVariantList reply;
    if (!call(block.objectPath, kPrefix + QStringLiteral("Filesystem"), QStringLiteral("Check"), {QVariantMap()},
              &reply, error, kLongCallMs))
        return false;
    *consistent = !reply.isEmpty() && reply.first().toBool();
    return true;
}

// As with check(), true means only that the call went through, and repaired, which must not be
// null, tells whether the file system was mended.
bool UDisks::repair(const BlockObject &block, bool *repaired, QString *error)
{
    QVariantList reply;
    if (!call(block.objectPath, kPrefix + QStringLiteral("Filesystem"), QStringLiteral("Repair"), {QVariantMap()},
              &reply, error, kLongCallMs))
        return false;
    *repaired = !reply.isEmpty() && reply.first().toBool();
    return true;
}

// Works only on a block with the Loop interface, that is with isLoop set; on others the call fails
// and error gets the reason.
bool UDisks::deleteLoop(const BlockObject &block, QString *error)
{
    return call(block.objectPath, kPrefix + QStringLiteral("Loop"), QStringLiteral("Delete"), {QVariantMap()}, nullptr,
                error);
}

// Addressed to the drive, not to one of its blocks; drive() leads there from a block's drivePath.
bool UDisks::eject(const DriveObject &drive, QString *error)
{
    return call(drive.objectPath, kPrefix + QStringLiteral("Drive"), QStringLiteral("Eject"), {QVariantMap()}, nullptr,
                error);
}

// Cuts the power of the whole device, so it concerns every block on the drive.
bool UDisks::powerOff(const DriveObject &drive, QString *error)
{
    return call(drive.objectPath, kPrefix + QStringLiteral("Drive"), QStringLiteral("PowerOff"), {QVariantMap()},
                nullptr, error);
}

// pred is tested at least once, even with a timeoutMs of 0. A failed refresh counts as "not yet"
// and is tried again. With 10000 there are up to 101 tests and 100 pauses; only the pauses count
// towards the limit. Pointers taken before the call must be looked up again afterwards.
bool UDisks::waitUntil(const std::function<bool(const UDisks &)> &pred, int timeoutMs)
{
    for (int waited = 0;; waited += 100) {
        if (refresh() && pred(*this))
            return true;
        if (waited >= timeoutMs)
            return false;
        QThread::msleep(100);
    }
}
