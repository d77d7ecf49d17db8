#pragma once

// What the erase engine's parts share: the run, the files and folders it
// holds while it works, and the small helpers every part uses. Internal to
// core/erasure; the engine's interface is EraseEngine.h.

#include "core/erasure/DirectIo.h"
#include "core/erasure/EraseEngine.h"

#include "core/erasure/RandomStream.h"
#include "core/erasure/ReadBack.h"
#include "core/erasure/ScopedFd.h"
#include "core/erasure/ShredNames.h"
#include "core/erasure/ShredObserver.h"
#include "core/log/Log.h"
#include "platform/FileWriters.h"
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
#include <optional>
#include <set>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <tuple>
#include <unistd.h>
#include <vector>

#ifndef STATX_MNT_ID
#define STATX_MNT_ID 0x00001000U
#endif

namespace erasure {
namespace engine {

// O_DIRECT wants the file offset, the length and the buffer address aligned to
// the device's logical block; 4096 covers both 512- and 4096-byte sectors.
constexpr std::size_t kDirectAlign = 4096;
// Files up to this size are overwritten in batches, pass by pass.
constexpr qint64 kSmallFileBytes = 1 << 20;
// Each flush of a batch waits for the file system's journal once, and the
// flush's cost hardly grows with the batch: 5,000 small files took a third
// less time in batches of 4,096 than of 1,024. A batch holds two descriptors
// per file (the file and the one it is read back through) and one per
// folder, so it is kept well inside the descriptor limit.
constexpr int kBatchItems = 4096;
constexpr int kMinBatchItems = 16;
constexpr std::size_t kMaxFileThreads = 4;
constexpr qint64 kBatchBytes = 64 << 20;
constexpr int kMaxProblemsKept = 100;
constexpr unsigned long kOverlayMagic = 0x794C7630;
constexpr auto kProgressInterval = std::chrono::milliseconds(50);

// The test hooks (EraseTestHooks.cpp).
extern QMutex g_hookMutex;
extern std::function<void(const QByteArray &)> g_beforeWrite;
extern std::function<void(int, int)> g_afterPass;
extern std::function<int(int, int)> g_afterFlush;
void notifyWrite(int pass, long long offset, const unsigned char *data, std::size_t bytes, bool direct);
void afterPass(int pass, int fd);
// The test hook's say on a write-out's result (see setBatchFlushHook).
int afterFlush(int fd, int error);

QString errnoText(int err);
EntryOutcome outcomeFor(int err);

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
    // The birth time tells an inode from a later one that got its number.
    qint64 bornSec = 0;
    quint32 bornNsec = 0;
    bool hasBirth = false;
};

// One inode, told apart from any later one with its number where the file
// system keeps birth times.
struct InodeKey {
    dev_t dev = 0;
    ino_t ino = 0;
    qint64 bornSec = 0;
    quint32 bornNsec = 0;
    static InodeKey of(const Node &n)
    {
        return {n.dev, n.ino, n.hasBirth ? n.bornSec : 0, n.hasBirth ? n.bornNsec : 0};
    }
    bool operator<(const InodeKey &o) const
    {
        return std::tie(dev, ino, bornSec, bornNsec) < std::tie(o.dev, o.ino, o.bornSec, o.bornNsec);
    }
};

// A name removed while other names still reached its content; once the run
// is over, those names are looked for (NameSearch.cpp).
struct KeptName {
    int entry = 0;    // the chosen entry it belongs to
    int problem = -1; // its problem in that entry's result, -1: the entry itself
    InodeKey key;
    quint64 mountId = 0;
    bool hasMountId = false;
    int others = 0;    // names left after this one went
    QByteArray folder; // the folder it was in, where the look starts
};

// Where the names of these inodes are: every folder of the file system that
// can be read, nearest to each kept name first, for a few seconds at most.
std::map<InodeKey, OtherNames> findOtherNames(const std::vector<KeptName> &kept, const CancelToken &cancel);

int statNode(int dirFd, const char *name, int flags, Node *out);
bool sameMount(const Node &a, const Node &b);

// Whether another program may write a file while it is erased.
enum class WriterCheck {
    None,    // no one else may write it
    Held,    // another program holds it open for writing or mapped writable
    Unknown, // nothing could rule a writer out (another user's file, no lease)
};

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

std::size_t roundUpToBlock(qint64 n);

// A piece of a file the passes write: one extent that holds data, cut to
// the chunk size.
struct Segment {
    qint64 offset = 0;
    qint64 length = 0;
};

// The ranges within [from, to) that hold data, in pieces of at most chunk bytes.
// A hole reads as zeros and holds nothing; writing it would allocate it, and
// a sparse file of 1 GiB would fill a small volume before its tail was
// reached. A file system that cannot tell holes answers with one extent.
std::vector<Segment> dataSegments(int fd, qint64 from, qint64 to, qint64 chunk);

// What opening a file needs to know about the folder that holds it.
struct FolderFacts {
    int accessError = 0; // errno when we may not change the folder's names, else 0
    int namesFixed = 0;  // EPERM when the folder is append-only or immutable, else 0
    Node node;           // the folder itself, for the sticky bit
    bool nodeKnown = false;
};

// The folder of files inside a chosen folder: one descriptor that all of
// its files share, and its facts, asked once for all of them.
struct SharedFolder {
    ScopedFd fd;
    FolderFacts facts;
};

// A file opened for overwriting. Its folder's descriptor (dirFd, or the
// shared folder's) is a duplicate, so that a batch outlives the walk's
// position.
struct FileItem {
    ScopedFd dirFd;
    std::shared_ptr<const SharedFolder> folder;
    ScopedFd fd;
    // Opened for reading when the file was asked for other writers; a
    // batch's read-back reads through it.
    ScopedFd readFd;
    int folderFd() const { return folder ? folder->fd.get() : dirFd.get(); }
    QByteArray name;
    QByteArray path;
    Node node;
    bool directOk = true;
    bool directOn = false;
    bool failed = false;
    EntryOutcome outcome = EntryOutcome::Erased;
    int error = 0;
    std::vector<Segment> segments; // a small file's data extents, found at its first pass
    // What the last pass wrote, in file order, to be read back.
    std::vector<ReadBack::Range> lastPass;
    // Names this file's part of every random pass's stream (RandomStream),
    // so the read-back can make the last pass's bytes again.
    quint64 nonce = 0;
    qint64 verified = 0;  // bytes read back and found as written
    ScopedFd fetched;     // the last pass being read in from the device for the read-back (ReadBack::fetch)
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
    // Erased although no check could rule out another writer (the run allowed it).
    bool writerUnconfirmed = false;
    bool flagsCleared = false; // its immutable or append-only flag was cleared to write it
};

// What the erase changed on a folder of the user's own so that what it
// holds could be erased: given back if the folder stays.
struct FolderUnlock {
    ino_t ino = 0;   // the folder it was done to
    mode_t mode = 0; // the permissions it had
    bool modeChanged = false;
    int flags = 0; // the inode flags it had
    bool flagsChanged = false;
    // The folder itself (O_PATH) while the walk is inside it: a cancel ends
    // the walk without leaving its folders one by one.
    std::shared_ptr<ScopedFd> pin;
    bool any() const { return modeChanged || flagsChanged; }
};

struct DirRemoval {
    ScopedFd parentFd;
    QByteArray name;
    QByteArray path;
    ino_t ino = 0;
    FolderUnlock unlock;
};

class Run;

// The state of one chosen entry while it is erased.
struct EntryState {
    EntryResult *result = nullptr;
    int entry = 0; // its index among the chosen entries
    Node root;     // the chosen entry as first measured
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
    // Its index in the result's problems, -1 when it was only counted.
    int problem(const QByteArray &path, EntryOutcome outcome, int err)
    {
        ++result->problemCount;
        if (result->problems.size() >= kMaxProblemsKept)
            return -1;
        result->problems.append({path, outcome, err, {}});
        return int(result->problems.size() - 1);
    }
};

class Run
{
public:
    Run(const EraseOptions &options, const CancelToken &cancel, const ProgressCallback &progress)
        : m_options(options)
        , m_cancel(cancel)
        , m_progress(progress)
    {
        if (m_options.standard.passes.isEmpty())
            m_options.standard = EraserStandards::Standard::hmgIs5();
        m_passes = m_options.standard.passCount();
        m_state.passes = m_passes;
        // A key of its own for each pass, drawn before the first write.
        m_streams.resize(std::size_t(m_passes));
    }

    QList<EntryResult> run(const QList<QByteArray> &entries);

    // What the counting walk found under an entry before anything is written.
    struct Measure {
        qint64 items = 1; // the entry itself and everything found below it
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
    template<class Visitor>
    void walk(int parentFd, const QByteArray &name, int rootFd, QByteArray path, Visitor &v);
    void eraseEntry(const QByteArray &entry, const Measure &measured, EntryResult &result);
    void eraseEntryAt(int parentFd, const QByteArray &name, const QByteArray &entry, const Measure &measured,
                      EntryResult &result);
    QList<EntryResult> runAll(int dirFd, const QByteArray &folderPath, const QList<QByteArray> &entries);
    void eraseFolder(int parentFd, const QByteArray &name, int rootFd, const QByteArray &path, EntryState &es);
    void visitFile(int dirFd, const QByteArray &name, const QByteArray &path, const Node &n, EntryState &es);
    void eraseAlone(FileItem &item, EntryState &es);
    void removeLink(int dirFd, const QByteArray &name, const QByteArray &path, EntryState &es, bool chosen);
    void keepForOtherNames(FileItem &item, EntryState &es, bool chosen);
    struct Tail;
    void conclude(EntryResult &result, const Tail &tail);
    void resolveKeptNames(QList<EntryResult> &results);
    void removeDir(DirRemoval &d, EntryState &es);
    int openFolder(int parentFd, const char *name, const Node &listed, EntryState &es);
    void restoreFolder(int parentFd, const QByteArray &name, ino_t ino, const FolderUnlock &unlock);
    void dropDirs();

    // Files
    bool openForWriting(int dirFd, const QByteArray &name, const QByteArray &path, const Node &expected,
                        FileItem *item);
    WriterCheck otherWriters(const char *procPath, const Node &n, ScopedFd *readable, int *why);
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
    // The random stream of a pass (from 1); only a random pass uses its own.
    const RandomStream &streamOf(int pass) const { return m_streams[std::size_t(pass - 1)]; }
    // A fixed pass's bytes for a piece of bytes at a file offset: one
    // aligned buffer, filled once for the pass.
    const unsigned char *patternBuffer(const EraserStandards::Pass &pass, long long offset, std::size_t bytes);
    void verify(FileItem &item, ReadBack &readBack);
    void finishFile(FileItem &item);
    bool renameWithin(int dirFd, const QByteArray &from, QByteArray *to, int *err);
    void flushBatch(EntryState &es);
    void recordFile(FileItem &item, EntryState &es, bool chosen);
    int touchedFd(dev_t dev, int fd);

    void report(bool force);
    bool cancelled() const { return m_cancel.isCancelled(); }
    static FolderFacts folderFacts(int dirFd);
    std::shared_ptr<const SharedFolder> folderHere(int dirFd);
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
    std::vector<RandomStream> m_streams;
    std::atomic<quint64> m_nextNonce{0};
    AlignedBuffer m_buf[2]; // a random pass's pieces: one is written while the next is made
    // A fixed pass's bytes, filled once with the pattern as it stands at
    // offset 0 and two blocks longer than a piece: since a block is one
    // more than a multiple of three bytes, the piece starting k blocks in
    // holds the pattern k bytes on, at an aligned address.
    AlignedBuffer m_patternBuf;
    EraserStandards::Pass m_patternIn;
    std::size_t m_patternBytes = 0; // how much of m_patternBuf holds the pattern; 0: nothing
    AlignedBuffer m_smallBuf;
    AlignedBuffer m_threadBuf[kMaxFileThreads]; // a random pass's bytes for each thread writing a batch
    ReadBack m_readBack;
    ReadBack m_threadReadBack[kMaxFileThreads]; // for each thread reading a batch back
    // The folders of the walk's levels, from the chosen folder down; each
    // made when a file of that level is first met.
    std::vector<std::shared_ptr<const SharedFolder>> m_folders;
    // What was unlocked on each folder of the walk's levels, and on the one
    // just opened until the walk enters it.
    std::vector<FolderUnlock> m_unlocks;
    FolderUnlock m_pendingUnlock;
    const uid_t m_euid = geteuid();
    std::vector<FileItem> m_batch;
    std::vector<DirRemoval> m_dirs;
    // Names removed with their content kept for other names, and which of
    // those inodes the run went on to erase at their last name.
    std::vector<KeptName> m_kept;
    std::set<InodeKey> m_keptKeys;
    std::set<InodeKey> m_keptErased;
    // How each entry's outcome was reached, to be reached again once kept
    // names turn out to have been erased after all.
    struct Tail {
        bool summarized = false; // the outcome was its problems' summary
        bool allMet = true;
        bool mountRoot = false;
        bool left = false; // something still stood at its path
    };
    std::vector<Tail> m_tails;
    qint64 m_batchBytes = 0;
    // The batch's files are opened and finished on several threads; what
    // they share (the file systems touched) is reached under this.
    QMutex m_sharedMutex;
    // The last look at /proc for writers, when a lease could not tell.
    std::optional<platform::FileWriters> m_writers;
    int m_batchItems = kBatchItems;
};

// Splits an absolute (or relative) path into the folder that holds the entry
// and the entry's own name. False for a path that names no entry ("/", ".").
bool splitEntry(const QByteArray &entry, QByteArray *parent, QByteArray *name);

// The walk over a folder: a stack of open directory streams, one per level,
// and one path buffer for the reports; nothing else is kept per entry.
template<class Visitor>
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
        const int fd = v.openFolder(dfd, childName, n);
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

} // namespace engine
} // namespace erasure
