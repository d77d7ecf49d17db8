#include "platform/linux/UDisksDisks.h"

#include "platform/linux/UDisksChangeListener.h"

#include "platform/MountTable.h"

#include <QCollator>
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

const QString kService = QStringLiteral("org.freedesktop.UDisks2");
const QString kRoot = QStringLiteral("/org/freedesktop/UDisks2");
const QString kPrefix = QStringLiteral("org.freedesktop.UDisks2.");
// Formatting, checking and repairing a large volume take far longer than the
// bus's default time-out.
constexpr int kLongCallMs = 6 * 3600 * 1000;

using InterfaceMap = QMap<QString, QVariantMap>;
using ObjectMap = QMap<QDBusObjectPath, InterfaceMap>;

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

QString objectPath(const QVariant &v)
{
    const QString p = v.value<QDBusObjectPath>().path();
    return p == QLatin1String("/") ? QString() : p;
}

QString bestError(const QDBusMessage &m)
{
    const QString text = m.errorMessage();
    return text.isEmpty() ? m.errorName() : text;
}

DriveInfo driveFrom(const QString &path, const InterfaceMap &ifs)
{
    const QVariantMap d = ifs.value(kPrefix + QStringLiteral("Drive"));
    DriveInfo drive;
    drive.objectPath = path;
    drive.vendor = d.value(QStringLiteral("Vendor")).toString();
    drive.model = d.value(QStringLiteral("Model")).toString();
    drive.serial = d.value(QStringLiteral("Serial")).toString();
    drive.connectionBus = d.value(QStringLiteral("ConnectionBus")).toString();
    drive.size = d.value(QStringLiteral("Size")).toULongLong();
    // 0 is a drive that does not spin; -1 one that spins at a rate it does not tell.
    drive.rotational = d.value(QStringLiteral("RotationRate")).toInt() != 0;
    drive.ejectable = d.value(QStringLiteral("Ejectable")).toBool();
    drive.removable = d.value(QStringLiteral("Removable")).toBool();
    drive.mediaRemovable = d.value(QStringLiteral("MediaRemovable")).toBool();
    drive.canPowerOff = d.value(QStringLiteral("CanPowerOff")).toBool();
    if (ifs.contains(kPrefix + QStringLiteral("Drive.Ata"))) {
        const QVariantMap ata = ifs.value(kPrefix + QStringLiteral("Drive.Ata"));
        drive.ata.present = true;
        drive.ata.securityFrozen = ata.value(QStringLiteral("SecurityFrozen")).toBool();
        drive.ata.eraseMinutes = ata.value(QStringLiteral("SecurityEraseUnitMinutes")).toInt();
        drive.ata.enhancedEraseMinutes = ata.value(QStringLiteral("SecurityEnhancedEraseUnitMinutes")).toInt();
    }
    return drive;
}

BlockDevice blockFrom(const QString &path, const InterfaceMap &ifs)
{
    const QVariantMap b = ifs.value(kPrefix + QStringLiteral("Block"));
    BlockDevice block;
    block.objectPath = path;
    block.device = byteString(b.value(QStringLiteral("Device")).toByteArray());
    block.name = QFileInfo(block.device).fileName();
    block.symlinks = byteStrings(b.value(QStringLiteral("Symlinks")));
    block.size = b.value(QStringLiteral("Size")).toULongLong();
    block.deviceNumber = b.value(QStringLiteral("DeviceNumber")).toULongLong();
    block.readOnly = b.value(QStringLiteral("ReadOnly")).toBool();
    block.hintIgnore = b.value(QStringLiteral("HintIgnore")).toBool();
    block.usage = b.value(QStringLiteral("IdUsage")).toString();
    block.fsType = b.value(QStringLiteral("IdType")).toString();
    block.fsVersion = b.value(QStringLiteral("IdVersion")).toString();
    block.label = b.value(QStringLiteral("IdLabel")).toString();
    block.uuid = b.value(QStringLiteral("IdUUID")).toString();
    block.drivePath = objectPath(b.value(QStringLiteral("Drive")));
    block.cryptoBackingPath = objectPath(b.value(QStringLiteral("CryptoBackingDevice")));
    if (ifs.contains(kPrefix + QStringLiteral("Filesystem"))) {
        block.hasFileSystem = true;
        block.mountPoints = byteStrings(
            ifs.value(kPrefix + QStringLiteral("Filesystem")).value(QStringLiteral("MountPoints")));
    }
    if (ifs.contains(kPrefix + QStringLiteral("Partition"))) {
        const QVariantMap p = ifs.value(kPrefix + QStringLiteral("Partition"));
        BlockDevice::Partition part;
        part.tablePath = objectPath(p.value(QStringLiteral("Table")));
        part.type = p.value(QStringLiteral("Type")).toString();
        part.uuid = p.value(QStringLiteral("UUID")).toString();
        part.number = p.value(QStringLiteral("Number")).toInt();
        part.isContainer = p.value(QStringLiteral("IsContainer")).toBool();
        block.partition = part;
    }
    if (ifs.contains(kPrefix + QStringLiteral("PartitionTable")))
        block.tableType =
            ifs.value(kPrefix + QStringLiteral("PartitionTable")).value(QStringLiteral("Type")).toString();
    if (ifs.contains(kPrefix + QStringLiteral("Loop"))) {
        block.isLoop = true;
        block.backingFile = byteString(
            ifs.value(kPrefix + QStringLiteral("Loop")).value(QStringLiteral("BackingFile")).toByteArray());
    }
    if (ifs.contains(kPrefix + QStringLiteral("Encrypted"))) {
        block.isEncrypted = true;
        block.cleartextPath = objectPath(
            ifs.value(kPrefix + QStringLiteral("Encrypted")).value(QStringLiteral("CleartextDevice")));
    }
    return block;
}

// Whether the kernel still has a file system of device mounted. The
// service's view can run ahead of it while a FUSE daemon finishes.
bool kernelHasMounted(const QString &device, bool *fuse = nullptr)
{
    const QString real = QFileInfo(device).canonicalFilePath();
    bool mounted = false;
    for (const MountEntry &e : mountTable()) {
        if (e.source == device || (!real.isEmpty() && e.source == real)) {
            mounted = true;
            if (fuse && e.fsType.startsWith(QLatin1String("fuse")))
                *fuse = true;
        }
    }
    return mounted;
}

// Whether another process still has device open: a FUSE daemon (ntfs-3g,
// exfat-fuse) outlives its kernel mount until it has written out what it
// holds, and nothing may write to the device before it has let go. Only an
// open descriptor on the device counts; a command line that merely names the
// device (our own caller's, "dravoni-cli wipe-volume /dev/loop0") does not.
bool deviceHeldOpen(const QString &device)
{
    struct stat wanted = {};
    if (::stat(QFile::encodeName(device).constData(), &wanted) != 0 || !S_ISBLK(wanted.st_mode))
        return false;
    const QString self = QString::number(QCoreApplication::applicationPid());
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &pid : pids) {
        if (!pid.front().isDigit() || pid == self)
            continue;
        const QString fdDir = QStringLiteral("/proc/%1/fd").arg(pid);
        const QStringList fds = QDir(fdDir).entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot);
        for (const QString &fd : fds) {
            struct stat st = {};
            // stat follows the descriptor's link to what it has open.
            if (::stat(QFile::encodeName(fdDir + QLatin1Char('/') + fd).constData(), &st) == 0 && S_ISBLK(st.st_mode)
                && st.st_rdev == wanted.st_rdev)
                return true;
        }
    }
    return false;
}

// Waits until settled() holds, woken by a change of the kernel's mount table
// and by every close of the device node, until the deadline.
bool waitForRelease(const QString &device, const std::function<bool()> &settled, int timeoutMs)
{
    if (settled())
        return true;
    const int table = ::open(QFile::encodeName(mountTableFile()).constData(), O_RDONLY | O_CLOEXEC);
    const int notify = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (notify >= 0)
        ::inotify_add_watch(notify, QFile::encodeName(device).constData(), IN_CLOSE_WRITE | IN_CLOSE_NOWRITE);
    const QDeadlineTimer deadline(timeoutMs);
    bool done = false;
    while (!(done = settled()) && !deadline.hasExpired()) {
        pollfd fds[2] = {{table, POLLPRI, 0}, {notify, POLLIN, 0}};
        const int left = int(std::min<qint64>(deadline.remainingTime(), 1000));
        if (::poll(fds, 2, left) > 0 && (fds[1].revents & POLLIN)) {
            char buf[4096];
            while (::read(notify, buf, sizeof buf) > 0) {
            }
        }
        if (fds[0].revents & POLLPRI) {
            // The table is read again from the start after each change.
            ::lseek(table, 0, SEEK_SET);
            char buf[4096];
            while (::read(table, buf, sizeof buf) > 0) {
            }
        }
    }
    if (table >= 0)
        ::close(table);
    if (notify >= 0)
        ::close(notify);
    return done;
}

bool isBusy(const QString &why)
{
    return why.contains(QLatin1String("busy"), Qt::CaseInsensitive)
           || why.contains(QLatin1String("in use"), Qt::CaseInsensitive);
}

// How long a device that another program still holds is given to let go.
constexpr int kReleaseMs = 6000;

} // namespace

bool UDisksDisks::call(const QString &path, const QString &interface, const QString &method, const QVariantList &args,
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

std::optional<DiskSnapshot> UDisksDisks::snapshot(QString *error)
{
    static const bool registered = [] {
        qDBusRegisterMetaType<InterfaceMap>();
        qDBusRegisterMetaType<ObjectMap>();
        return true;
    }();
    Q_UNUSED(registered);

    if (!QDBusConnection::systemBus().isConnected()) {
        if (error)
            *error = QStringLiteral("The system bus is not running");
        return std::nullopt;
    }
    QDBusMessage m = QDBusMessage::createMethodCall(
        kService, kRoot, QStringLiteral("org.freedesktop.DBus.ObjectManager"), QStringLiteral("GetManagedObjects"));
    const QDBusReply<ObjectMap> reply = QDBusConnection::systemBus().call(m);
    if (!reply.isValid()) {
        if (error)
            *error = QStringLiteral("UDisks2 is not available: ") + reply.error().message();
        return std::nullopt;
    }
    DiskSnapshot s;
    const ObjectMap objects = reply.value();
    for (auto it = objects.begin(); it != objects.end(); ++it) {
        const InterfaceMap &ifs = it.value();
        if (ifs.contains(kPrefix + QStringLiteral("Drive")))
            s.drives.insert(it.key().path(), driveFrom(it.key().path(), ifs));
        if (ifs.contains(kPrefix + QStringLiteral("Block")))
            s.blocks.append(blockFrom(it.key().path(), ifs));
    }
    // Kernel order (loop0, loop1, loop10, sda, sda1) reads best and stays stable.
    QCollator collator;
    collator.setNumericMode(true);
    std::sort(s.blocks.begin(), s.blocks.end(),
              [&](const BlockDevice &a, const BlockDevice &b) { return collator.compare(a.name, b.name) < 0; });
    return s;
}

std::optional<DiskSnapshot> UDisksDisks::waitFor(const Condition &holds, int timeoutMs,
                                                 const std::function<bool()> &stop)
{
    // Listening starts before the first look, so a change between the look
    // and the wait is not missed.
    UDisksChangeListener listener;
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        listener.takeChange();
        if (const std::optional<DiskSnapshot> s = snapshot(); s && holds(*s))
            return s;
        if (deadline.hasExpired() || (stop && stop()))
            return std::nullopt;
        if (listener.takeChange())
            continue;
        QEventLoop loop;
        listener.loop = &loop;
        QTimer limit;
        limit.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
        limit.start(int(std::max<qint64>(0, deadline.remainingTime())));
        QTimer stopCheck;
        if (stop) {
            QObject::connect(&stopCheck, &QTimer::timeout, &loop, [&] {
                if (stop())
                    loop.quit();
            });
            stopCheck.start(50);
        }
        loop.exec();
        listener.loop = nullptr;
    }
}

bool UDisksDisks::mount(const BlockDevice &block, QString *mountPoint, QString *error)
{
    for (int attempt = 1;; ++attempt) {
        QVariantList reply;
        QString why;
        if (call(block.objectPath, kPrefix + QStringLiteral("Filesystem"), QStringLiteral("Mount"), {QVariantMap()},
                 &reply, &why)) {
            if (mountPoint && !reply.isEmpty())
                *mountPoint = reply.first().toString();
            return true;
        }
        // A FUSE daemon of the previous mount may still hold the device while
        // it exits; a new one cannot open it until then.
        if (attempt == 2 || !isBusy(why) || kernelHasMounted(block.device)
            || !waitForRelease(
                block.device, [&] { return !deviceHeldOpen(block.device); }, kReleaseMs)) {
            if (error)
                *error = why;
            return false;
        }
    }
}

bool UDisksDisks::unmount(const BlockDevice &block, QString *error)
{
    // Right after files were written or a volume was mounted, a FUSE daemon
    // (ntfs-3g releases closed files asynchronously) or udev's probe can hold
    // the mount for a moment; the kernel then says "target is busy". Only a
    // volume that stays busy is a failure, and only the kernel's mount table
    // says for certain that it is gone.
    bool fuse = false;
    kernelHasMounted(block.device, &fuse);
    const auto released = [&] { return !kernelHasMounted(block.device) && !(fuse && deviceHeldOpen(block.device)); };
    for (int attempt = 1;; ++attempt) {
        QString why;
        const bool ok = call(block.objectPath, kPrefix + QStringLiteral("Filesystem"), QStringLiteral("Unmount"),
                             {QVariantMap()}, nullptr, &why);
        if (ok || (attempt > 1 && !kernelHasMounted(block.device))) {
            // The daemon behind a FUSE mount lets the device go a little
            // after the kernel has dropped the mount.
            waitForRelease(block.device, released, kReleaseMs);
            return true;
        }
        if (attempt == 3 || !(isBusy(why) || why.contains(QLatin1String("not mounted")))) {
            if (error)
                *error = why;
            return false;
        }
        // Tried again once the mount table changes or a holder closes the
        // device, or when the wait is up.
        waitForRelease(
            block.device, [&] { return !kernelHasMounted(block.device); }, kReleaseMs / 3);
    }
}

bool UDisksDisks::format(const BlockDevice &block, const QString &type, const QString &label, QString *error)
{
    QVariantMap options;
    if (!label.isEmpty())
        options.insert(QStringLiteral("label"), label);
    // A partition's type follows its new file system.
    options.insert(QStringLiteral("update-partition-type"), true);
    return call(block.objectPath, kPrefix + QStringLiteral("Block"), QStringLiteral("Format"), {type, options}, nullptr,
                error, kLongCallMs);
}

bool UDisksDisks::setLabel(const BlockDevice &block, const QString &label, QString *error)
{
    return call(block.objectPath, kPrefix + QStringLiteral("Filesystem"), QStringLiteral("SetLabel"),
                {label, QVariantMap()}, nullptr, error, kLongCallMs);
}

bool UDisksDisks::check(const BlockDevice &block, bool *consistent, QString *error)
{
    QVariantList reply;
    if (!call(block.objectPath, kPrefix + QStringLiteral("Filesystem"), QStringLiteral("Check"), {QVariantMap()},
              &reply, error, kLongCallMs))
        return false;
    *consistent = !reply.isEmpty() && reply.first().toBool();
    return true;
}

bool UDisksDisks::repair(const BlockDevice &block, bool *repaired, QString *error)
{
    QVariantList reply;
    if (!call(block.objectPath, kPrefix + QStringLiteral("Filesystem"), QStringLiteral("Repair"), {QVariantMap()},
              &reply, error, kLongCallMs))
        return false;
    *repaired = !reply.isEmpty() && reply.first().toBool();
    return true;
}

bool UDisksDisks::deleteLoop(const BlockDevice &block, QString *error)
{
    return call(block.objectPath, kPrefix + QStringLiteral("Loop"), QStringLiteral("Delete"), {QVariantMap()}, nullptr,
                error);
}

bool UDisksDisks::eject(const DriveInfo &drive, QString *error)
{
    return call(drive.objectPath, kPrefix + QStringLiteral("Drive"), QStringLiteral("Eject"), {QVariantMap()}, nullptr,
                error);
}

bool UDisksDisks::powerOff(const DriveInfo &drive, QString *error)
{
    return call(drive.objectPath, kPrefix + QStringLiteral("Drive"), QStringLiteral("PowerOff"), {QVariantMap()},
                nullptr, error);
}

bool UDisksDisks::ataSecurityErase(const DriveInfo &drive, bool enhanced, QString *error)
{
    // An erase takes as long as the drive needs; the drive's own estimate is
    // at most a few hours, and a day is the bus's limit here.
    return call(drive.objectPath, kPrefix + QStringLiteral("Drive.Ata"), QStringLiteral("SecurityEraseUnit"),
                {QVariantMap{{QStringLiteral("enhanced"), enhanced}}}, nullptr, error, 24 * 3600 * 1000);
}

namespace {
Disks *g_replacement = nullptr;
} // namespace

Disks &disks()
{
    static UDisksDisks system;
    return g_replacement ? *g_replacement : system;
}

void setDisks(Disks *replacement)
{
    g_replacement = replacement;
}

} // namespace platform
