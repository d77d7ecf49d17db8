// Small files in batches: opened, written pass by pass through the cache
// on a few threads, flushed once per file system and pass, checked file by
// file, read back from the device and finished together.

#include "core/erasure/EraseRun.h"

namespace erasure {
namespace engine {

namespace {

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

// Runs fn over the files of a batch on a few threads. Opening a file and
// removing its name are a dozen system calls each, mostly apart from the
// device; on one thread they, not the writing, would set the pace. A thread
// takes the files of one folder at a time: a rename or an unlink holds its
// folder's lock, and threads that shared a folder would wait on each other
// (they spent a sixth of their time spinning on that lock).
template<class Fn>
void forEachFile(std::vector<FileItem> &items, Fn fn)
{
    constexpr std::size_t kPerThread = 32;
    const std::size_t threads = std::min<std::size_t>({std::max(1u, std::thread::hardware_concurrency()),
                                                       kMaxFileThreads, (items.size() + kPerThread - 1) / kPerThread});
    // Where each run of files of one folder starts (the walk lists a
    // folder's files together), and the end.
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i == 0 || items[i].folderFd() != items[i - 1].folderFd())
            starts.push_back(i);
    }
    starts.push_back(items.size());
    std::atomic<std::size_t> next{0};
    auto work = [&](std::size_t thread) {
        for (std::size_t run = next++; run + 1 < starts.size(); run = next++) {
            for (std::size_t i = starts[run]; i < starts[run + 1]; ++i)
                fn(items[i], thread);
        }
    };
    std::vector<std::thread> pool;
    for (std::size_t t = 1; t < threads; ++t)
        pool.emplace_back(work, t);
    work(0);
    for (std::thread &t : pool)
        t.join();
}

} // namespace

void Run::flushBatch(EntryState &es)
{
    if (m_batch.empty() && m_dirs.empty())
        return;
    // Listed by the walk; opened now, each checked to be the file listed.
    forEachFile(m_batch, [this](FileItem &item, std::size_t) {
        if (item.pending && !cancelled()) {
            item.pending = false;
            const Node listed = item.node;
            openForWriting(item.folderFd(), item.name, item.path, listed, &item);
        }
    });
    // One that grew large since it was listed is not held in the batch's buffer.
    const auto grown = std::stable_partition(m_batch.begin(), m_batch.end(), [](const FileItem &item) {
        return item.failed || item.node.size <= kSmallFileBytes;
    });
    for (auto it = grown; it != m_batch.end() && !cancelled(); ++it) {
        it->buffered = false;
        it->readFd.reset();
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
                item.fetched = ReadBack::fetch(item.fd.get(), item.node.size, std::move(item.readFd));
        });
        for (FileItem &item : m_batch) {
            if (!item.failed)
                afterPass(pass, item.fd.get());
        }
        if (reading) {
            m_state.verifying = true;
            report(true);
            forEachFile(m_batch, [this](FileItem &item, std::size_t thread) {
                if (!item.failed)
                    verify(item, m_threadReadBack[thread]);
            });
            for (const FileItem &item : m_batch)
                m_state.bytesRead += item.verified;
            m_state.verifying = false;
            report(false);
        }
    }
    if (cancelled()) {
        for (const FileItem &item : m_batch)
            if (item.written)
                ++es.result->filesDamaged;
        m_batch.clear();
        dropDirs();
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

} // namespace engine
} // namespace erasure
