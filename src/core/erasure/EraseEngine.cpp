// The erase engine.
//
// What overwriting a file can and cannot do
// -----------------------------------------
// Every file is overwritten in place with each pass of the chosen standard
// (its published sequence of random and fixed passes), each pass flushed to
// the device before the next one starts, read back past the cache after the
// last one and compared with what it wrote, then truncated,
// renamed and unlinked. That destroys the data only where the file system
// writes the new bytes over the old ones, on a device that does the same.
// Many do not:
//
// * Copy-on-write and log-structured file systems (btrfs, ZFS, APFS, F2FS,
//   NILFS) write every change to fresh blocks. The old content stays on the
//   disk until the space happens to be reused, and snapshots keep it
//   indefinitely. Overwriting in place is impossible there.
// * Journaling file systems (ext3/ext4 with data=journal, NTFS' log, JFS,
//   ReiserFS) may hold copies of recent data in the journal. Extended
//   attributes are metadata: their values are overwritten in place before
//   they are removed, but the journal keeps copies of the blocks that held
//   them until it wraps around. With the usual ext4 data=ordered mode only
//   metadata is journaled, and an overwrite does reach the file's own
//   blocks; the file's name and size still live on in old journal and
//   directory blocks for a while.
// * Flash storage (SSDs, USB sticks, SD cards) remaps every write to a new
//   physical page in its controller; the old page is erased whenever the
//   device decides. No program can address it. Only the device's own secure
//   erase, or full-disk encryption from the start, protects data on flash.
// * RAID mirrors, backups, network file systems, caches on other machines,
//   swap and hibernation images, and compressed or deduplicated volumes may
//   keep copies this procedure never sees.
//
// What it does guarantee: the file's logical content, as the file system
// presents it, is replaced before the file is removed, the page cache holds
// no copy afterwards, the random renames hide the original name from a
// casual directory scan, and nothing but what the user chose is touched.
//
// Why descriptors: a path is looked up anew by every system call, so a folder
// renamed or replaced by a link between two calls would send the second one
// somewhere else. Here only the chosen entry's parent is opened by path; the
// entry and everything below it is reached with openat(O_NOFOLLOW) from the
// descriptor of the folder that holds it, files are written through a
// descriptor whose inode was checked to be a regular file, and renames and
// unlinks go to the same folder descriptor. A folder on another mount (a
// separate file system or a bind mount) is never entered.
//
// The passes bypass the page cache (O_DIRECT for the block-aligned body, the
// unaligned tail written normally, then the file's cached pages dropped).
// Small files are overwritten in batches: pass p of every file of the batch,
// one flush of the file system, then pass p + 1; one flush per file per pass
// would otherwise cost more than the writing. A random pass fills its next
// chunk on a second thread while the current one is written.

#include "core/erasure/EraseEngine.h"

#include "core/erasure/PassWriting.h"
#include "core/erasure/ReadBack.h"
#include "core/erasure/ScopedFd.h"
#include "core/erasure/ShredNames.h"
#include "core/log/Log.h"
#include "platform/SecureRandom.h"
#include "platform/StorageCaveats.h"

#include <QFile>
#include <QMutex>

#include <atomic>
#include <thread>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <future>
#include <linux/fs.h>
#include <map>
#include <memory>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

#ifndef STATX_MNT_ID
#define STATX_MNT_ID 0x00001000U
#endif

namespace {

QMutex g_observerMutex;
ShredWriteObserver g_observer;

void notifyWrite(int pass, long long offset, const unsigned char *data, std::size_t bytes, bool direct)
{
    QMutexLocker lock(&g_observerMutex);
    if (g_observer)
        g_observer(pass, offset, data, bytes, direct);
}

} // namespace

void setShredWriteObserver(ShredWriteObserver observer)
{
    QMutexLocker lock(&g_observerMutex);
    g_observer = std::move(observer);
}

namespace erasure {

namespace {

// O_DIRECT wants the file offset, the length and the buffer address aligned to
// the device's logical block; 4096 covers both 512- and 4096-byte sectors.
constexpr std::size_t kDirectAlign = 4096;
// Files up to this size are overwritten in batches, pass by pass.
constexpr qint64 kSmallFileBytes = 1 << 20;
// Each flush of a batch waits for the file system's journal once; a batch
// holds up to three descriptors per file (the file, its folder, the
// read-back's), so it is kept well inside the descriptor limit.
constexpr int kBatchItems = 1024;
constexpr int kMinBatchItems = 16;
constexpr std::size_t kMaxFileThreads = 4;
constexpr qint64 kBatchBytes = 64 << 20;
constexpr int kMaxProblemsKept = 100;
constexpr unsigned long kOverlayMagic = 0x794C7630;
constexpr auto kProgressInterval = std::chrono::milliseconds(50);

QMutex g_hookMutex;
std::function<void(const QByteArray &)> g_beforeWrite;
std::function<void(int, int)> g_afterPass;
std::function<int(int, int)> g_afterFlush;

void afterPass(int pass, int fd)
{
    std::function<void(int, int)> hook;
    {
        QMutexLocker lock(&g_hookMutex);
        hook = g_afterPass;
    }
    if (hook)
        hook(pass, fd);
}

QString errnoText(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

EntryOutcome outcomeFor(int err)
{
    switch (err) {
    case ENOENT:
    case ENOTDIR:
    case ESTALE:
    case ELOOP: // O_NOFOLLOW met a link where a file or folder was listed
        return EntryOutcome::Vanished;
    case EROFS:
        return EntryOutcome::ReadOnlyFileSystem;
    case ENAMETOOLONG:
        return EntryOutcome::NameTooLong;
    case EACCES:
    case EPERM:
        return EntryOutcome::PermissionDenied;
    case EIO:
    case ENOSPC:
    case EDQUOT:
        return EntryOutcome::WriteFailed;
    default:
        return EntryOutcome::Incomplete;
    }
}

// What statx says about one name, without following a final link.
struct Node {
    mode_t mode = 0;
    dev_t dev = 0;
    ino_t ino = 0;
    nlink_t nlink = 0;
    qint64 size = 0;
    qint64 allocated = 0; // bytes of blocks the file holds (a sparse file's holes hold none)
    uid_t uid = 0;
    quint64 mountId = 0;
    bool hasMountId = false;
};

int statNode(int dirFd, const char *name, int flags, Node *out)
{
    struct statx sx;
    if (::statx(dirFd, name, flags | AT_STATX_SYNC_AS_STAT, STATX_BASIC_STATS | STATX_MNT_ID, &sx) != 0)
        return errno;
    out->mode = sx.stx_mode;
    out->dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    out->ino = ino_t(sx.stx_ino);
    out->nlink = nlink_t(sx.stx_nlink);
    out->size = qint64(sx.stx_size);
    out->allocated = qint64(sx.stx_blocks) * 512;
    out->uid = uid_t(sx.stx_uid);
    out->hasMountId = (sx.stx_mask & STATX_MNT_ID) != 0;
    out->mountId = sx.stx_mnt_id;
    return 0;
}

bool sameMount(const Node &a, const Node &b)
{
    if (a.dev != b.dev)
        return false;
    return !(a.hasMountId && b.hasMountId) || a.mountId == b.mountId;
}

struct AlignedBuffer {
    unsigned char *data = nullptr;
    std::size_t size = 0;
    AlignedBuffer() = default;
    AlignedBuffer(const AlignedBuffer &) = delete;
    AlignedBuffer &operator=(const AlignedBuffer &) = delete;
    ~AlignedBuffer() { std::free(data); }
    // Grows to at least bytes; the content is undefined afterwards.
    bool reserve(std::size_t bytes)
    {
        if (bytes <= size)
            return true;
        void *p = nullptr;
        if (posix_memalign(&p, kDirectAlign, bytes) != 0)
            return false;
        std::free(data);
        data = static_cast<unsigned char *>(p);
        size = bytes;
        return true;
    }
};

std::size_t roundUpToBlock(qint64 n)
{
    return std::max<std::size_t>(kDirectAlign, (std::size_t(n) + kDirectAlign - 1) / kDirectAlign * kDirectAlign);
}

// A piece of a file the passes write: one extent that holds data, cut to
// the chunk size.
struct Segment {
    qint64 offset = 0;
    qint64 length = 0;
};

// The parts of [from, to) that hold data, in pieces of at most chunk bytes.
// A hole reads as zeros and holds nothing; writing it would allocate it, and
// a sparse file of 1 GiB would fill a small volume before its tail was
// reached. A file system that cannot tell holes answers with one extent.
std::vector<Segment> dataSegments(int fd, qint64 from, qint64 to, qint64 chunk)
{
    std::vector<Segment> out;
    // Pages not yet written out (delayed allocation) count as data to
    // SEEK_DATA, so nothing needs flushing first.
    qint64 pos = from;
    while (pos < to) {
        qint64 start = pos, end = to;
        const off_t data = ::lseek(fd, off_t(pos), SEEK_DATA);
        if (data < 0) {
            if (errno == ENXIO)
                break; // only a hole up to the end
        } else {
            start = qint64(data);
            const off_t hole = ::lseek(fd, data, SEEK_HOLE);
            if (hole >= 0)
                end = std::min(to, qint64(hole));
        }
        if (start >= to)
            break;
        for (qint64 o = start; o < end; o += chunk)
            out.push_back({o, std::min(chunk, end - o)});
        if (end <= pos)
            break;
        pos = end;
    }
    return out;
}

bool setDirect(int fd, bool on)
{
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0)
        return false;
    const int wanted = on ? (flags | O_DIRECT) : (flags & ~O_DIRECT);
    return wanted == flags || fcntl(fd, F_SETFL, wanted) == 0;
}

// A file opened for overwriting. dirFd is a duplicate of its folder's
// descriptor so that a batch outlives the walk's position.
struct FileItem {
    ScopedFd dirFd;
    ScopedFd fd;
    QByteArray name;
    QByteArray path;
    Node node;
    bool directOk = true;
    bool directOn = false;
    bool failed = false;
    EntryOutcome outcome = EntryOutcome::Erased;
    int error = 0;
    std::vector<Segment> segments; // a small file's data extents, found at its first pass
    // What the last pass wrote, in file order, to be read back: its pieces
    // and, for a random pass, the digest of the bytes as they were written.
    std::vector<ReadBack::Range> lastPass;
    std::unique_ptr<StreamDigest> lastPassDigest;
    qint64 verified = 0; // bytes read back and found as written
    ScopedFd fetched;    // the last pass being read in from the device for the read-back (ReadBack::fetch)
    bool written = false; // some pass reached its content: if it fails now, it is damaged, not intact
    // A small file of a batch: written through the cache, then flushed with
    // the whole batch and checked file by file (see flushBatch).
    bool buffered = false;
    // Found inside a chosen folder: its name is renamed once before it goes,
    // and only what goes wrong is logged (the entry's line gives the count).
    bool inFolder = false;
    bool noAttributes = false; // the listing before the passes found no extended attribute at all
    bool pending = false;      // listed for a batch, not opened yet: node is what the walk saw
    int flushError = 0;        // how the write-out of the batch's last flush ended for it
    qint64 passBytes = 0;      // written by the batch's current pass, not yet counted in the progress
    bool grew = false;         // longer after the passes than before them (or not to be asked)
};

struct DirRemoval {
    ScopedFd parentFd;
    QByteArray name;
    QByteArray path;
    ino_t ino = 0;
};

class Run;

// The state of one chosen entry while it is erased.
struct EntryState {
    EntryResult *result = nullptr;
    Node root;              // the chosen entry as first measured
    // The inodes of the regular files the counting walk listed, sorted, and
    // which of them the erase met again: one that is never met was moved
    // away or deleted by someone else, and its content may still be on the
    // disk. Numbers only, 8 bytes a file; no paths.
    const std::vector<ino_t> *listed = nullptr;
    std::vector<bool> met;
    // On a stacking file system (overlayfs): each file is asked whether its
    // original lies in a lower layer.
    bool stacked = false;
    // The chosen folder is the top of a mounted file system: emptied, never removed.
    bool mountRoot = false;
    void meet(ino_t ino)
    {
        if (!listed)
            return;
        const auto it = std::lower_bound(listed->begin(), listed->end(), ino);
        if (it != listed->end() && *it == ino)
            met[std::size_t(it - listed->begin())] = true;
    }
    bool allMet() const { return std::find(met.begin(), met.end(), false) == met.end(); }
    void problem(const QByteArray &path, EntryOutcome outcome, int err)
    {
        ++result->problemCount;
        if (result->problems.size() < kMaxProblemsKept)
            result->problems.append({path, outcome, err});
    }
};

class Run
{
public:
    Run(const EraseOptions &options, const CancelToken &cancel, const ProgressCallback &progress)
        : m_options(options), m_cancel(cancel), m_progress(progress)
    {
        if (m_options.standard.passes.isEmpty())
            m_options.standard = EraserStandards::standard(0);
        m_passes = m_options.standard.passCount();
        m_state.passes = m_passes;
    }

    QList<EntryResult> run(const QList<QByteArray> &entries);

    // What the counting walk found under an entry before anything is written.
    struct Measure {
        qint64 files = 0;
        qint64 bytes = 0;
        int error = 0;
        int walkError = 0; // the first errno met below a folder (not read, or not entered)
        Node node;
        std::vector<ino_t> inodes; // of the regular files under a folder, sorted
    };

    QList<EntryResult> runAt(int dirFd, const QByteArray &folderPath, const QList<QByteArray> &names);
    Measure measureAt(int parentFd, const QByteArray &name, const QByteArray &path);

private:
    Measure measure(const QByteArray &entry);
    template <class Visitor> void walk(int parentFd, const QByteArray &name, int rootFd, QByteArray path, Visitor &v);
    void eraseEntry(const QByteArray &entry, const Measure &measured, EntryResult &result);
    void eraseEntryAt(int parentFd, const QByteArray &name, const QByteArray &entry, const Measure &measured,
                      EntryResult &result);
    QList<EntryResult> runAll(int dirFd, const QByteArray &folderPath, const QList<QByteArray> &entries);
    void eraseFolder(int parentFd, const QByteArray &name, int rootFd, const QByteArray &path, EntryState &es);
    void visitFile(int dirFd, const QByteArray &name, const QByteArray &path, const Node &n, EntryState &es);
    void eraseAlone(FileItem &item, EntryState &es);
    void removeLink(int dirFd, const QByteArray &name, const QByteArray &path, EntryState &es, bool chosen);
    void removeDir(DirRemoval &d, EntryState &es);

    // Files
    bool openForWriting(int dirFd, const QByteArray &name, const QByteArray &path, const Node &expected,
                        FileItem *item);
    bool writePass(FileItem &item, int pass, unsigned char *buf, std::size_t bufBytes, const unsigned char *pattern);
    bool writeChunk(FileItem &item, const unsigned char *buf, std::size_t n, long long offset, int pass);
    void overwriteLarge(FileItem &item);
    void overwriteSegments(FileItem &item, const std::vector<Segment> &segments, std::size_t chunk);
    void coverGrowth(FileItem &item);
    static std::vector<Segment> wholeOrData(const FileItem &item, qint64 chunk);
    bool overwriteAttributes(FileItem &item);
    bool renameOurs(FileItem &item, const QByteArray &from, QByteArray *to, int *err);
    const EraserStandards::Pass &passAt(int pass) const { return m_options.standard.passes.at(pass - 1); }
    bool verifying(int pass) const { return m_options.verify && pass == m_passes; }
    const unsigned char *patternBuffer(const EraserStandards::Pass &pass, long long offset, std::size_t bytes);
    void verify(FileItem &item);
    void finishFile(FileItem &item);
    bool renameWithin(int dirFd, const QByteArray &from, QByteArray *to, int *err);
    void flushBatch(EntryState &es);
    void recordFile(FileItem &item, EntryState &es, bool chosen);
    int touchedFd(dev_t dev, int fd);

    void report(bool force);
    bool cancelled() const { return m_cancel.isCancelled(); }
    int folderNamesFixed(int dirFd);
    void logRunner(const QString &line) const
    {
        if (m_options.runnerLog)
            Log::write(line);
    }

    EraseOptions m_options;
    const CancelToken &m_cancel;
    const ProgressCallback &m_progress;
    int m_passes = 1;
    EraseProgress m_state;
    std::chrono::steady_clock::time_point m_lastReport{};
    std::map<dev_t, ScopedFd> m_touched;
    AlignedBuffer m_buf[2];
    int m_bufHolds[2] = {-1, -1}; // the fixed pass whose bytes a buffer holds; -1: random or nothing
    // A fixed pass's bytes, one buffer for each phase of a three-byte
    // pattern (a piece may start anywhere in it), each filled once.
    AlignedBuffer m_patternBuf[3];
    EraserStandards::Pass m_patternIn[3];
    bool m_patternFilled[3] = {false, false, false};
    AlignedBuffer m_smallBuf;
    AlignedBuffer m_threadBuf[kMaxFileThreads]; // a random pass's bytes for each thread writing a batch
    ReadBack m_readBack;
    std::vector<FileItem> m_batch;
    std::vector<DirRemoval> m_dirs;
    qint64 m_batchBytes = 0;
    // The batch's files are opened and finished on several threads; what
    // they share (the folder flags' cache, the file systems touched) is
    // reached under this.
    QMutex m_sharedMutex;
    int m_batchItems = kBatchItems;
    // The folder whose flags were read last, and what they said.
    dev_t m_flagsDev = 0;
    ino_t m_flagsIno = 0;
    int m_flagsError = 0;
};

void Run::report(bool force)
{
    if (!m_progress)
        return;
    const auto now = std::chrono::steady_clock::now();
    if (!force && now - m_lastReport < kProgressInterval)
        return;
    m_lastReport = now;
    m_progress(m_state);
}

int Run::touchedFd(dev_t dev, int fd)
{
    auto it = m_touched.find(dev);
    if (it == m_touched.end())
        it = m_touched.emplace(dev, ScopedFd(fcntl(fd, F_DUPFD_CLOEXEC, 0))).first;
    return it->second.get();
}

// Splits an absolute (or relative) path into the folder that holds the entry
// and the entry's own name. False for a path that names no entry ("/", ".").
bool splitEntry(const QByteArray &entry, QByteArray *parent, QByteArray *name)
{
    QByteArray p = entry;
    while (p.size() > 1 && p.endsWith('/'))
        p.chop(1);
    const qsizetype slash = p.lastIndexOf('/');
    *parent = slash < 0 ? QByteArray(".") : (slash == 0 ? QByteArray("/") : p.left(slash));
    *name = p.mid(slash + 1);
    return !name->isEmpty() && *name != "." && *name != "..";
}

// The walk over a folder: a stack of open directory streams, one per level,
// and one path buffer for the reports; nothing else is kept per entry.
template <class Visitor>
void Run::walk(int parentFd, const QByteArray &name, int rootFd, QByteArray path, Visitor &v)
{
    struct Frame {
        DIR *dir;
        int parentFd;
        QByteArray name;
        ino_t ino;
        qsizetype pathLen;
    };
    std::vector<Frame> stack;
    {
        const int fd = fcntl(rootFd, F_DUPFD_CLOEXEC, 0);
        DIR *dir = fd >= 0 ? fdopendir(fd) : nullptr;
        if (!dir) {
            if (fd >= 0)
                ::close(fd);
            v.error(path, errno);
            return;
        }
        Node n;
        statNode(rootFd, "", AT_EMPTY_PATH, &n);
        stack.push_back({dir, parentFd, name, n.ino, path.size()});
    }
    while (!stack.empty()) {
        if (v.stop())
            break;
        Frame &f = stack.back();
        errno = 0;
        const dirent *d = readdir(f.dir);
        if (!d) {
            if (errno != 0)
                v.error(path, errno);
            Frame done = f;
            stack.pop_back();
            v.leave(done.parentFd, done.name, path, done.ino);
            closedir(done.dir);
            if (!stack.empty())
                path.truncate(stack.back().pathLen);
            continue;
        }
        const char *childName = d->d_name;
        if (std::strcmp(childName, ".") == 0 || std::strcmp(childName, "..") == 0)
            continue;
        const int dfd = dirfd(f.dir);
        const QByteArray child = path + '/' + QByteArray(childName);
        Node n;
        if (const int err = statNode(dfd, childName, AT_SYMLINK_NOFOLLOW, &n)) {
            v.error(child, err);
            continue;
        }
        if (!S_ISDIR(n.mode)) {
            v.entry(dfd, QByteArray(childName), child, n);
            continue;
        }
        const int fd = ::openat(dfd, childName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) {
            v.error(child, errno);
            continue;
        }
        Node opened;
        if (const int err = statNode(fd, "", AT_EMPTY_PATH, &opened)) {
            ::close(fd);
            v.error(child, err);
            continue;
        }
        if (!v.sameFileSystem(opened)) {
            ::close(fd);
            v.mountPoint(child);
            continue;
        }
        if (opened.ino != n.ino) {
            // Replaced between the look and the open: not what was listed.
            ::close(fd);
            v.error(child, ENOENT);
            continue;
        }
        DIR *sub = fdopendir(fd);
        if (!sub) {
            const int err = errno;
            ::close(fd);
            v.error(child, err);
            continue;
        }
        v.enter(child);
        const int parent = dfd;
        stack.push_back({sub, parent, QByteArray(childName), opened.ino, child.size()});
        path = child;
    }
    for (auto it = stack.rbegin(); it != stack.rend(); ++it)
        closedir(it->dir);
}

struct MeasureVisitor {
    Run::Measure *m;
    Node root;
    const CancelToken *cancel;
    bool stop() const { return cancel->isCancelled(); }
    bool sameFileSystem(const Node &n) const { return sameMount(n, root); }
    void error(const QByteArray &, int err)
    {
        if (m->walkError == 0)
            m->walkError = err;
    }
    void mountPoint(const QByteArray &)
    {
        if (m->walkError == 0)
            m->walkError = EXDEV;
    }
    void enter(const QByteArray &) {}
    void leave(int, const QByteArray &, const QByteArray &, ino_t) {}
    void entry(int, const QByteArray &, const QByteArray &, const Node &n)
    {
        if (!S_ISREG(n.mode) || !sameMount(n, root))
            return;
        ++m->files;
        m->inodes.push_back(n.ino);
        if (n.nlink <= 1)
            m->bytes += std::min(n.size, n.allocated);
    }
};

Run::Measure Run::measure(const QByteArray &entry)
{
    Measure m;
    QByteArray parent, name;
    if (entry.size() >= PATH_MAX) {
        m.error = ENAMETOOLONG;
        return m;
    }
    if (!splitEntry(entry, &parent, &name)) {
        m.error = EINVAL;
        return m;
    }
    ScopedFd parentFd(::open(parent.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!parentFd.valid()) {
        m.error = errno;
        return m;
    }
    return measureAt(parentFd.get(), name, entry);
}

Run::Measure Run::measureAt(int parentFd, const QByteArray &name, const QByteArray &path)
{
    Measure m;
    if (const int err = statNode(parentFd, name.constData(), AT_SYMLINK_NOFOLLOW, &m.node)) {
        m.error = err;
        return m;
    }
    if (S_ISREG(m.node.mode)) {
        m.files = 1;
        m.bytes = std::min(m.node.size, m.node.allocated);
    } else if (S_ISDIR(m.node.mode)) {
        ScopedFd fd(::openat(parentFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!fd.valid()) {
            m.error = errno;
            return m;
        }
        statNode(fd.get(), "", AT_EMPTY_PATH, &m.node);
        MeasureVisitor v{&m, m.node, &m_cancel};
        walk(parentFd, name, fd.get(), path, v);
        std::sort(m.inodes.begin(), m.inodes.end());
    }
    return m;
}

bool Run::writeChunk(FileItem &item, const unsigned char *buf, std::size_t n, long long offset, int pass)
{
    std::size_t done = 0;
    while (done < n) {
        const long long pos = offset + (long long)done;
        const std::size_t left = n - done;
        const bool aligned = (pos % (long long)kDirectAlign) == 0 && (done % kDirectAlign) == 0;
        const std::size_t body = aligned ? (left / kDirectAlign) * kDirectAlign : 0;
        const bool direct = item.directOk && !item.buffered && body > 0;
        const std::size_t part = direct ? body : left;
        if (item.directOn != direct) {
            if (!setDirect(item.fd.get(), direct)) {
                if (direct) {
                    // The file system refuses the cache bypass (tmpfs, some
                    // FUSE mounts); the per-pass fadvise still drops the pages.
                    item.directOk = false;
                    continue;
                }
            } else {
                item.directOn = direct;
            }
        }
        const ssize_t w = ::pwrite(item.fd.get(), buf + done, part, pos);
        if (w < 0 && errno == EINTR)
            continue;
        if (w < 0 && direct && errno == EINVAL) {
            // The file system accepted the flag but not the transfer.
            item.directOk = false;
            continue;
        }
        if (w <= 0) {
            item.error = w < 0 ? errno : EIO;
            return false;
        }
        item.written = true;
        notifyWrite(pass, pos, buf + done, std::size_t(w), direct);
        done += std::size_t(w);
        if (item.buffered)
            item.passBytes += w; // counted by the batch, off the writing threads
        else
            m_state.bytesDone += w;
    }
    if (!item.buffered)
        report(false);
    return true;
}

// A file whose blocks cover its size has no holes: the whole of it, without
// asking for its extents.
std::vector<Segment> Run::wholeOrData(const FileItem &item, qint64 chunk)
{
    const qint64 length = item.node.size;
    if (item.node.allocated < length)
        return dataSegments(item.fd.get(), 0, length, chunk);
    std::vector<Segment> out;
    for (qint64 o = 0; o < length; o += chunk)
        out.push_back({o, std::min(chunk, length - o)});
    return out;
}

// One pass over a small file from one buffer; the caller flushes. Only the
// extents that hold data are written.
// pattern: a fixed pass's bytes from the file's start, at least bufBytes,
// filled once for the batch; buf takes a random pass's bytes.
bool Run::writePass(FileItem &item, int pass, unsigned char *buf, std::size_t bufBytes, const unsigned char *pattern)
{
    const qint64 length = item.node.size;
    if (length <= 0)
        return true;
    const std::size_t n = std::size_t(length);
    if (n > bufBytes) {
        item.error = ENOMEM;
        return false;
    }
    const EraserStandards::Pass &p = passAt(pass);
    const unsigned char *src = p.random ? buf : pattern;
    if (!src) {
        item.error = ENOMEM;
        return false;
    }
    if (p.random && !platform::secureRandom(buf, n)) {
        item.error = EIO;
        return false;
    }
    if (item.segments.empty())
        item.segments = wholeOrData(item, length);
    const bool keep = verifying(pass);
    if (keep && p.random && !item.lastPassDigest)
        item.lastPassDigest = std::make_unique<StreamDigest>();
    for (const Segment &s : item.segments) {
        if (!writeChunk(item, src + s.offset, std::size_t(s.length), s.offset, pass))
            return false;
        if (keep) {
            item.lastPass.push_back({s.offset, s.length});
            if (item.lastPassDigest)
                item.lastPassDigest->add(src + s.offset, std::size_t(s.length));
        }
    }
    return true;
}

// The last pass, as the device now holds it, against what it wrote. A file
// that reads back otherwise keeps its name: it is not known to be erased.
void Run::verify(FileItem &item)
{
    const QByteArray digest = item.lastPassDigest ? item.lastPassDigest->take() : QByteArray();
    const ReadBackResult r =
        m_readBack.check(item.fd.get(), item.lastPass, passAt(m_passes), 0, digest, item.fetched.get());
    item.fetched.reset();
    if (r.matches) {
        item.verified = r.bytesRead;
        return;
    }
    Log::write(QStringLiteral("校验失败"));
    item.failed = true;
    item.outcome = EntryOutcome::VerifyFailed;
    item.error = r.error;
}

const unsigned char *Run::patternBuffer(const EraserStandards::Pass &pass, long long offset, std::size_t bytes)
{
    const int phase = int(offset % pass.patternLength);
    AlignedBuffer &buf = m_patternBuf[phase];
    if (buf.size < bytes || !m_patternFilled[phase] || !(m_patternIn[phase] == pass)) {
        if (!buf.reserve(std::max(bytes, buf.size)))
            return nullptr;
        pass.fill(buf.data, buf.size, phase);
        m_patternIn[phase] = pass;
        m_patternFilled[phase] = true;
    }
    return buf.data;
}

// Every pass over the file's data extents, flushed pass by pass, then the
// last pass read back.
void Run::overwriteLarge(FileItem &item)
{
    const qint64 length = item.node.size;
    const std::size_t chunk =
        length >= qint64(kShredChunkBytes) ? kShredChunkBytes : roundUpToBlock(std::max<qint64>(length, 1));
    overwriteSegments(item, wholeOrData(item, qint64(chunk)), chunk);
    if (!item.failed)
        coverGrowth(item);
    if (!item.failed && m_options.verify)
        verify(item);
}

// A writer that appended while the passes ran left bytes they never
// reached: the passes go over what was added, until the size holds still.
void Run::coverGrowth(FileItem &item)
{
    constexpr int kRounds = 4;
    for (int round = 0; round < kRounds && !item.failed; ++round) {
        struct stat st;
        if (::fstat(item.fd.get(), &st) != 0) {
            item.failed = true;
            item.outcome = EntryOutcome::WriteFailed;
            item.error = errno;
            return;
        }
        const qint64 covered = item.node.size;
        if (qint64(st.st_size) <= covered)
            return;
        const qint64 added = qint64(st.st_size) - covered;
        const std::size_t chunk =
            added >= qint64(kShredChunkBytes) ? kShredChunkBytes : roundUpToBlock(added);
        m_state.bytesTotal += added * m_passes;
        overwriteSegments(item, dataSegments(item.fd.get(), covered, qint64(st.st_size), qint64(chunk)), chunk);
        item.node.size = qint64(st.st_size);
    }
    if (!item.failed) {
        struct stat st;
        if (::fstat(item.fd.get(), &st) == 0 && qint64(st.st_size) > item.node.size) {
            // Still growing: another program keeps writing it.
            item.failed = true;
            item.outcome = EntryOutcome::Incomplete;
            item.error = EBUSY;
        }
    }
}

// Every pass of the standard over the pieces. While one random piece is
// written, the next one (of this pass or of the next random pass) is drawn
// on a second thread into the other buffer; a fixed pass writes from a
// pattern buffer filled once.
void Run::overwriteSegments(FileItem &item, const std::vector<Segment> &segments, std::size_t chunk)
{
    const qint64 chunksPerPass = qint64(segments.size());
    if (chunksPerPass == 0)
        return;
    int randomPasses = 0;
    for (const EraserStandards::Pass &p : m_options.standard.passes)
        randomPasses += p.random ? 1 : 0;
    const qint64 randomChunks = chunksPerPass * randomPasses;
    // Two buffers at most: while a random piece is drawn into one, a fixed
    // pass of one byte writes from the other, filled once for the pass.
    const bool anyFixed = randomPasses < m_passes;
    if (!m_buf[0].reserve(chunk) || ((randomChunks > 1 || (randomChunks > 0 && anyFixed)) && !m_buf[1].reserve(chunk))) {
        item.failed = true;
        item.outcome = EntryOutcome::WriteFailed;
        item.error = ENOMEM;
        return;
    }
    // A buffer that grew holds nothing known.
    m_bufHolds[0] = m_bufHolds[1] = -1;
    auto bufferOf = [this](qint64 r) { return m_buf[r % 2].data; };
    auto chunkBytes = [&](qint64 r) { return std::size_t(segments[std::size_t(r % chunksPerPass)].length); };
    // The random pieces of the last pass feed the digest it is verified
    // against, in file order, on the filling thread.
    const bool digestLast = m_options.verify && passAt(m_passes).random;
    if (digestLast && !item.lastPassDigest)
        item.lastPassDigest = std::make_unique<StreamDigest>();
    StreamDigest *digest = digestLast ? item.lastPassDigest.get() : nullptr;
    const qint64 lastPassFirstChunk = randomChunks - chunksPerPass;
    std::future<bool> filling;
    auto launchFill = [&](qint64 r) {
        m_bufHolds[r % 2] = -1;
        unsigned char *dst = bufferOf(r);
        const std::size_t n = chunkBytes(r);
        StreamDigest *feed = r >= lastPassFirstChunk ? digest : nullptr;
        filling = std::async(std::launch::async, [dst, n, feed] {
            if (!platform::secureRandom(dst, n))
                return false;
            if (feed)
                feed->add(dst, n);
            return true;
        });
    };
    auto fail = [&](EntryOutcome outcome, int err) {
        if (filling.valid())
            filling.wait();
        item.failed = true;
        item.outcome = outcome;
        item.error = err;
    };

    if (randomChunks > 0)
        launchFill(0);
    qint64 r = 0; // index of the random piece about to be written
    for (int pass = 1; pass <= m_passes; ++pass) {
        m_state.pass = pass;
        report(true);
        const EraserStandards::Pass &p = passAt(pass);
        for (qint64 c = 0; c < chunksPerPass; ++c) {
            if (cancelled()) {
                fail(EntryOutcome::Cancelled, 0);
                return;
            }
            const Segment &seg = segments[std::size_t(c)];
            const unsigned char *src;
            if (!p.random && p.patternLength == 1) {
                // The buffer the filler is not drawing into: the one that
                // held the random piece written last.
                const int spare = randomChunks > 0 ? int((r + 1) % 2) : 0;
                if (m_bufHolds[spare] != pass) {
                    p.fill(m_buf[spare].data, chunk, 0);
                    m_bufHolds[spare] = pass;
                }
                src = m_buf[spare].data;
            } else if (!p.random) {
                src = patternBuffer(p, seg.offset, chunk);
                if (!src) {
                    fail(EntryOutcome::WriteFailed, ENOMEM);
                    return;
                }
            } else {
                const bool ok = filling.get();
                if (!ok) {
                    fail(EntryOutcome::WriteFailed, EIO);
                    return;
                }
                src = bufferOf(r);
                // The other buffer's piece was written before this point.
                if (r + 1 < randomChunks)
                    launchFill(r + 1);
                ++r;
            }
            if (!writeChunk(item, src, std::size_t(seg.length), (long long)seg.offset, pass)) {
                fail(EntryOutcome::WriteFailed, item.error);
                return;
            }
        }
        if (::fsync(item.fd.get()) != 0) {
            fail(EntryOutcome::WriteFailed, errno);
            return;
        }
        posix_fadvise(item.fd.get(), 0, 0, POSIX_FADV_DONTNEED);
        afterPass(pass, item.fd.get());
    }
    if (filling.valid())
        filling.wait();
    if (m_options.verify) {
        for (const Segment &seg : segments)
            item.lastPass.push_back({seg.offset, seg.length});
    }
}

bool Run::renameWithin(int dirFd, const QByteArray &from, QByteArray *to, int *err)
{
    // A random name that happens to exist is drawn again: a rename must never
    // cost another file its name.
    for (int attempt = 0; attempt < 8; ++attempt) {
        if (attempt > 0) {
            const bool deleted = to->endsWith(".deleted");
            *to = QFile::encodeName(randomShredName());
            if (deleted)
                *to += ".deleted";
        }
        if (::renameat2(dirFd, from.constData(), dirFd, to->constData(), RENAME_NOREPLACE) == 0)
            return true;
        if (errno == EEXIST)
            continue;
        if (errno != EINVAL && errno != ENOSYS) {
            *err = errno;
            return false;
        }
        // The file system cannot do it atomically (some FUSE mounts); check first.
        struct stat st;
        if (::fstatat(dirFd, to->constData(), &st, AT_SYMLINK_NOFOLLOW) == 0)
            continue;
        if (::renameat(dirFd, from.constData(), dirFd, to->constData()) == 0)
            return true;
        *err = errno;
        return false;
    }
    *err = EEXIST;
    return false;
}

// Whoever can write the folder may put another file under the name at any
// moment (an editor saving through a temporary file and a rename): each
// rename moves the name only while it is the inode that was overwritten, and
// a name that turns out to be another file's after the move is given back.
bool Run::renameOurs(FileItem &item, const QByteArray &from, QByteArray *to, int *err)
{
    const int dirFd = item.dirFd.get();
    auto ours = [&item, dirFd](const QByteArray &name) {
        Node n;
        return statNode(dirFd, name.constData(), AT_SYMLINK_NOFOLLOW, &n) == 0 && n.ino == item.node.ino
               && n.dev == item.node.dev;
    };
    if (!ours(from)) {
        *err = ESTALE;
        return false;
    }
    if (!renameWithin(dirFd, from, to, err))
        return false;
    if (ours(*to))
        return true;
    ::renameat2(dirFd, to->constData(), dirFd, from.constData(), RENAME_NOREPLACE);
    *err = ESTALE;
    return false;
}

// Removing an extended attribute frees its place (a block of its own, or
// the inode's spare room) with the value still in it: every value is first
// overwritten in place with each pass's pattern, of the same length, and
// flushed. Attributes the kernel keeps for itself (security labels, access
// lists) cannot be rewritten freely and hold no user data.
bool Run::overwriteAttributes(FileItem &item)
{
    const int fd = item.fd.get();
    ssize_t len = flistxattr(fd, nullptr, 0);
    if (len < 0 && (errno == ENOTSUP || errno == EOPNOTSUPP))
        return true;
    if (len <= 0) {
        item.error = len < 0 ? errno : 0;
        item.noAttributes = len == 0;
        return len == 0;
    }
    std::vector<char> names(std::size_t(len) + 1, '\0');
    len = flistxattr(fd, names.data(), names.size() - 1);
    if (len < 0) {
        item.error = errno;
        return false;
    }
    std::vector<std::pair<const char *, std::size_t>> values;
    for (ssize_t i = 0; i < len; i += ssize_t(std::strlen(names.data() + i)) + 1) {
        const char *name = names.data() + i;
        if (std::strncmp(name, "user.", 5) != 0 && std::strncmp(name, "trusted.", 8) != 0)
            continue;
        const ssize_t size = fgetxattr(fd, name, nullptr, 0);
        if (size > 0)
            values.emplace_back(name, std::size_t(size));
    }
    if (values.empty())
        return true;
    std::vector<unsigned char> pattern;
    for (int pass = 1; pass <= m_passes; ++pass) {
        for (const auto &[name, size] : values) {
            pattern.resize(size);
            if (pass == 1)
                std::memset(pattern.data(), 0, size);
            else if (!platform::secureRandom(pattern.data(), size)) {
                item.error = EIO;
                return false;
            }
            if (fsetxattr(fd, name, pattern.data(), size, XATTR_REPLACE) != 0) {
                item.error = errno;
                return false;
            }
        }
        // The attribute blocks belong to the file system's metadata, which
        // only a flush of the whole file system writes out before they are
        // freed.
        if (::syncfs(fd) != 0) {
            item.error = errno;
            return false;
        }
    }
    return true;
}

// The steps after the passes: cut, attributes, dates and mode through the
// descriptor, the renames and the unlink against the folder's descriptor.
void Run::finishFile(FileItem &item)
{
    auto fail = [&item](EntryOutcome outcome, int err) {
        item.failed = true;
        item.outcome = outcome;
        item.error = err;
    };
    const int fd = item.fd.get();
    if (fd >= 0) {
        if (!overwriteAttributes(item)) {
            Log::write(QStringLiteral("扩展属性删除失败"));
            fail(outcomeFor(item.error) == EntryOutcome::Incomplete ? EntryOutcome::WriteFailed
                                                                    : outcomeFor(item.error),
                 item.error);
            item.fd.reset();
            return;
        }
        if (::ftruncate(fd, 0) != 0) {
            fail(EntryOutcome::WriteFailed, errno);
            item.fd.reset();
            return;
        }
        // Nothing was there a moment ago, and the file is its owner's alone.
        ssize_t len = item.noAttributes ? 0 : flistxattr(fd, nullptr, 0);
        bool xattrOk = len >= 0 || errno == ENOTSUP;
        if (len > 0) {
            std::vector<char> names(std::size_t(len) + 1, '\0');
            len = flistxattr(fd, names.data(), names.size() - 1);
            xattrOk = len >= 0;
            for (ssize_t i = 0; xattrOk && i < len; i += ssize_t(std::strlen(names.data() + i)) + 1) {
                if (fremovexattr(fd, names.data() + i) != 0 && errno != ENODATA)
                    xattrOk = false;
            }
        }
        if (!xattrOk) {
            const int err = errno;
            Log::write(QStringLiteral("扩展属性删除失败"));
            fail(outcomeFor(err) == EntryOutcome::Incomplete ? EntryOutcome::WriteFailed : outcomeFor(err), err);
            item.fd.reset();
            return;
        }
        // Creation dates cannot be set on Linux; the change time follows
        // every operation anyway.
        const struct timespec epoch[2] = {{0, 0}, {0, 0}};
        futimens(fd, epoch);
        fchmod(fd, 0600);
        item.fd.reset();
    } else {
        const struct timespec epoch[2] = {{0, 0}, {0, 0}};
        utimensat(item.dirFd.get(), item.name.constData(), epoch, AT_SYMLINK_NOFOLLOW);
    }

    const int dirFd = item.dirFd.get();
    int err = 0;
    QByteArray d;
    if (item.inFolder) {
        // Inside a chosen folder every name goes: one move to a random name
        // hides it as well as three would, and each move rewrites the
        // folder's blocks (and the journal's copies of them) once more.
        d = QFile::encodeName(randomShredName());
        if (!renameOurs(item, item.name, &d, &err)) {
            Log::write(QStringLiteral("文件重命名失败: %1").arg(errnoText(err)));
            fail(outcomeFor(err), err);
            return;
        }
    } else {
        QByteArray t1 = QFile::encodeName(randomShredName());
        QByteArray t2 = QFile::encodeName(randomShredName());
        if (!renameOurs(item, item.name, &t1, &err)) {
            Log::write(QStringLiteral("移动文件到 tmp1 失败: %1").arg(errnoText(err)));
            fail(outcomeFor(err), err);
            return;
        }
        if (!renameOurs(item, t1, &t2, &err)) {
            Log::write(QStringLiteral("移动文件到 tmp2 失败: %1").arg(errnoText(err)));
            fail(outcomeFor(err), err);
            return;
        }
        d = t2 + ".deleted";
        if (!renameOurs(item, t2, &d, &err)) {
            Log::write(QStringLiteral("文件重命名失败: %1").arg(errnoText(err)));
            fail(outcomeFor(err), err);
            return;
        }
        Log::write(QStringLiteral("文件已重命名"));
    }
    // Whoever can write the folder could have put something else under the
    // final name meanwhile; only the inode that was overwritten is unlinked.
    Node now;
    if (const int e = statNode(dirFd, d.constData(), AT_SYMLINK_NOFOLLOW, &now)) {
        Log::write(QStringLiteral("删除文件失败: %1").arg(errnoText(e)));
        fail(EntryOutcome::Vanished, e);
        return;
    }
    if (now.ino != item.node.ino || now.dev != item.node.dev) {
        Log::write(QStringLiteral("删除文件失败: %1").arg(errnoText(ESTALE)));
        fail(EntryOutcome::Vanished, ESTALE);
        return;
    }
    if (::unlinkat(dirFd, d.constData(), 0) != 0) {
        const int e = errno;
        Log::write(QStringLiteral("删除文件失败: %1").arg(errnoText(e)));
        fail(outcomeFor(e), e);
        return;
    }
    if (!item.inFolder)
        Log::write(QStringLiteral("文件已成功删除"));
}

// Whether another program holds the file open for writing, or mapped shared
// and writable: its pages would be written back over the erased blocks after
// the passes. The kernel grants a read lease only while no one else may write
// the file. Where a lease cannot be asked for (another user's file without
// the right to lease it, a file system without leases) it cannot be told.
bool heldByAnotherWriter(const char *procPath)
{
    ScopedFd ro(::open(procPath, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!ro.valid())
        return false;
    if (::fcntl(ro.get(), F_SETLEASE, F_RDLCK) == 0) {
        ::fcntl(ro.get(), F_SETLEASE, F_UNLCK);
        return false;
    }
    return errno == EAGAIN;
}

// EPERM when the folder's names cannot change (append-only or immutable), 0
// otherwise or when the file system keeps no such flags. Asked once per
// folder.
int Run::folderNamesFixed(int dirFd)
{
    Node folder;
    if (statNode(dirFd, "", AT_EMPTY_PATH, &folder) != 0)
        return 0;
    if (folder.dev == m_flagsDev && folder.ino == m_flagsIno)
        return m_flagsError;
    m_flagsDev = folder.dev;
    m_flagsIno = folder.ino;
    m_flagsError = 0;
    // The walk's descriptors can be read; a chosen entry's parent is O_PATH.
    ScopedFd readable(::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY));
    int flags = 0;
    if (readable.valid() && ioctl(readable.get(), FS_IOC_GETFLAGS, &flags) == 0
        && (flags & (FS_APPEND_FL | FS_IMMUTABLE_FL)))
        m_flagsError = EPERM;
    return m_flagsError;
}

// Opens a listed regular file for writing without ever opening anything else:
// an O_PATH descriptor pins the inode, its type and identity are checked, and
// only then is that very inode reopened for writing through /proc.
bool Run::openForWriting(int dirFd, const QByteArray &name, const QByteArray &path, const Node &expected,
                         FileItem *item)
{
    auto fail = [item](EntryOutcome outcome, int err) {
        item->failed = true;
        item->outcome = outcome;
        item->error = err;
        return false;
    };
    item->name = name;
    item->path = path;
    // A batch's file comes with its folder's descriptor already held.
    if (item->dirFd.get() != dirFd || dirFd < 0)
        item->dirFd.reset(fcntl(dirFd, F_DUPFD_CLOEXEC, 0));
    if (!item->dirFd.valid())
        return fail(EntryOutcome::Incomplete, errno);

    // The folder must let the file be renamed and unlinked afterwards, or
    // the passes would destroy the content and leave the file at its path.
    if (::faccessat(dirFd, ".", W_OK | X_OK, AT_EACCESS) != 0) {
        const int err = errno;
        if (err == EACCES || err == EPERM)
            logRunner(QStringLiteral("--没有权限--------"));
        else
            Log::write(QStringLiteral("无法打开文件进行写入"));
        return fail(outcomeFor(err), err);
    }

    // An append-only or immutable folder lets its files be overwritten but
    // never renamed or removed: the passes would destroy the content and
    // leave the file at its path, so nothing in it is written.
    int namesFixed;
    {
        QMutexLocker lock(&m_sharedMutex);
        namesFixed = folderNamesFixed(dirFd);
    }
    if (const int err = namesFixed) {
        logRunner(QStringLiteral("--没有权限--------"));
        return fail(EntryOutcome::PermissionDenied, err);
    }

    ScopedFd pinned(::openat(dirFd, name.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!pinned.valid()) {
        const int err = errno;
        Log::write(err == ENOENT ? QStringLiteral("文件不存在") : QStringLiteral("无法打开文件进行写入"));
        return fail(outcomeFor(err), err);
    }
    Node n;
    if (const int err = statNode(pinned.get(), "", AT_EMPTY_PATH, &n)) {
        Log::write(QStringLiteral("获取文件属性失败: %1").arg(errnoText(err)));
        return fail(outcomeFor(err), err);
    }
    // In a sticky folder (/tmp) only the owner of the file or of the folder
    // may rename and unlink it; overwriting it first would destroy content
    // that then stays at its path.
    Node folder;
    const uid_t me = geteuid();
    if (me != 0 && statNode(dirFd, "", AT_EMPTY_PATH, &folder) == 0 && (folder.mode & S_ISVTX) && n.uid != me
        && folder.uid != me) {
        logRunner(QStringLiteral("--没有权限--------"));
        return fail(EntryOutcome::PermissionDenied, EPERM);
    }
    if (n.ino != expected.ino || n.dev != expected.dev || S_ISLNK(n.mode)) {
        Log::write(QStringLiteral("文件不存在"));
        return fail(EntryOutcome::Vanished, ESTALE);
    }
    if (!S_ISREG(n.mode)) {
        Log::write(QStringLiteral("无法打开文件进行写入"));
        return fail(EntryOutcome::NotRegularFile, 0);
    }
    item->node = n;

    char proc[48];
    std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", pinned.get());
    if (heldByAnotherWriter(proc)) {
        Log::write(QStringLiteral("无法打开文件进行写入"));
        return fail(EntryOutcome::OpenForWriting, EBUSY);
    }
    auto reopen = [&] { return ::open(proc, O_WRONLY | O_CLOEXEC | O_NOCTTY); };
    int fd = reopen();
    int openErr = fd < 0 ? errno : 0;
    if (fd < 0 && openErr == ENOENT) {
        // No /proc: open the name again and make sure it is the same inode.
        fd = ::openat(dirFd, name.constData(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        Node again;
        if (fd >= 0 && (statNode(fd, "", AT_EMPTY_PATH, &again) != 0 || again.ino != n.ino)) {
            ::close(fd);
            Log::write(QStringLiteral("文件不存在"));
            return fail(EntryOutcome::Vanished, ESTALE);
        }
        openErr = fd < 0 ? errno : 0;
    }
    if (fd < 0 && openErr == EPERM) {
        // Immutable or append-only: clear the flags, as the owner may.
        ScopedFd ro(::open(proc, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
        int flags = 0;
        if (ro.valid() && ioctl(ro.get(), FS_IOC_GETFLAGS, &flags) == 0) {
            flags &= ~(FS_IMMUTABLE_FL | FS_APPEND_FL);
            if (ioctl(ro.get(), FS_IOC_SETFLAGS, &flags) == 0) {
                fd = reopen();
                openErr = fd < 0 ? errno : 0;
            }
        }
        if (fd < 0)
            logRunner(QStringLiteral("Failed to unlock file. Exit status: %1").arg(1));
        else
            logRunner(QStringLiteral("File unlocked successfully."));
    } else if (!item->inFolder) {
        logRunner(QStringLiteral("File unlocked successfully."));
    }
    if (fd < 0 && openErr == EACCES) {
        // A read-only file of the user's own: its owner may make it writable.
        if (::chmod(proc, 0600) == 0) {
            fd = reopen();
            openErr = fd < 0 ? errno : 0;
        }
    }
    if (fd < 0) {
        const int err = openErr;
        if (err == EACCES || err == EPERM)
            logRunner(QStringLiteral("--没有权限--------"));
        Log::write(QStringLiteral("无法打开文件进行写入"));
        return fail(outcomeFor(err), err);
    }
    item->fd.reset(fd);
    // While its secret is still there, the file is open to its owner only.
    if (fchmod(fd, 0600) != 0)
        logRunner(QStringLiteral("Error setting file attributes: %1").arg(errnoText(errno)));
    item->directOk = true;
    item->directOn = false;
    {
        QMutexLocker lock(&m_sharedMutex);
        touchedFd(n.dev, fd);
    }
    return true;
}

void Run::recordFile(FileItem &item, EntryState &es, bool chosen)
{
    ++m_state.itemsDone;
    es.result->bytesVerified += item.verified;
    if (!item.failed) {
        ++es.result->filesErased;
        es.result->bytesOverwritten += item.node.size;
        return;
    }
    if (item.written)
        ++es.result->filesDamaged;
    if (chosen) {
        es.result->outcome = item.outcome;
        es.result->error = item.error;
    } else {
        es.problem(item.path, item.outcome, item.error);
    }
}

// 0 when everything written through the cache to the file reached the
// device; the errno of a write-out that failed otherwise. Asked after the
// flush, it waits for nothing and only reads (and clears) the file's error.
int writeOutError(int fd)
{
    if (::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER)
        == 0)
        return 0;
    const int err = errno;
    // Where the range call is not offered, the file's own flush answers.
    if (err == ENOSYS || err == EOPNOTSUPP || err == ESPIPE)
        return ::fdatasync(fd) == 0 ? 0 : errno;
    return err;
}

// The test hook's say on a write-out's result (see setBatchFlushHook).
int afterFlush(int fd, int error)
{
    std::function<int(int, int)> hook;
    {
        QMutexLocker lock(&g_hookMutex);
        hook = g_afterFlush;
    }
    return hook ? hook(fd, error) : error;
}

// Runs fn over the files of a batch on a few threads. Opening a file and
// removing its name are a dozen system calls each, mostly apart from the
// device; on one thread they, not the writing, would set the pace.
template <class Fn> void forEachFile(std::vector<FileItem> &items, Fn fn)
{
    constexpr std::size_t kPerThread = 32;
    const std::size_t threads =
        std::min<std::size_t>({std::max(1u, std::thread::hardware_concurrency()), kMaxFileThreads,
                               (items.size() + kPerThread - 1) / kPerThread});
    std::atomic<std::size_t> next{0};
    auto work = [&](std::size_t thread) {
        for (std::size_t i = next++; i < items.size(); i = next++)
            fn(items[i], thread);
    };
    std::vector<std::thread> pool;
    for (std::size_t t = 1; t < threads; ++t)
        pool.emplace_back(work, t);
    work(0);
    for (std::thread &t : pool)
        t.join();
}

void Run::flushBatch(EntryState &es)
{
    if (m_batch.empty() && m_dirs.empty())
        return;
    // Listed by the walk; opened now, each checked to be the file listed.
    forEachFile(m_batch, [this](FileItem &item, std::size_t) {
        if (item.pending && !cancelled()) {
            item.pending = false;
            const Node listed = item.node;
            openForWriting(item.dirFd.get(), item.name, item.path, listed, &item);
        }
    });
    // One that grew large since it was listed is not held in the batch's buffer.
    const auto grown = std::stable_partition(m_batch.begin(), m_batch.end(), [](const FileItem &item) {
        return item.failed || item.node.size <= kSmallFileBytes;
    });
    for (auto it = grown; it != m_batch.end() && !cancelled(); ++it) {
        it->buffered = false;
        eraseAlone(*it, es);
    }
    m_batch.erase(grown, m_batch.end());
    std::size_t need = kDirectAlign;
    for (const FileItem &item : m_batch)
        need = std::max(need, roundUpToBlock(item.node.size));
    if (!m_smallBuf.reserve(need)) {
        for (FileItem &item : m_batch) {
            item.failed = true;
            item.outcome = EntryOutcome::WriteFailed;
            item.error = ENOMEM;
        }
    }
    for (int pass = 1; pass <= m_passes && !cancelled(); ++pass) {
        std::map<dev_t, int> devices;
        m_state.pass = pass;
        const EraserStandards::Pass &p = passAt(pass);
        // A fixed pass is filled once for the batch; a random one is drawn
        // per file into the writing thread's own buffer.
        const unsigned char *pattern = p.random ? nullptr : patternBuffer(p, 0, m_smallBuf.size);
        // (A buffer that cannot grow is too small for any file: ENOMEM.)
        for (AlignedBuffer &b : m_threadBuf) {
            if (p.random)
                b.reserve(m_smallBuf.size);
        }
        // Each write also marks the file's inode changed in the journal:
        // a batch's files are written on a few threads.
        const bool random = p.random;
        const std::size_t patternBytes = m_smallBuf.size;
        forEachFile(m_batch, [this, pass, pattern, random, patternBytes](FileItem &item, std::size_t thread) {
            if (item.failed || cancelled())
                return;
            item.passBytes = 0;
            AlignedBuffer &own = m_threadBuf[thread];
            if (!writePass(item, pass, own.data, random ? own.size : patternBytes, pattern)) {
                item.failed = true;
                item.outcome = EntryOutcome::WriteFailed;
            }
        });
        for (FileItem &item : m_batch) {
            m_state.bytesDone += item.passBytes;
            item.passBytes = 0;
            if (!item.failed && item.written)
                devices.emplace(item.node.dev, item.fd.get());
        }
        if (!m_batch.empty())
            m_state.currentPath = m_batch.back().path;
        report(false);
        if (cancelled())
            break;
        // One flush of each file system for the whole batch: every file's
        // pass is on the device before any file's next pass starts. The
        // flush sends all of the batch's pages out before it waits for any,
        // so the device sees them together, not one latency per file.
        for (const auto &[dev, fd] : devices) {
            if (::syncfs(touchedFd(dev, fd)) == 0)
                continue;
            const int err = errno;
            for (FileItem &item : m_batch) {
                if (!item.failed && item.node.dev == dev) {
                    item.failed = true;
                    item.outcome = EntryOutcome::WriteFailed;
                    item.error = err;
                }
            }
        }
        // A page whose write-out failed is no longer dirty after the flush;
        // only the file's error mark still says it never reached the
        // device. Every file is asked for its own, or a lost write would
        // count as overwritten.
        forEachFile(m_batch, [](FileItem &item, std::size_t) {
            if (!item.failed)
                item.flushError = writeOutError(item.fd.get());
        });
        for (FileItem &item : m_batch) {
            if (item.failed)
                continue;
            if (const int err = afterFlush(item.fd.get(), item.flushError)) {
                item.failed = true;
                item.outcome = EntryOutcome::WriteFailed;
                item.error = err;
            }
        }
        // The read-back must see the device's blocks, not the pages
        // written: the pages are dropped, and what is read in again comes
        // from the device, for the whole batch at once.
        const bool reading = verifying(pass);
        forEachFile(m_batch, [reading](FileItem &item, std::size_t) {
            if (item.failed)
                return;
            posix_fadvise(item.fd.get(), 0, 0, POSIX_FADV_DONTNEED);
            if (reading)
                item.fetched = ReadBack::fetch(item.fd.get(), item.node.size);
        });
        for (FileItem &item : m_batch) {
            if (!item.failed)
                afterPass(pass, item.fd.get());
        }
        for (FileItem &item : m_batch) {
            if (!item.failed && verifying(pass))
                verify(item);
        }
    }
    if (cancelled()) {
        for (const FileItem &item : m_batch)
            if (item.written)
                ++es.result->filesDamaged;
        m_batch.clear();
        m_dirs.clear();
        m_batchBytes = 0;
        return;
    }
    // A writer that appended meanwhile: its bytes get the passes too.
    forEachFile(m_batch, [](FileItem &item, std::size_t) {
        struct stat st;
        item.grew = !item.failed && (::fstat(item.fd.get(), &st) != 0 || qint64(st.st_size) > item.node.size);
    });
    for (FileItem &item : m_batch) {
        if (item.grew)
            coverGrowth(item);
    }
    forEachFile(m_batch, [this](FileItem &item, std::size_t) {
        if (!item.failed)
            finishFile(item);
        else if (item.outcome == EntryOutcome::WriteFailed || item.outcome == EntryOutcome::VerifyFailed)
            item.fd.reset();
    });
    for (FileItem &item : m_batch)
        recordFile(item, es, false);
    m_batch.clear();
    m_batchBytes = 0;
    for (DirRemoval &d : m_dirs)
        removeDir(d, es);
    m_dirs.clear();
}

void Run::removeLink(int dirFd, const QByteArray &name, const QByteArray &path, EntryState &es, bool chosen)
{
    // A link is renamed and unlinked as itself; its target is never opened.
    FileItem item;
    item.name = name;
    item.path = path;
    item.inFolder = !chosen;
    item.dirFd.reset(fcntl(dirFd, F_DUPFD_CLOEXEC, 0));
    if (const int err = statNode(dirFd, name.constData(), AT_SYMLINK_NOFOLLOW, &item.node)) {
        item.failed = true;
        item.outcome = outcomeFor(err);
        item.error = err;
    } else {
        finishFile(item);
    }
    if (!item.failed) {
        ++es.result->filesErased;
        ++m_state.itemsDone;
        return;
    }
    recordFile(item, es, chosen);
}

void Run::removeDir(DirRemoval &d, EntryState &es)
{
    ++m_state.itemsDone;
    if (es.mountRoot && d.ino == es.root.ino)
        return;
    Node now;
    int err = statNode(d.parentFd.get(), d.name.constData(), AT_SYMLINK_NOFOLLOW, &now);
    if (err == 0 && (!S_ISDIR(now.mode) || now.ino != d.ino))
        err = ESTALE; // the folder that was emptied is no longer at this name
    if (err == 0 && ::unlinkat(d.parentFd.get(), d.name.constData(), AT_REMOVEDIR) != 0)
        err = errno;
    if (err == 0) {
        logRunner(QStringLiteral("rm file sec"));
        return;
    }
    logRunner(QStringLiteral("rm file fail"));
    // A folder that still holds what could not be erased stays; that is
    // reported where it happened.
    if ((err == ENOTEMPTY || err == EEXIST) && es.result->problemCount > 0)
        return;
    es.problem(d.path, err == ESTALE ? EntryOutcome::Vanished : outcomeFor(err), err);
}

void Run::visitFile(int dirFd, const QByteArray &name, const QByteArray &path, const Node &n, EntryState &es)
{
    if (S_ISLNK(n.mode)) {
        removeLink(dirFd, name, path, es, false);
        return;
    }
    if (!S_ISREG(n.mode)) {
        Log::write(QStringLiteral("无法打开文件进行写入"));
        ++m_state.itemsDone;
        es.problem(path, EntryOutcome::NotRegularFile, 0);
        return;
    }
    if (!sameMount(n, es.root)) {
        es.problem(path, EntryOutcome::MountPointLeft, 0);
        return;
    }
    es.meet(n.ino);
    if (es.stacked && platform::inLowerLayer(path)) {
        // Writing would copy it up and overwrite only the copy.
        ++m_state.itemsDone;
        es.problem(path, EntryOutcome::LowerLayerKept, 0);
        return;
    }
    if (n.nlink > 1) {
        // Other names reach this content from places the user did not choose;
        // only this name goes.
        if (::unlinkat(dirFd, name.constData(), 0) == 0)
            es.problem(path, EntryOutcome::OtherNamesKept, 0);
        else
            es.problem(path, outcomeFor(errno), errno);
        return;
    }
    FileItem item;
    item.inFolder = true;
    if (n.size <= kSmallFileBytes) {
        // Opened with the rest of its batch.
        item.dirFd.reset(fcntl(dirFd, F_DUPFD_CLOEXEC, 0));
        if (!item.dirFd.valid()) {
            item.failed = true;
            item.outcome = EntryOutcome::Incomplete;
            item.error = errno;
            recordFile(item, es, false);
            return;
        }
        item.name = name;
        item.path = path;
        item.node = n;
        item.pending = true;
        item.buffered = true;
        m_batchBytes += n.size;
        m_batch.push_back(std::move(item));
        if (int(m_batch.size()) >= m_batchItems || m_batchBytes >= kBatchBytes)
            flushBatch(es);
        return;
    }
    if (!openForWriting(dirFd, name, path, n, &item)) {
        recordFile(item, es, false);
        return;
    }
    eraseAlone(item, es);
}

// A large file: its passes of its own, each flushed, then its name.
void Run::eraseAlone(FileItem &item, EntryState &es)
{
    m_state.currentPath = item.path;
    overwriteLarge(item);
    if (!item.failed)
        finishFile(item);
    if (item.outcome != EntryOutcome::Cancelled)
        recordFile(item, es, false);
    m_state.pass = 0;
    report(true);
}

struct EraseVisitor {
    EntryState *es;
    const CancelToken *cancel;
    std::function<void(int, const QByteArray &, const QByteArray &, const Node &)> onEntry;
    std::function<void(int, const QByteArray &, const QByteArray &, ino_t)> onLeave;
    bool stop() const { return cancel->isCancelled(); }
    bool sameFileSystem(const Node &n) const { return sameMount(n, es->root); }
    void error(const QByteArray &path, int err) { es->problem(path, outcomeFor(err), err); }
    void mountPoint(const QByteArray &path) { es->problem(path, EntryOutcome::MountPointLeft, 0); }
    void enter(const QByteArray &) {}
    void leave(int parentFd, const QByteArray &name, const QByteArray &path, ino_t ino)
    {
        onLeave(parentFd, name, path, ino);
    }
    void entry(int dirFd, const QByteArray &name, const QByteArray &path, const Node &n)
    {
        onEntry(dirFd, name, path, n);
    }
};

void Run::eraseFolder(int parentFd, const QByteArray &name, int rootFd, const QByteArray &path, EntryState &es)
{
    EraseVisitor v{&es, &m_cancel, {}, {}};
    v.onEntry = [this, &es](int dirFd, const QByteArray &n, const QByteArray &p, const Node &node) {
        visitFile(dirFd, n, p, node, es);
    };
    v.onLeave = [this, &es](int pFd, const QByteArray &n, const QByteArray &p, ino_t ino) {
        if (cancelled())
            return;
        // A folder goes only once the files of the batch that live in it are
        // gone: its removal waits for the batch.
        DirRemoval d{ScopedFd(fcntl(pFd, F_DUPFD_CLOEXEC, 0)), n, p, ino};
        if (m_batch.empty()) {
            removeDir(d, es);
            return;
        }
        m_dirs.push_back(std::move(d));
        if (int(m_batch.size() + m_dirs.size()) >= m_batchItems)
            flushBatch(es);
    };
    walk(parentFd, name, rootFd, path, v);
    if (!cancelled())
        flushBatch(es);
    else {
        m_batch.clear();
        m_dirs.clear();
        m_batchBytes = 0;
    }
}

// Whether every problem is of one kind; then the entry is reported as that.
EntryOutcome summarize(const EntryResult &r)
{
    if (r.problems.isEmpty())
        return EntryOutcome::Incomplete;
    const EntryOutcome first = r.problems.first().outcome;
    for (const EraseProblem &p : r.problems) {
        if (p.outcome != first)
            return EntryOutcome::Incomplete;
    }
    return r.problemCount > r.problems.size() ? EntryOutcome::Incomplete : first;
}

void Run::eraseEntry(const QByteArray &entry, const Measure &measured, EntryResult &result)
{
    auto failWith = [&result](EntryOutcome outcome, int err) {
        result.outcome = outcome;
        result.error = err;
    };
    if (measured.error != 0) {
        if (measured.error == ENOENT)
            Log::write(QStringLiteral("文件不存在"));
        failWith(measured.error == EINVAL ? EntryOutcome::Incomplete : outcomeFor(measured.error), measured.error);
        return;
    }
    QByteArray parent, name;
    splitEntry(entry, &parent, &name);
    ScopedFd parentFd(::open(parent.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!parentFd.valid()) {
        failWith(outcomeFor(errno), errno);
        return;
    }
    eraseEntryAt(parentFd.get(), name, entry, measured, result);
}

void Run::eraseEntryAt(int parentFdValue, const QByteArray &name, const QByteArray &entry, const Measure &measured,
                       EntryResult &result)
{
    auto failWith = [&result](EntryOutcome outcome, int err) {
        result.outcome = outcome;
        result.error = err;
    };
    struct BorrowedFd {
        int fd;
        int get() const { return fd; }
    } parentFd{parentFdValue};
    Node now;
    if (const int err = statNode(parentFd.get(), name.constData(), AT_SYMLINK_NOFOLLOW, &now)) {
        if (err == ENOENT)
            Log::write(QStringLiteral("文件不存在"));
        failWith(outcomeFor(err), err);
        return;
    }
    if (now.ino != measured.node.ino || now.dev != measured.node.dev
        || (now.mode & S_IFMT) != (measured.node.mode & S_IFMT)) {
        // Something else stands at the path now; it is not what was chosen.
        Log::write(QStringLiteral("文件不存在"));
        failWith(EntryOutcome::Vanished, ESTALE);
        return;
    }

    EntryState es;
    es.result = &result;
    es.root = measured.node;
    es.listed = &measured.inodes;
    es.met.assign(measured.inodes.size(), false);
    struct statfs sf;
    es.stacked = ::fstatfs(parentFd.get(), &sf) == 0 && static_cast<unsigned long>(sf.f_type) == kOverlayMagic;

    if (S_ISLNK(now.mode)) {
        // syncfs() takes no O_PATH descriptor; the folder opened for reading
        // stands for the file system whose names change here.
        ScopedFd readable(::openat(parentFd.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (readable.valid())
            touchedFd(now.dev, readable.get());
        removeLink(parentFd.get(), name, entry, es, true);
    } else if (S_ISREG(now.mode) && es.stacked && platform::inLowerLayer(entry)) {
        failWith(EntryOutcome::LowerLayerKept, 0);
        return;
    } else if (S_ISREG(now.mode)) {
        FileItem item;
        if (!openForWriting(parentFd.get(), name, entry, measured.node, &item)) {
            recordFile(item, es, true);
            return;
        }
        if (item.node.nlink > 1)
            result.otherNamesEmptied = int(item.node.nlink - 1);
        m_state.currentPath = entry;
        overwriteLarge(item);
        if (!item.failed)
            finishFile(item);
        recordFile(item, es, true);
        m_state.pass = 0;
        report(true);
    } else if (S_ISDIR(now.mode)) {
        ScopedFd rootFd(::openat(parentFd.get(), name.constData(),
                                 O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
        Node opened;
        if (!rootFd.valid() || statNode(rootFd.get(), "", AT_EMPTY_PATH, &opened) != 0) {
            failWith(outcomeFor(errno), errno);
            return;
        }
        if (opened.ino != measured.node.ino) {
            failWith(EntryOutcome::Vanished, ESTALE);
            return;
        }
        es.root = opened;
        Node parentNode;
        es.mountRoot = statNode(parentFd.get(), "", AT_EMPTY_PATH, &parentNode) == 0
                       && !sameMount(parentNode, opened);
        touchedFd(opened.dev, rootFd.get());
        eraseFolder(parentFd.get(), name, rootFd.get(), entry, es);
    } else {
        // Devices, pipes and sockets are never opened at all.
        Log::write(QStringLiteral("无法打开文件进行写入"));
        failWith(EntryOutcome::NotRegularFile, 0);
        return;
    }

    if (cancelled()) {
        failWith(EntryOutcome::Cancelled, 0);
        return;
    }
    if (result.outcome != EntryOutcome::Erased)
        return;
    if (result.problemCount > 0) {
        failWith(summarize(result), 0);
        return;
    }
    if (!es.allMet()) {
        // Files that were listed were gone before the engine reached them:
        // their content may still be on the disk, under another name.
        failWith(EntryOutcome::Vanished, ENOENT);
        return;
    }
    if (es.mountRoot) {
        failWith(EntryOutcome::MountPointEmptied, 0);
        return;
    }
    Node left;
    if (statNode(parentFd.get(), name.constData(), AT_SYMLINK_NOFOLLOW, &left) != ENOENT)
        failWith(EntryOutcome::Incomplete, EEXIST);
}

// Deep trees keep one descriptor per level open.
void raiseDescriptorLimit()
{
    struct rlimit rl;
    if (getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur < rl.rlim_max) {
        rl.rlim_cur = rl.rlim_max;
        setrlimit(RLIMIT_NOFILE, &rl);
    }
}

QList<EntryResult> Run::run(const QList<QByteArray> &entries)
{
    return runAll(-1, QByteArray(), entries);
}

QList<EntryResult> Run::runAt(int dirFd, const QByteArray &folderPath, const QList<QByteArray> &names)
{
    return runAll(dirFd, folderPath, names);
}

// dirFd < 0: the entries are paths, each looked up from its parent's path;
// otherwise they are names in the folder dirFd, which is never looked up again.
QList<EntryResult> Run::runAll(int dirFd, const QByteArray &folderPath, const QList<QByteArray> &entries)
{
    raiseDescriptorLimit();
    struct rlimit rl;
    if (getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY)
        m_batchItems = int(std::clamp<rlim_t>((rl.rlim_cur - std::min<rlim_t>(rl.rlim_cur, 256)) / 4,
                                              kMinBatchItems, kBatchItems));
    auto pathOf = [&](const QByteArray &entry) {
        return dirFd < 0 ? entry : (folderPath.endsWith('/') ? folderPath : folderPath + '/') + entry;
    };
    auto plainName = [](const QByteArray &n) { return !n.isEmpty() && n != "." && n != ".." && !n.contains('/'); };
    QList<EntryResult> results;
    results.reserve(entries.size());
    std::vector<Measure> measured;
    measured.reserve(std::size_t(entries.size()));
    m_state.entryCount = int(entries.size());
    for (const QByteArray &entry : entries) {
        if (dirFd < 0) {
            measured.push_back(measure(entry));
        } else if (!plainName(entry)) {
            Measure bad;
            bad.error = EINVAL;
            measured.push_back(bad);
        } else {
            measured.push_back(measureAt(dirFd, entry, pathOf(entry)));
        }
        m_state.bytesTotal += measured.back().bytes * m_passes;
    }
    std::vector<dev_t> devices;
    for (int i = 0; i < entries.size(); ++i) {
        EntryResult result;
        result.path = pathOf(entries[i]);
        m_state.entryIndex = i;
        m_state.pass = 0;
        m_state.currentPath = result.path;
        report(true);
        if (cancelled()) {
            result.outcome = EntryOutcome::Cancelled;
        } else {
            std::function<void(const QByteArray &)> hook;
            {
                QMutexLocker lock(&g_hookMutex);
                hook = g_beforeWrite;
            }
            if (hook)
                hook(result.path);
            if (dirFd < 0 || measured[std::size_t(i)].error != 0)
                eraseEntry(result.path, measured[std::size_t(i)], result);
            else
                eraseEntryAt(dirFd, entries[i], result.path, measured[std::size_t(i)], result);
        }
        // A count and the outcome; never a name, which the journal would keep.
        logRunner(QStringLiteral("-------::%1 files, outcome %2").arg(result.filesErased).arg(int(result.outcome)));
        devices.push_back(measured[std::size_t(i)].node.dev);
        results.append(result);
    }
    // The renames and unlinks must be on the devices before the run counts
    // as done; only the file systems this run wrote to are flushed.
    for (auto &[dev, fd] : m_touched) {
        if (::syncfs(fd.get()) == 0)
            continue;
        const int err = errno;
        for (int i = 0; i < results.size(); ++i) {
            if (devices[std::size_t(i)] == dev && results[i].outcome == EntryOutcome::Erased) {
                results[i].outcome = EntryOutcome::WriteFailed;
                results[i].error = err;
            }
        }
    }
    m_state.pass = 0;
    m_state.currentPath.clear();
    report(true);
    return results;
}

} // namespace

QList<EntryResult> eraseEntries(const QList<QByteArray> &entries, const EraseOptions &options,
                                const CancelToken &cancel, const ProgressCallback &progress)
{
    Run run(options, cancel, progress);
    return run.run(entries);
}

QList<EntryResult> eraseEntriesAt(int dirFd, const QByteArray &folderPath, const QList<QByteArray> &names,
                                  const EraseOptions &options, const CancelToken &cancel,
                                  const ProgressCallback &progress)
{
    Run run(options, cancel, progress);
    return run.runAt(dirFd, folderPath, names);
}

TreeMeasure measureAt(int dirFd, const QByteArray &name, const QByteArray &shownPath, const CancelToken &cancel)
{
    TreeMeasure out;
    if (name.isEmpty() || name == "." || name == ".." || name.contains('/')) {
        out.error = EINVAL;
        return out;
    }
    Run run(EraseOptions{}, cancel, ProgressCallback{});
    const Run::Measure m = run.measureAt(dirFd, name, shownPath);
    out.error = m.error != 0 ? m.error : m.walkError;
    out.exists = m.error != ENOENT;
    out.isLink = m.error == 0 && S_ISLNK(m.node.mode);
    out.isFolder = m.error == 0 && S_ISDIR(m.node.mode);
    out.files = m.files;
    out.bytes = m.bytes;
    return out;
}

void setAfterPassHook(std::function<void(int pass, int fd)> hook)
{
    QMutexLocker lock(&g_hookMutex);
    g_afterPass = std::move(hook);
}

void setReadBackHook(std::function<void(long long offset, unsigned char *data, std::size_t bytes)> hook)
{
    ReadBack::setHook(std::move(hook));
}

void setBatchFlushHook(std::function<int(int fd, int error)> hook)
{
    QMutexLocker lock(&g_hookMutex);
    g_afterFlush = std::move(hook);
}

void setBeforeWriteHook(std::function<void(const QByteArray &entry)> hook)
{
    QMutexLocker lock(&g_hookMutex);
    g_beforeWrite = std::move(hook);
}

} // namespace erasure
