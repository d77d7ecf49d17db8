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
    std::function<int(int, const char *, const Node &)> onOpenFolder;
    bool stop() const { return cancel->isCancelled(); }
    int openFolder(int dirFd, const char *name, const Node &n) { return onOpenFolder(dirFd, name, n); }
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

// The files a batch may hold: two descriptors a file and one a folder, well
// inside the limit of open files.
int batchItemsAllowed()
{
    struct rlimit rl;
    if (getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY)
        return int(
            std::clamp<rlim_t>((rl.rlim_cur - std::min<rlim_t>(rl.rlim_cur, 256)) / 4, kMinBatchItems, kBatchItems));
    return kBatchItems;
}

// The descriptor table grown at once to what a batch holds: the kernel
// never shrinks it, so a table grown already makes this a duplicate and a
// close.
void growDescriptorTable(int batchItems)
{
    ScopedFd probe(::open("/", O_PATH | O_CLOEXEC));
    const int high = probe.valid() ? fcntl(probe.get(), F_DUPFD_CLOEXEC, 3 * batchItems + 64) : -1;
    if (high >= 0)
        ::close(high);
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
    if (item.failed && item.outcome == EntryOutcome::OtherNamesKept) {
        // A name made meanwhile: found when the file was opened, before any write.
        keepForOtherNames(item, es, chosen);
        return;
    }
    ++m_state.itemsDone;
    es.result->bytesVerified += item.verified;
    if (!item.failed) {
        ++es.result->filesErased;
        es.result->bytesOverwritten += item.node.size;
        if (item.writerUnconfirmed)
            ++es.result->writersUnconfirmed;
        if (item.flagsCleared)
            ++es.result->flagsCleared;
        if (!m_keptKeys.empty() && m_keptKeys.count(InodeKey::of(item.node)))
            m_keptErased.insert(InodeKey::of(item.node));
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
    if (n.nlink > 1) {
        item.name = name;
        item.path = path;
        item.node = n;
        keepForOtherNames(item, es, false);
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
    EraseVisitor v{&es, &m_cancel, {}, {}, {}, {}};
    // One level for the chosen folder, one more for each folder entered.
    m_folders.assign(1, nullptr);
    m_unlocks.assign(1, std::exchange(m_pendingUnlock, {}));
    v.onEntry = [this, &es](int dirFd, const QByteArray &n, const QByteArray &p, const Node &node) {
        visitFile(dirFd, n, p, node, es);
    };
    v.onOpenFolder = [this, &es](int dirFd, const char *n, const Node &node) { return openFolder(dirFd, n, node, es); };
    v.onEnter = [this] {
        m_folders.emplace_back();
        m_unlocks.push_back(std::exchange(m_pendingUnlock, {}));
    };
    v.onLeave = [this, &es](int pFd, const QByteArray &n, const QByteArray &p, ino_t ino) {
        if (!m_folders.empty())
            m_folders.pop_back();
        FolderUnlock unlock;
        if (!m_unlocks.empty()) {
            unlock = m_unlocks.back();
            m_unlocks.pop_back();
        }
        if (cancelled()) {
            restoreFolder(pFd, n, ino, unlock);
            return;
        }
        // Found again by its name when its removal comes: a batch holds no
        // descriptor per folder for this.
        unlock.pin.reset();
        // A folder goes only once the files of the batch that live in it are
        // gone: its removal waits for the batch.
        DirRemoval d{ScopedFd(fcntl(pFd, F_DUPFD_CLOEXEC, 0)), n, p, ino, unlock};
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
    // Cancelled inside: the folders the walk was in stay, as they were.
    for (auto it = m_unlocks.rbegin(); it != m_unlocks.rend(); ++it)
        restoreFolder(-1, QByteArray(), it->ino, *it);
    m_unlocks.clear();
    if (!cancelled())
        flushBatch(es);
    else {
        m_batch.clear();
        dropDirs();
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
    es.entry = m_state.entryIndex;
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
    } else if (S_ISREG(now.mode) && now.nlink > 1) {
        // Other names reach this content from places the user may not have
        // chosen: only this name goes, and the end of the run tells where
        // the others are (or that the run erased them too).
        FileItem item;
        item.name = name;
        item.path = entry;
        item.node = now;
        item.dirFd.reset(fcntl(parentFd.get(), F_DUPFD_CLOEXEC, 0));
        keepForOtherNames(item, es, true);
    } else if (S_ISREG(now.mode)) {
        FileItem item;
        if (!openForWriting(parentFd.get(), name, entry, measured.node, &item)) {
            recordFile(item, es, true);
            return;
        }
        m_state.currentPath = entry;
        overwriteLarge(item);
        if (!item.failed)
            finishFile(item);
        recordFile(item, es, true);
        m_state.pass = 0;
        report(true);
    } else if (S_ISDIR(now.mode)) {
        ScopedFd rootFd(openFolder(parentFd.get(), name.constData(), measured.node, es));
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
    Tail &tail = m_tails[std::size_t(es.entry)];
    tail.allMet = es.allMet();
    tail.mountRoot = es.mountRoot;
    Node left;
    tail.left = statNode(parentFd.get(), name.constData(), AT_SYMLINK_NOFOLLOW, &left) != ENOENT;
    tail.summarized = true;
    conclude(result, tail);
}

// The outcome of an entry that went to its end: its problems, else what the
// walk met and what is left at its path.
void Run::conclude(EntryResult &result, const Tail &tail)
{
    auto failWith = [&result](EntryOutcome outcome, int err) {
        result.outcome = outcome;
        result.error = err;
    };
    result.outcome = EntryOutcome::Erased;
    result.error = 0;
    if (result.problemCount > 0) {
        const EntryOutcome summary = summarize(result);
        // Where the errno tells what happened (why the folder was left), the
        // entry keeps its single problem's.
        const bool told = result.problemCount == 1
                          && (summary == EntryOutcome::FolderLeft || summary == EntryOutcome::OverwrittenReplaced
                              || summary == EntryOutcome::WriterUnknown);
        failWith(summary, told ? result.problems.first().error : 0);
    } else if (!tail.allMet)
        // Files that were listed were gone before the engine reached them:
        // their content may still be on the disk, under another name.
        failWith(EntryOutcome::Vanished, ENOENT);
    else if (tail.mountRoot)
        failWith(EntryOutcome::MountPointEmptied, 0);
    else if (tail.left)
        failWith(EntryOutcome::Incomplete, EEXIST);
}

// A name is removed, its content kept for the other names that reach it.
void Run::keepForOtherNames(FileItem &item, EntryState &es, bool chosen)
{
    ++m_state.itemsDone;
    item.failed = false;
    // One move to a random name hides it, as for every name inside a folder.
    int err = 0;
    QByteArray hidden = QFile::encodeName(randomShredName());
    bool removed = renameOurs(item, item.name, &hidden, &err);
    if (removed && ::unlinkat(item.folderFd(), hidden.constData(), 0) != 0) {
        err = errno;
        removed = false;
    }
    if (removed && !m_touched.count(item.node.dev)) {
        // syncfs() takes no O_PATH descriptor, which a chosen entry's folder is.
        ScopedFd readable(::openat(item.folderFd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (readable.valid())
            touchedFd(item.node.dev, readable.get());
    }
    if (!removed) {
        const EntryOutcome outcome = outcomeFor(err);
        if (chosen) {
            es.result->outcome = outcome;
            es.result->error = err;
        } else {
            es.problem(item.path, outcome, err);
        }
        return;
    }
    KeptName k;
    k.entry = es.entry;
    k.key = InodeKey::of(item.node);
    k.mountId = item.node.mountId;
    k.hasMountId = item.node.hasMountId;
    k.others = int(item.node.nlink) - 1;
    const qsizetype slash = item.path.lastIndexOf('/');
    k.folder = slash <= 0 ? QByteArray("/") : item.path.left(slash);
    if (chosen) {
        es.result->outcome = EntryOutcome::OtherNamesKept;
        es.result->error = 0;
    } else {
        k.problem = es.problem(item.path, EntryOutcome::OtherNamesKept, 0);
        if (k.problem < 0)
            return; // only counted: nothing to tell it by
    }
    m_kept.push_back(k);
    m_keptKeys.insert(k.key);
}

// Once every entry is done: a kept name whose inode the run went on to erase
// at its last name was no problem after all; for the others, the names that
// still reach the content are looked for.
void Run::resolveKeptNames(QList<EntryResult> &results)
{
    if (m_kept.empty())
        return;
    std::vector<KeptName> open;
    std::map<int, std::vector<int>> erasedProblems; // entry -> problems to drop
    for (const KeptName &k : m_kept) {
        if (!m_keptErased.count(k.key)) {
            open.push_back(k);
        } else if (k.problem >= 0) {
            erasedProblems[k.entry].push_back(k.problem);
        } else if (results[k.entry].outcome == EntryOutcome::OtherNamesKept) {
            results[k.entry].outcome = EntryOutcome::Erased;
            ++results[k.entry].filesErased;
        }
    }
    const std::map<InodeKey, OtherNames> found = findOtherNames(open, m_cancel);
    for (const KeptName &k : open) {
        const auto it = found.find(k.key);
        if (it == found.end())
            continue;
        if (k.problem < 0)
            results[k.entry].otherNames = it->second;
        else
            results[k.entry].problems[k.problem].otherNames = it->second;
    }
    for (auto &[entry, problems] : erasedProblems) {
        EntryResult &r = results[entry];
        std::sort(problems.begin(), problems.end(), std::greater<int>());
        for (const int p : problems) {
            r.problems.removeAt(p);
            --r.problemCount;
            ++r.filesErased;
        }
        if (m_tails[std::size_t(entry)].summarized)
            conclude(r, m_tails[std::size_t(entry)]);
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
    m_batchItems = batchItemsAllowed();
    // A batch's descriptors are opened on several threads, and each time the
    // descriptor table grows while other threads may read it the kernel
    // waits for a grace period (milliseconds; four growths cost a tenth of a
    // second). Grown at once to what a batch holds, it waits once, and not
    // at all when prepareDescriptors() grew it first.
    growDescriptorTable(m_batchItems);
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
        m_state.bytesToRead += m_options.verify ? measured.back().bytes : 0;
        m_state.itemsTotal += measured.back().items;
    }
    std::vector<dev_t> devices;
    m_tails.assign(std::size_t(entries.size()), Tail{});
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
    resolveKeptNames(results);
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

void prepareDescriptors()
{
    engine::raiseDescriptorLimit();
    engine::growDescriptorTable(engine::batchItemsAllowed());
}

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
