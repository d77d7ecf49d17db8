/*
 * Runs one verb of the command line against the disk service and turns the outcome into text and
 * an exit code. run() takes a snapshot, locks the target device for verbs other than list and
 * info, and hands over to the verb's method. The methods share m_snapshot, and the waiting helpers
 * replace it as the service catches up, so a device pointer or reference taken from it must not be
 * used after such a call. Verbs that change a mounted volume therefore copy what they need,
 * unmount, look the device up again by its node, act, and mount it again.
 */
#include "DiskUtility.h"

#include "DiskDescription.h"

#include "core/settings/Plist.h"
#include "core/settings/SizeText.h"
#include "platform/DeviceLookup.h"
#include "platform/Drives.h"
#include "platform/PrivateDir.h"
#include "platform/linux/fs/FileSystem.h"
#include "platform/linux/fs/FileSystems.h"

#include <QFile>

#include <memory>

#include <cstdio>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// Flushed line by line: stdout into a pipe is normally buffered in blocks, and a program following
// the run would otherwise see the steps late.
void out(const QString &line)
{
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Errors and the usage text go to stderr, so they do not mix with a property list on stdout.
void err(const QString &line)
{
    std::fputs(line.toUtf8().constData(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

// A reader that follows the run sees this step as soon as it starts: the
// text goes out at once, without waiting for a line end.
void chunk(const QString &text)
{
    std::fflush(stdout);
    std::fputs(text.toUtf8().constData(), stdout);
    std::fflush(stdout);
}

// How long the service is given to show a change it has made (a new label,
// a file system seen again after an unmount).
constexpr int kSettleMs = 10000;

// Written by length and without an added line end, so stdout carries exactly the bytes that Plist
// produced.
void printPlist(const QVariantMap &dict)
{
    const QByteArray xml = Plist::toXml(dict);
    std::fwrite(xml.constData(), 1, size_t(xml.size()), stdout);
    std::fflush(stdout);
}

// Returns 2 for a command line that cannot be used; the verbs return 1 when the operation itself
// fails and 0 on success.
int usage()
{
    err(QStringLiteral("Usage: dravoni-diskutil VERB [ARGUMENTS]\n"
                       "  list [-plist]\n"
                       "  info [-plist] DEVICE|MOUNTPOINT|VOLUMENAME | info -plist -all\n"
                       "  eraseVolume TYPE NAME DEVICE     (TYPE: ExFAT, \"MS-DOS FAT32\", NTFS, ext4...)\n"
                       "  reformat DEVICE\n"
                       "  mount DEVICE | unmount DEVICE\n"
                       "  eject DISKUUID|DEVICE\n"
                       "  rename DISKUUID|DEVICE NAME\n"
                       "  verifyvolume VOLUMEPATH | repairvolume VOLUMEPATH"));
    return 2;
}

// One operation on a volume at a time: a rename that races a format of the
// same volume would report a name the volume never keeps. The lock is a file
// in the user's private folder named after the device's number, held with
// flock for the life of this process.
class VolumeLock
{
public:
    explicit VolumeLock(const QString &device)
    {
        struct stat st = {};
        const QString dir = platform::privateRuntimeDir();
        if (dir.isEmpty() || ::stat(QFile::encodeName(device).constData(), &st) != 0)
            return; // nothing to lock against; the operation goes on as before
        // stat follows links, so different paths to one node lead to the same file. A device with
        // major 7 and minor 0 gives "diskutil-7-0.lock".
        const QString path =
            QStringLiteral("%1/diskutil-%2-%3.lock").arg(dir).arg(major(st.st_rdev)).arg(minor(st.st_rdev));
        // O_CLOEXEC keeps a program started from this process from inheriting the descriptor,
        // which would hold the lock for as long as that program ran.
        m_fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        // LOCK_NB makes a taken lock show at once as busy instead of waiting for the other
        // operation. If the file cannot be opened, busy() stays false and the operation is not
        // refused.
        m_busy = m_fd >= 0 && ::flock(m_fd, LOCK_EX | LOCK_NB) != 0;
    }
    // Closing the descriptor releases the lock. The file itself stays: if it were removed, one
    // process could hold the unlinked file while another locked a new one under the same name.
    ~VolumeLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // A copy would own the same descriptor and close it a second time.
    VolumeLock(const VolumeLock &) = delete;
    VolumeLock &operator=(const VolumeLock &) = delete;
    bool busy() const { return m_busy; }

private:
    int m_fd = -1;
    bool m_busy = false;
};

QString volumeLabel(const platform::BlockDevice &b)
{
    const QString name = DiskDescription::volumeName(b);
    return name.isEmpty() ? QStringLiteral("Untitled") : name;
}

} // namespace

// The snapshot is taken before the verb is examined, so when the service cannot be read even an
// unknown verb ends with 1 and the service's error, not with the usage text.
int DiskUtility::run(const QStringList &args)
{
    if (args.isEmpty())
        return usage();
    const QString verb = args.first();
    const QStringList rest = args.mid(1);
    QString error;
    std::optional<platform::DiskSnapshot> snapshot = m_disks.snapshot(&error);
    if (!snapshot) {
        err(error);
        return 1;
    }
    m_snapshot = std::move(*snapshot);
    if (verb == QLatin1String("list"))
        return list(rest);
    if (verb == QLatin1String("info"))
        return info(rest);
    // Every other verb changes a volume: the device it names is locked first.
    std::unique_ptr<VolumeLock> lock;
    // eraseVolume names its device third, after the type and the name; the other verbs name it
    // first. value() gives an empty string for a missing argument, so a short command line takes
    // no lock and reaches the verb's own argument check.
    const QString target = verb == QLatin1String("eraseVolume") ? rest.value(2) : rest.value(0);
    // A target that is not found is passed over silently here, because the verb looks it up again
    // through resolve(), which prints the reason.
    if (const platform::BlockDevice *b = target.isEmpty() ? nullptr : platform::findDevice(m_snapshot, target)) {
        lock = std::make_unique<VolumeLock>(b->device);
        if (lock->busy()) {
            err(QStringLiteral("Another disk operation is running on %1; try again when it has ended").arg(b->name));
            return 1;
        }
    }
    if (verb == QLatin1String("eraseVolume"))
        return eraseVolume(rest);
    if (verb == QLatin1String("reformat"))
        return reformat(rest);
    if (verb == QLatin1String("mount"))
        return mount(rest);
    if (verb == QLatin1String("unmount"))
        return unmount(rest);
    if (verb == QLatin1String("eject"))
        return eject(rest);
    if (verb == QLatin1String("rename"))
        return rename(rest);
    if (verb == QLatin1String("verifyvolume"))
        return firstAid(rest, false);
    if (verb == QLatin1String("repairvolume"))
        return firstAid(rest, true);
    err(QStringLiteral("dravoni-diskutil: unknown verb '%1'").arg(verb));
    return usage();
}

// Prints the error itself, so callers just return 1 on null. The reason from the lookup is
// preferred when there is one, for instance for a name that fits several volumes. The result is
// good only until m_snapshot is replaced.
const platform::BlockDevice *DiskUtility::resolve(const QString &argument)
{
    QString why;
    const platform::BlockDevice *b = platform::findDevice(m_snapshot, argument, &why);
    if (!b)
        err(why.isEmpty() ? QStringLiteral("Could not find disk: %1").arg(argument) : why);
    return b;
}

int DiskUtility::list(const QStringList &args)
{
    const DiskDescription facts(m_snapshot);
    const QVariantMap listing = facts.listing();
    if (args.contains(QLatin1String("-plist"))) {
        // The descriptions ride along, so a listing that describes each
        // volume needs this one run.
        printPlist(facts.listingWithDescriptions());
        return 0;
    }
    // The table is built from the same dictionaries as the property list, so both forms show the
    // same devices in the same order.
    for (const QVariant &d : listing.value(QStringLiteral("AllDisksAndPartitions")).toList()) {
        const QVariantMap disk = d.toMap();
        const QString id = disk.value(QStringLiteral("DeviceIdentifier")).toString();
        // The entry holds no bus or readable file system name, so the record is looked up again by
        // its identifier. A failed lookup leaves the bus empty rather than stopping the listing.
        const platform::BlockDevice *b = platform::findDevice(m_snapshot, id);
        out(QStringLiteral("/dev/%1 (%2):").arg(id, b ? platform::driveOf(m_snapshot, *b).busProtocol() : QString()));
        out(QStringLiteral("   #: %1 %2 %3 %4")
                .arg(QStringLiteral("TYPE"), -28)
                .arg(QStringLiteral("NAME"), -24)
                .arg(QStringLiteral("SIZE"), 10)
                .arg(QStringLiteral("IDENTIFIER")));
        QVariantList rows{disk};
        rows += disk.value(QStringLiteral("Partitions")).toList();
        // The number in front is the row's position, not the partition number: row 0 is the disk
        // itself, and a disk with two partitions gets rows 0 to 2.
        for (int i = 0; i < rows.size(); ++i) {
            const QVariantMap r = rows[i].toMap();
            const platform::BlockDevice *rb = platform::findDevice(
                m_snapshot, r.value(QStringLiteral("DeviceIdentifier")).toString());
            QString type = r.value(QStringLiteral("Content")).toString();
            if (rb && rb->holdsFileSystem())
                type = platform::fileSystemName(*rb);
            out(QStringLiteral("%1: %2 %3 %4 %5")
                    .arg(i, 4)
                    .arg(type, -28)
                    .arg(r.value(QStringLiteral("VolumeName")).toString(), -24)
                    .arg(SizeText::byteToSizeWithByte(r.value(QStringLiteral("Size")).toULongLong()), 10)
                    .arg(r.value(QStringLiteral("DeviceIdentifier")).toString()));
        }
        out(QString());
    }
    return 0;
}

int DiskUtility::info(const QStringList &args)
{
    const bool plist = args.contains(QLatin1String("-plist"));
    QStringList rest = args;
    // Removing the flag first lets it stand before or after the device.
    rest.removeAll(QStringLiteral("-plist"));
    // Every device in one answer: a listing that describes each volume needs
    // one snapshot of UDisks2, not one run of this tool per device.
    if (plist && rest == QStringList{QStringLiteral("-all")}) {
        printPlist({{QStringLiteral("AllDescriptions"), DiskDescription(m_snapshot).allDescriptions()}});
        return 0;
    }
    // Without -plist, a lone "-all" also gets past this check and is looked up as a device name.
    if (rest.size() != 1)
        return usage();
    const platform::BlockDevice *b = resolve(rest.first());
    if (!b)
        return 1;
    const QVariantMap d = DiskDescription(m_snapshot).describe(*b);
    if (plist) {
        printPlist(d);
        return 0;
    }
    // QVariantMap iterates in key order, so the lines come out sorted by key. Booleans are handled
    // apart because QVariant would print them as "true" and "false".
    for (auto it = d.cbegin(); it != d.cend(); ++it) {
        const QVariant &v = it.value();
        const QString text = v.typeId() == QMetaType::Bool ? (v.toBool() ? QStringLiteral("Yes") : QStringLiteral("No"))
                                                           : v.toString();
        out(QStringLiteral("   %1 %2").arg(it.key() + QLatin1Char(':'), -28).arg(text));
    }
    return 0;
}

// Unmounts the device and then its partitions, stopping at the first failure; what was unmounted
// before that stays unmounted. The block may lie in m_snapshot, which the loop replaces, so the
// device nodes are copied first. Callers must look their device up again afterwards.
bool DiskUtility::unmountAll(const platform::BlockDevice &block, QString *error)
{
    QStringList devices{block.device};
    for (const platform::BlockDevice *p : m_snapshot.partitionsOf(block))
        devices << p->device;
    // The service unmounts one mount point a call: a file system mounted
    // twice (a bind mount, a second mount) is unmounted until none is left.
    for (const QString &device : std::as_const(devices)) {
        // Each round reads the mount points afresh. A volume mounted at two places loses one in
        // round 0 and the other in round 1, and round 2 finds none and leaves the loop. The limit
        // keeps a device that goes on showing mount points from holding the loop for ever.
        for (int round = 0; round < 16; ++round) {
            if (std::optional<platform::DiskSnapshot> now = m_disks.snapshot())
                m_snapshot = std::move(*now);
            const platform::BlockDevice *b = platform::findDevice(m_snapshot, device);
            // A device that has disappeared, or shows no file system, has nothing left to unmount
            // and does not count as an error.
            if (!b || !b->hasFileSystem || b->mountPoints.isEmpty())
                break;
            if (!m_disks.unmount(*b, error))
                return false;
        }
    }
    return true;
}

// Waits until the device exists and meets the condition, or until kSettleMs has passed. m_snapshot
// is replaced by the snapshot that met it or, after a timeout, by a fresh one if that can be read,
// so earlier device pointers are dead either way. The callers here ignore the result and judge by
// the state they then find.
bool DiskUtility::settle(const QString &device, const std::function<bool(const platform::BlockDevice &)> &holds)
{
    std::optional<platform::DiskSnapshot> settled = m_disks.waitFor(
        [&](const platform::DiskSnapshot &s) {
            const platform::BlockDevice *b = platform::findDevice(s, device);
            return b && holds(*b);
        },
        kSettleMs);
    if (settled) {
        m_snapshot = std::move(*settled);
        return true;
    }
    if (std::optional<platform::DiskSnapshot> now = m_disks.snapshot())
        m_snapshot = std::move(*now);
    return false;
}

// The label must be spelled as the service will report it, since the comparison is exact. A
// mismatch costs the full wait, after which the mount is still tried as long as a file system is
// there. The error pointer must not be null; mountPoint may be.
bool DiskUtility::remount(const QString &device, const QString &label, QString *mountPoint, QString *error)
{
    // The mount folder is named after the label the service knows, which
    // udev reports a moment after the change.
    settle(device, [&](const platform::BlockDevice &b) { return b.hasFileSystem && b.label == label; });
    const platform::BlockDevice *b = platform::findDevice(m_snapshot, device);
    if (!b || !b->hasFileSystem) {
        *error = QStringLiteral("the volume on %1 is gone").arg(device);
        return false;
    }
    return mountSettled(*b, mountPoint, error);
}

bool DiskUtility::mountSettled(const platform::BlockDevice &block, QString *mountPoint, QString *error)
{
    // Copied because settle() replaces m_snapshot, where the block may lie, while its condition is
    // still needed to find the device.
    const QString device = block.device;
    QString where;
    if (!m_disks.mount(block, &where, error))
        return false;
    // The service answers once the kernel has the mount, but lists it among
    // the device's mount points only when its own monitor has seen it; for a
    // FUSE mount that comes a moment later.
    settle(device, [&](const platform::BlockDevice &b) { return b.mountPoints.contains(where); });
    if (mountPoint)
        *mountPoint = where;
    return true;
}

// Returns the fresh record, or null when the device or its file system has not come back. The
// pointer lies in m_snapshot and replaces the one the caller held before the unmount.
const platform::BlockDevice *DiskUtility::settledAfterUnmount(const QString &device)
{
    // An unmount makes udev probe the device again; until that is done the
    // service may show it without a file system, and the next call on it
    // fails.
    settle(device, [](const platform::BlockDevice &b) { return b.hasFileSystem && b.mountPoints.isEmpty(); });
    const platform::BlockDevice *b = platform::findDevice(m_snapshot, device);
    return b && b->hasFileSystem ? b : nullptr;
}

// The shared path of eraseVolume and reformat, which have already checked the file system type.
// Both chosen and name may refer into m_snapshot, as reformat passes the volume's present label,
// so neither may be read after unmountAll().
int DiskUtility::erase(const platform::BlockDevice &chosen, const FileSystem &fs, const QString &name, const char *verb)
{
    // The unmount reads the service again: the device is looked up anew after it.
    const QString device = chosen.device;
    const QString id = chosen.name;
    // This one normalised text is both written by the format and awaited by remount(), so the two
    // agree.
    const QString label = fs.normaliseLabel(name);
    out(QStringLiteral("Started %1 on %2 (%3)").arg(QLatin1String(verb), id, volumeLabel(chosen)));
    QString error;
    // A whole disk may have no mount point itself while its partitions are in use, so having
    // partitions is enough to run the unmount.
    if (!chosen.mountPoints.isEmpty() || !m_snapshot.partitionsOf(chosen).isEmpty()) {
        out(QStringLiteral("Unmounting disk"));
        if (!unmountAll(chosen, &error)) {
            err(QStringLiteral("Error: could not unmount %1: %2").arg(id, error));
            return 1;
        }
    }
    const platform::BlockDevice *found = platform::findDevice(m_snapshot, device);
    if (!found) {
        err(QStringLiteral("Error: the volume on %1 is gone").arg(id));
        return 1;
    }
    const platform::BlockDevice block = *found;
    out(QStringLiteral("Erasing %1 as %2 with name %3").arg(device, fs.displayName(QString()), label));
    if (!m_disks.format(block, fs.udisksType(), label, &error)) {
        err(QStringLiteral("Error: could not erase %1: %2").arg(id, error));
        return 1;
    }
    // The text has no line end yet. The newline on failure or the empty line on success closes it,
    // so the next message starts on a line of its own.
    chunk(QStringLiteral("Mounting disk"));
    QString mountPoint;
    if (!remount(device, label, &mountPoint, &error)) {
        std::fputc('\n', stdout);
        err(QStringLiteral("Error: could not mount %1: %2").arg(id, error));
        return 1;
    }
    out(QString());
    out(QStringLiteral("Finished %1 on %2 (%3) mounted at %4").arg(QLatin1String(verb), id, label, mountPoint));
    return 0;
}

// The type, the device and the length of the name are checked before erase() is called, so a bad
// argument is refused while the volume is still mounted and its data untouched.
int DiskUtility::eraseVolume(const QStringList &args)
{
    if (args.size() != 3)
        return usage();
    const FileSystem *fs = FileSystems::forName(args[0]);
    if (!fs) {
        err(QStringLiteral("Unknown file system type: %1").arg(args[0]));
        return 1;
    }
    if (!FileSystems::canCreate(*fs)) {
        err(FileSystems::cannotCreateReason(*fs));
        return 1;
    }
    const platform::BlockDevice *b = resolve(args[2]);
    if (!b)
        return 1;
    if (!fs->labelFits(args[1])) {
        err(QStringLiteral("Could not erase %1: the name takes %2 bytes, %3 labels hold at most %4")
                .arg(b->name)
                .arg(args[1].toUtf8().size())
                .arg(fs->displayName(QString()))
                .arg(fs->maxLabelLength()));
        return 1;
    }
    return erase(*b, *fs, args[1], "erase");
}

// Makes the same kind of file system again under the same label. A type that FileSystems does not
// know, or cannot create here, is refused before the volume is touched.
int DiskUtility::reformat(const QStringList &args)
{
    if (args.size() != 1)
        return usage();
    const platform::BlockDevice *b = resolve(args[0]);
    if (!b)
        return 1;
    const FileSystem *fs = FileSystems::forUDisksType(b->fsType);
    if (!b->holdsFileSystem() || !fs) {
        err(QStringLiteral("Could not reformat %1: it holds no file system that can be made again").arg(b->name));
        return 1;
    }
    if (!FileSystems::canCreate(*fs)) {
        err(FileSystems::cannotCreateReason(*fs));
        return 1;
    }
    return erase(*b, *fs, b->label, "reformat");
}

int DiskUtility::mount(const QStringList &args)
{
    if (args.size() != 1)
        return usage();
    const platform::BlockDevice *b = resolve(args[0]);
    if (!b)
        return 1;
    if (!b->hasFileSystem) {
        err(QStringLiteral("Volume on %1 failed to mount: it holds no file system").arg(b->name));
        return 1;
    }
    // Waiting for the mount takes a new snapshot: b does not outlive it.
    const QString label = volumeLabel(*b), name = b->name;
    QString mountPoint = b->mountPoint();
    QString error;
    // A volume that is already mounted skips the call and is reported at its present mount point,
    // so mounting it again succeeds.
    if (mountPoint.isEmpty() && !mountSettled(*b, &mountPoint, &error)) {
        err(QStringLiteral("Volume on %1 failed to mount: %2").arg(name, error));
        return 1;
    }
    out(QStringLiteral("Volume %1 on %2 mounted at %3").arg(label, name, mountPoint));
    return 0;
}

int DiskUtility::unmount(const QStringList &args)
{
    if (args.size() != 1)
        return usage();
    const platform::BlockDevice *b = resolve(args[0]);
    if (!b)
        return 1;
    const QString name = volumeLabel(*b);
    QString error;
    // Asking to unmount what is not mounted counts as success: the wanted state is already there.
    if (!b->hasFileSystem || b->mountPoints.isEmpty()) {
        out(QStringLiteral("Volume %1 on %2 is not mounted").arg(name, b->name));
        return 0;
    }
    if (!m_disks.unmount(*b, &error)) {
        err(QStringLiteral("Volume %1 on %2 failed to unmount: %3").arg(name, b->name, error));
        return 1;
    }
    out(QStringLiteral("Volume %1 on %2 unmounted").arg(name, b->name));
    return 0;
}

int DiskUtility::eject(const QStringList &args)
{
    if (args.size() != 1)
        return usage();
    const platform::BlockDevice *b = resolve(args[0]);
    if (!b)
        return 1;
    // Ejecting always concerns the whole disk: given one partition, the others are unmounted too.
    // It is a copy because unmountAll() replaces m_snapshot and the record is needed to the end.
    const platform::BlockDevice whole = m_snapshot.wholeDiskOf(*b);
    QString error;
    if (!unmountAll(whole, &error)) {
        err(QStringLiteral("Disk %1 could not be ejected: %2").arg(whole.name, error));
        return 1;
    }
    bool done = false;
    // An attached image has no drive to eject; its loop device is deleted instead.
    if (whole.isLoop) {
        done = m_disks.deleteLoop(whole, &error);
    } else if (const platform::DriveInfo *found = m_snapshot.driveOf(whole)) {
        // Both steps may run for one drive, and one success is enough: an eject that worked still
        // counts when the power-off fails. powerOff() stands before "|| done" so that it runs even
        // after a successful eject.
        const platform::DriveInfo drive = *found;
        if (drive.ejectable || drive.mediaRemovable)
            done = m_disks.eject(drive, &error);
        // A USB stick has no tray: it is ejected by powering it off.
        if (drive.canPowerOff)
            done = m_disks.powerOff(drive, &error) || done;
    } else {
        error = QStringLiteral("it is not a removable disk");
    }
    if (!done) {
        err(QStringLiteral("Disk %1 could not be ejected: %2").arg(whole.name, error));
        return 1;
    }
    // The service lets the volumes go a moment after the kernel has: the
    // next tool that asks must no longer find them.
    const QString device = whole.device;
    // A loop device's node can remain after the image is detached, so a device without file system
    // and partitions counts as gone too. The result is not looked at: the eject has already
    // succeeded, and a timeout only delays the message.
    m_disks.waitFor(
        [&](const platform::DiskSnapshot &s) {
            const platform::BlockDevice *now = platform::findDevice(s, device);
            return !now || (!now->hasFileSystem && s.partitionsOf(*now).isEmpty());
        },
        kSettleMs);
    out(QStringLiteral("Disk %1 ejected").arg(whole.name));
    return 0;
}

int DiskUtility::rename(const QStringList &args)
{
    if (args.size() != 2)
        return usage();
    const platform::BlockDevice *b = resolve(args[0]);
    if (!b)
        return 1;
    const FileSystem *fs = FileSystems::forUDisksType(b->fsType);
    if (!b->hasFileSystem || !fs) {
        err(QStringLiteral("Volume on %1 cannot be renamed: it holds no file system that can be named").arg(b->name));
        return 1;
    }
    // The normalised form is what gets written, what remount() waits for and what the final
    // message shows.
    const QString label = fs->normaliseLabel(args[1]);
    if (!fs->labelFits(args[1])) {
        err(QStringLiteral("Volume on %1 cannot be renamed: the name takes %2 bytes, %3 labels hold at most %4")
                .arg(b->name)
                .arg(args[1].toUtf8().size())
                .arg(fs->displayName(b->fsVersion))
                .arg(fs->maxLabelLength()));
        return 1;
    }
    // Taken out of the record now, because the unmount path below replaces the snapshot that b
    // points into.
    const QString device = b->device;
    const QString id = b->name;
    const QString oldLabel = b->label;
    const bool wasMounted = !b->mountPoints.isEmpty();
    QString error;
    // Unmounted and mounted again, so that the mount folder takes the new name.
    if (wasMounted) {
        if (!m_disks.unmount(*b, &error)) {
            err(QStringLiteral("Volume on %1 could not be renamed: %2").arg(id, error));
            return 1;
        }
        // From here b points into the new snapshot; setLabel() has to be given this record, not
        // the one from before the unmount.
        b = settledAfterUnmount(device);
        if (!b) {
            err(QStringLiteral("Volume on %1 could not be renamed: the volume is gone").arg(id));
            return 1;
        }
    }
    if (!m_disks.setLabel(*b, label, &error)) {
        // Printed before the remount, which may overwrite the error text. The volume is then
        // mounted again, waiting for the old label since the new one was not written.
        err(QStringLiteral("Volume on %1 could not be renamed: %2").arg(id, error));
        if (wasMounted)
            remount(device, oldLabel, nullptr, &error);
        return 1;
    }
    QString mountPoint;
    // The label has already changed at this point, so the message says that the rename worked even
    // though the exit code is 1.
    if (wasMounted && !remount(device, label, &mountPoint, &error)) {
        err(QStringLiteral("Volume on %1 was renamed to %2 but could not be mounted again: %3").arg(id, label, error));
        return 1;
    }
    out(QStringLiteral("Volume on %1 renamed to %2").arg(id, label));
    return 0;
}

// Progress goes to stdout and errors to stderr. The exit code is 0 only when the check or repair
// ran and its result was good.
int DiskUtility::firstAid(const QStringList &args, bool repair)
{
    if (args.size() != 1)
        return usage();
    const platform::BlockDevice *b = resolve(args[0]);
    if (!b)
        return 1;
    const QString what = repair ? QStringLiteral("repair") : QStringLiteral("verification");
    const QString name = volumeLabel(*b);
    const QString id = b->name;
    const QString device = b->device;
    const QString label = b->label;
    const FileSystem *fs = FileSystems::forUDisksType(b->fsType);
    out(QStringLiteral("Started file system %1 on %2 (%3)").arg(what, id, name));
    // Repair and verification are asked about separately, as a file system may support one and not
    // the other. This is settled before the unmount, so a volume that cannot be checked stays
    // mounted.
    if (!b->hasFileSystem || !fs || !(repair ? fs->canRepair() : fs->canCheck())) {
        const QString type = b->hasFileSystem ? platform::fileSystemName(*b) : QStringLiteral("no file system");
        out(QStringLiteral("File system %1 is not available for %2 volumes").arg(what, type));
        err(QStringLiteral("Error: %1 (%2) cannot be checked on this system").arg(id, type));
        return 1;
    }
    // UDisks2 checks only unmounted file systems; the volume is given back
    // mounted as it was found.
    const bool wasMounted = !b->mountPoints.isEmpty();
    QString error;
    if (wasMounted) {
        out(QStringLiteral("Unmounting disk"));
        if (!m_disks.unmount(*b, &error)) {
            out(QStringLiteral("File system %1 could not start: the volume is in use").arg(what));
            err(QStringLiteral("Error: could not unmount %1: %2").arg(id, error));
            return 1;
        }
        b = settledAfterUnmount(device);
        if (!b) {
            err(QStringLiteral("Error: the volume on %1 is gone").arg(id));
            return 1;
        }
    }
    out(QStringLiteral("%1 file system (%2)")
            .arg(repair ? QStringLiteral("Repairing") : QStringLiteral("Checking"), fs->displayName(b->fsVersion)));
    bool good = false;
    // Two answers come back: ran says whether the operation took place, good what it found. A
    // verification that completes on a damaged volume gives ran true and good false, which is
    // reported as corrupt and returns 1, not as a failed run.
    const bool ran = repair ? m_disks.repair(*b, &good, &error) : m_disks.check(*b, &good, &error);
    int status = 0;
    if (!ran) {
        out(QStringLiteral("File system %1 failed: %2").arg(what, error));
        err(QStringLiteral("Error: %1 of %2 failed: %3").arg(what, id, error));
        status = 1;
    } else if (repair) {
        out(good ? QStringLiteral("The volume %1 was repaired successfully").arg(name)
                 : QStringLiteral("The volume %1 could not be repaired").arg(name));
        status = good ? 0 : 1;
    } else {
        out(good ? QStringLiteral("The volume %1 appears to be OK").arg(name)
                 : QStringLiteral("The volume %1 was found corrupt and needs to be repaired").arg(name));
        status = good ? 0 : 1;
    }
    // Reached after a failed or bad check as well, so the volume is not left unmounted for that
    // reason. A failed remount is printed but does not change the status, which speaks for the
    // check or repair alone.
    if (wasMounted) {
        out(QStringLiteral("Remounting disk"));
        if (!remount(device, label, nullptr, &error))
            err(QStringLiteral("Error: could not mount %1 again: %2").arg(id, error));
    }
    out(QStringLiteral("Finished file system %1 on %2 (%3)").arg(what, id, name));
    return status;
}
