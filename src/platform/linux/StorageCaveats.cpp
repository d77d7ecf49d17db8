#include "platform/StorageCaveats.h"

#include "platform/Drives.h"
#include "platform/MountTable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <vector>

namespace platform {
namespace {

// Magic numbers of the file systems that never overwrite in place.
constexpr unsigned long kBtrfsMagic = 0x9123683E;
constexpr unsigned long kZfsMagic = 0x2FC12FC1;
constexpr unsigned long kBcachefsMagic = 0xCA451A4E;

struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
};

QString errnoText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Whether any extent of the file is also another file's. The extents are read
// in batches; an ioctl the file system lacks leaves the answer at no.
bool hasSharedExtents(int fd)
{
    constexpr unsigned kBatch = 128;
    std::vector<char> buf(sizeof(fiemap) + kBatch * sizeof(fiemap_extent));
    auto *map = reinterpret_cast<fiemap *>(buf.data());
    __u64 start = 0;
    for (;;) {
        std::memset(buf.data(), 0, buf.size());
        map->fm_start = start;
        map->fm_length = FIEMAP_MAX_OFFSET - start;
        map->fm_extent_count = kBatch;
        if (::ioctl(fd, FS_IOC_FIEMAP, map) != 0 || map->fm_mapped_extents == 0)
            return false;
        for (unsigned i = 0; i < map->fm_mapped_extents; ++i) {
            const fiemap_extent &e = map->fm_extents[i];
            if (e.fe_flags & FIEMAP_EXTENT_SHARED)
                return true;
            if (e.fe_flags & FIEMAP_EXTENT_LAST)
                return false;
        }
        const fiemap_extent &last = map->fm_extents[map->fm_mapped_extents - 1];
        if (last.fe_logical + last.fe_length <= start)
            return false;
        start = last.fe_logical + last.fe_length;
    }
}

constexpr unsigned long kOverlayMagic = 0x794C7630;
constexpr unsigned long kTmpfsMagic = 0x01021994;
// More files than this below one chosen folder are not all looked at.
constexpr int kMaxFilesLooked = 200000;

bool isStackingType(const QString &fsType)
{
    static const QStringList types = {QStringLiteral("overlay"),           QStringLiteral("aufs"),
                                      QStringLiteral("unionfs"),           QStringLiteral("fuse.unionfs"),
                                      QStringLiteral("fuse.unionfs-fuse"), QStringLiteral("fuse.fuse-overlayfs"),
                                      QStringLiteral("fuse.mergerfs")};
    return types.contains(fsType);
}

bool canShareExtents(const QString &fsType)
{
    return fsType == QLatin1String("xfs") || fsType == QLatin1String("btrfs") || fsType == QLatin1String("ocfs2")
           || fsType == QLatin1String("bcachefs");
}

bool hasInlineData(int fd)
{
    int flags = 0;
#ifdef FS_INLINE_DATA_FL
    return ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_INLINE_DATA_FL);
#else
    return ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & 0x10000000);
#endif
}

// Whether the ext2/3/4 file system on the device dev can keep data inline
// at all (its superblock's "inline_data" feature): 1 it can, 0 it cannot, -1
// when the device cannot be read (a desktop user may not read the disk;
// then every small file is looked at). Without the feature no file holds
// inline data, and a folder's files need no look for it.
int extInlineDataFeature(const MountEntry &m, dev_t dev)
{
    const QByteArray source = QFile::encodeName(m.source);
    if (!source.startsWith("/dev/"))
        return -1;
    const int fd = ::open(source.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return -1;
    Fd guard(fd);
    struct stat st {
    };
    if (::fstat(fd, &st) != 0 || !S_ISBLK(st.st_mode) || st.st_rdev != dev)
        return -1;
    // The superblock is the kilobyte after the first, little-endian.
    unsigned char sb[1024];
    if (::pread(fd, sb, sizeof sb, 1024) != ssize_t(sizeof sb))
        return -1;
    constexpr unsigned kMagic = 0xEF53;
    constexpr unsigned kIncompatInlineData = 0x8000;
    const unsigned magic = unsigned(sb[0x38]) | unsigned(sb[0x39]) << 8;
    const unsigned incompat = unsigned(sb[0x60]) | unsigned(sb[0x61]) << 8 | unsigned(sb[0x62]) << 16
                              | unsigned(sb[0x63]) << 24;
    if (magic != kMagic)
        return -1;
    return (incompat & kIncompatInlineData) ? 1 : 0;
}

// The option's value in a comma-separated option list ("lowerdir=/a:/b").
QString optionValue(const QString &options, const QString &key)
{
    for (const QString &o : options.split(QLatin1Char(','))) {
        if (o.startsWith(key + QLatin1Char('=')))
            return o.mid(key.size() + 1);
    }
    return QString();
}

// The lower layers of an overlay mount, from its options.
QStringList lowerLayers(const MountEntry &m)
{
    if (m.fsType != QLatin1String("overlay"))
        return {};
    QStringList layers;
    for (const QString &l : optionValue(m.superOptions, QStringLiteral("lowerdir")).split(QLatin1Char(':'))) {
        if (!l.isEmpty())
            layers << l;
    }
    return layers;
}

// Whether the path, taken relative to the overlay's mount point, names
// something in a lower layer.
bool inLowerLayerOf(const MountEntry &m, const QByteArray &path)
{
    const QByteArray mp = QFile::encodeName(m.mountPoint);
    QByteArray rel;
    if (path == mp)
        rel = "";
    else if (path.startsWith(mp == "/" ? mp : mp + '/'))
        rel = path.mid(mp == "/" ? 1 : mp.size() + 1);
    else
        return false;
    for (const QString &layer : lowerLayers(m)) {
        struct stat st {
        };
        const QByteArray candidate = QFile::encodeName(layer) + (rel.isEmpty() ? QByteArray() : '/' + rel);
        if (::lstat(candidate.constData(), &st) == 0)
            return true;
    }
    return false;
}

// Whether the item at path carries a value in an attribute of the user's
// (user.*) or of trusted programs (trusted.*); security labels and ACLs are
// the system's, not the user's data.
bool hasAttributeValues(const char *path)
{
    ssize_t len = ::llistxattr(path, nullptr, 0);
    if (len <= 0)
        return false;
    std::vector<char> names(std::size_t(len) + 1, '\0');
    len = ::llistxattr(path, names.data(), names.size() - 1);
    for (ssize_t i = 0; i < len; i += ssize_t(std::strlen(names.data() + i)) + 1) {
        const char *name = names.data() + i;
        if ((std::strncmp(name, "user.", 5) == 0 || std::strncmp(name, "trusted.", 8) == 0)
            && ::lgetxattr(path, name, nullptr, 0) > 0)
            return true;
    }
    return false;
}

bool isFlagLocked(const struct statx &sx)
{
    constexpr quint64 kLocks = STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND;
    return (sx.stx_attributes_mask & kLocks) && (sx.stx_attributes & kLocks);
}

// What only a look at each file below a folder can tell.
struct Looks {
    bool shared = false;     // whether extents can be shared here
    bool inlined = false;    // whether ext4 may keep data inline here
    bool attributes = false; // whether attribute values outlive their files here (a journal or log)
    const MountEntry *overlay = nullptr;
};

bool allSeen(const Looks &want, const StorageCaveats &c)
{
    return (!want.shared || c.sharedExtents) && (!want.inlined || c.inlineData)
           && (!want.attributes || c.attributesLogged) && (!want.overlay || c.lowerLayerCopy) && c.flagLocked;
}

// The files below a folder, without entering another mount, for what only a
// look at each file can tell.
void lookBelow(const QByteArray &folder, dev_t dev, const Looks &want, StorageCaveats &c)
{
    std::vector<QByteArray> stack{folder};
    int looked = 0;
    while (!stack.empty() && looked < kMaxFilesLooked) {
        const QByteArray dir = stack.back();
        stack.pop_back();
        const int dfd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (dfd < 0)
            continue;
        DIR *d = ::fdopendir(dfd);
        if (!d) {
            ::close(dfd);
            continue;
        }
        while (const dirent *e = ::readdir(d)) {
            if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
                continue;
            struct statx sx {
            };
            if (::statx(dfd, e->d_name, AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_SIZE | STATX_INO, &sx) != 0)
                continue;
            const mode_t type = sx.stx_mode & S_IFMT;
            const QByteArray child = dir + '/' + e->d_name;
            // An overlay reports the device of the layer a file comes from.
            if (want.overlay && !c.lowerLayerCopy && type != S_IFDIR && inLowerLayerOf(*want.overlay, child))
                c.lowerLayerCopy = true;
            if (makedev(sx.stx_dev_major, sx.stx_dev_minor) != dev)
                continue;
            if (!c.flagLocked && isFlagLocked(sx))
                c.flagLocked = true;
            if (++looked > kMaxFilesLooked)
                break;
            if (want.attributes && !c.attributesLogged && (type == S_IFDIR || type == S_IFREG))
                c.attributesLogged = hasAttributeValues(child.constData());
            if (type == S_IFDIR) {
                stack.push_back(child);
                continue;
            }
            // Inline data lives in the inode, which is never larger than a
            // block: a file of a block or more needs no look for it.
            const bool inlineCandidate = want.inlined && !c.inlineData && sx.stx_size > 0
                                         && sx.stx_size < sx.stx_blksize;
            if (type != S_IFREG || ((!want.shared || c.sharedExtents) && !inlineCandidate))
                continue;
            const int fd = ::openat(dfd, e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
            if (fd < 0)
                continue;
            if (want.shared && !c.sharedExtents)
                c.sharedExtents = hasSharedExtents(fd);
            if (inlineCandidate)
                c.inlineData = hasInlineData(fd);
            ::close(fd);
        }
        ::closedir(d);
        if (allSeen(want, c))
            return;
    }
}

// Whether the ext3/ext4 file system on the block device dev keeps a journal:
// jbd2 lists every journal it runs in /proc/fs/jbd2 as "<device>-<inode>".
// When that cannot be told, it is taken to have one, as mkfs.ext4 makes it.
bool extJournaled(dev_t dev)
{
    if (!QFileInfo::exists(QStringLiteral("/proc/fs")))
        return true;
    const QDir jbd2(QStringLiteral("/proc/fs/jbd2"));
    if (!jbd2.exists())
        return false; // no journal runs anywhere
    const QString name = blockName(major(dev), minor(dev));
    if (name.isEmpty())
        return true;
    return !jbd2.entryList({name + QStringLiteral("-*")}, QDir::Dirs | QDir::NoDotAndDotDot).isEmpty();
}

QString copyOnWriteName(unsigned long magic)
{
    switch (magic) {
    case kBtrfsMagic: return QStringLiteral("btrfs");
    case kZfsMagic: return QStringLiteral("zfs");
    case kBcachefsMagic: return QStringLiteral("bcachefs");
    default: return QString();
    }
}

} // namespace

bool inLowerLayer(const QByteArray &path)
{
    const int fd = ::open(path.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    Fd guard(fd);
    struct stat st {
    };
    MountEntry m;
    return ::fstat(fd, &st) == 0 && mountOfOpenFile(fd, &m) && inLowerLayerOf(m, path);
}

StorageCaveats storageCaveats(const QString &path)
{
    StorageCaveats c;
    const QByteArray p = QFile::encodeName(path);
    const int fd = ::open(p.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        c.error = errnoText();
        return c;
    }
    Fd guard(fd);
    struct stat st {
    };
    struct statfs sf {
    };
    if (::fstat(fd, &st) != 0 || ::fstatfs(fd, &sf) != 0) {
        c.error = errnoText();
        return c;
    }
    c.examined = true;

    MountEntry mount;
    const bool mounted = mountOfOpenFile(fd, &mount);
    c.fileSystem = copyOnWriteName(static_cast<unsigned long>(sf.f_type));
    c.copyOnWrite = !c.fileSystem.isEmpty();
    if (!c.copyOnWrite && mounted) {
        c.fileSystem = mount.fsType;
        c.copyOnWrite = mount.fsType == QLatin1String("btrfs") || mount.fsType == QLatin1String("zfs")
                        || mount.fsType == QLatin1String("bcachefs");
    }

    c.stacked = static_cast<unsigned long>(sf.f_type) == kOverlayMagic || (mounted && isStackingType(mount.fsType));
    c.inMemory = static_cast<unsigned long>(sf.f_type) == kTmpfsMagic;
    c.canClearFlags = ::geteuid() == 0;
    const bool ext = mounted && (mount.fsType == QLatin1String("ext4") || mount.fsType == QLatin1String("ext3"));
    c.journaledData = ext && optionValue(mount.superOptions, QStringLiteral("data")) == QLatin1String("journal");
    const MountEntry *overlay = mounted && mount.fsType == QLatin1String("overlay") ? &mount : nullptr;
    if (overlay)
        c.lowerLayerCopy = inLowerLayerOf(*overlay, p);
    // XFS logs every change of metadata; ext3/ext4 do where they keep a journal.
    const bool logsAttributes = mounted && (mount.fsType == QLatin1String("xfs") || (ext && extJournaled(st.st_dev)));
    if (logsAttributes && (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)))
        c.attributesLogged = hasAttributeValues(p.constData());
    {
        struct statx sx {
        };
        c.flagLocked = ::statx(fd, "", AT_EMPTY_PATH, STATX_TYPE, &sx) == 0 && isFlagLocked(sx);
    }

    if (S_ISREG(st.st_mode)) {
        // FIEMAP needs a real descriptor; it must be the file examined above,
        // not whatever took its name meanwhile.
        const int rfd = ::open(p.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (rfd >= 0) {
            Fd rguard(rfd);
            struct stat rst {
            };
            if (::fstat(rfd, &rst) == 0 && rst.st_dev == st.st_dev && rst.st_ino == st.st_ino) {
                c.sharedExtents = hasSharedExtents(rfd);
                c.inlineData = ext && hasInlineData(rfd);
            }
        }
    } else if (S_ISDIR(st.st_mode)) {
        Looks want;
        want.shared = !c.copyOnWrite && mounted && canShareExtents(mount.fsType);
        // One file is asked directly; a folder's files are looked at one by
        // one, for inline data only where the file system can keep it.
        want.inlined = ext && extInlineDataFeature(mount, st.st_dev) != 0;
        want.attributes = logsAttributes;
        want.overlay = overlay;
        if (!allSeen(want, c))
            lookBelow(p, st.st_dev, want, c);
    }

    if (mounted) {
        // Flash storage anywhere the bytes end up remaps what is overwritten.
        const DeviceChain chain = deviceChainOfMount(mount);
        c.deviceChain = chain.names();
        for (const Drive &d : chain.devices) {
            if (!chain.ends.contains(d.name))
                continue;
            c.nonRotational = c.nonRotational || (d.rotational.has_value() && !*d.rotational);
            c.discards = c.discards || d.discard;
        }
    }
    return c;
}

} // namespace platform
