// The erase engine's run: eraseEntries and its kin (EraseEngine.h), built
// from the pieces that share EraseRun.h.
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
// Large files' passes bypass the page cache (O_DIRECT for the block-aligned
// body, the unaligned tail written normally, then the file's cached pages
// dropped). Small files are overwritten in batches through the cache: pass p
// of every file of the batch, one checked flush of the file system and each
// file's write-out error asked for, then pass p + 1; one device round trip
// per file per pass would otherwise cost more than the writing. A random pass fills its next
// chunk on a second thread while the current one is written.

#include "core/erasure/EraseRun.h"

namespace erasure {

namespace engine {

namespace {

struct EraseVisitor {
    EntryState *es;
    const CancelToken *cancel;
    std::function<void(int, const QByteArray &, const QByteArray &, const Node &)> onEntry;
    std::function<void(int, const QByteArray &, const QByteArray &, ino_t)> onLeave;
    std::function<void()> onEnter;
    bool stop() const { return cancel->isCancelled(); }
    bool sameFileSystem(const Node &n) const { return sameMount(n, es->root); }
    void error(const QByteArray &path, int err) { es->problem(path, outcomeFor(err), err); }
    void mountPoint(const QByteArray &path) { es->problem(path, EntryOutcome::MountPointLeft, 0); }
    void enter(const QByteArray &) { onEnter(); }
    void leave(int parentFd, const QByteArray &name, const QByteArray &path, ino_t ino)
    {
        onLeave(parentFd, name, path, ino);
    }
    void entry(int dirFd, const QByteArray &name, const QByteArray &path, const Node &n)
    {
        onEntry(dirFd, name, path, n);
    }
};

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

// Deep trees keep one descriptor per level open.
void raiseDescriptorLimit()
{
    struct rlimit rl;
    if (getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur < rl.rlim_max) {
        rl.rlim_cur = rl.rlim_max;
        setrlimit(RLIMIT_NOFILE, &rl);
    }
}

} // namespace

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
    item.folder = folderHere(dirFd);
    if (!item.folder) {
        item.failed = true;
        item.outcome = EntryOutcome::Incomplete;
        item.error = errno;
        recordFile(item, es, false);
        return;
    }
    if (n.size <= kSmallFileBytes) {
        // Opened with the rest of its batch.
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
    if (!openForWriting(item.folderFd(), name, path, n, &item)) {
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

void Run::eraseFolder(int parentFd, const QByteArray &name, int rootFd, const QByteArray &path, EntryState &es)
{
    EraseVisitor v{&es, &m_cancel, {}, {}, {}};
    // One level for the chosen folder, one more for each folder entered.
    m_folders.assign(1, nullptr);
    v.onEntry = [this, &es](int dirFd, const QByteArray &n, const QByteArray &p, const Node &node) {
        visitFile(dirFd, n, p, node, es);
    };
    v.onEnter = [this] { m_folders.emplace_back(); };
    v.onLeave = [this, &es](int pFd, const QByteArray &n, const QByteArray &p, ino_t ino) {
        if (!m_folders.empty())
            m_folders.pop_back();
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
    m_folders.clear();
    if (!cancelled())
        flushBatch(es);
    else {
        m_batch.clear();
        m_dirs.clear();
        m_batchBytes = 0;
    }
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
    if (!m_options.emptyChosenMountPoints) {
        Node parentNode;
        if (statNode(parentFd.get(), "", AT_EMPTY_PATH, &parentNode) != 0 || !sameMount(parentNode, now)) {
            failWith(EntryOutcome::MountPointLeft, EXDEV);
            return;
        }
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
        ScopedFd rootFd(
            ::openat(parentFd.get(), name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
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
        es.mountRoot = statNode(parentFd.get(), "", AT_EMPTY_PATH, &parentNode) == 0 && !sameMount(parentNode, opened);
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
        m_batchItems = int(
            std::clamp<rlim_t>((rl.rlim_cur - std::min<rlim_t>(rl.rlim_cur, 256)) / 4, kMinBatchItems, kBatchItems));
    {
        // A batch's descriptors are opened on several threads, and each time
        // the descriptor table grows while other threads may read it the
        // kernel waits for a grace period (milliseconds; four growths cost a
        // tenth of a second). Grown at once to what a batch holds, it waits
        // once.
        ScopedFd probe(::open("/", O_PATH | O_CLOEXEC));
        const int high = probe.valid() ? fcntl(probe.get(), F_DUPFD_CLOEXEC, 3 * m_batchItems + 64) : -1;
        if (high >= 0)
            ::close(high);
    }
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
        m_state.itemsTotal += measured.back().items;
    }
    std::vector<dev_t> devices;
    for (int i = 0; i < entries.size(); ++i) {
        EntryResult result;
        result.path = pathOf(entries[i]);
        result.bytesMeasured = measured[std::size_t(i)].bytes;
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

} // namespace engine

using engine::Run;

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

} // namespace erasure
