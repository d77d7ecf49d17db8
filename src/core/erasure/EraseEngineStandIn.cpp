// Temporary: a plain implementation of the erase engine's contract so that the
// workflow builds and runs before the descriptor-relative engine lands. It is
// replaced by the engine branch; keep everything of it in this one file.
//
// It overwrites each regular file in chunks (so a cancel takes effect within
// one chunk), flushes, truncates and unlinks it, removes emptied folders, and
// never crosses into another file system below a chosen folder.

#include "core/erasure/EraseEngine.h"

#include "platform/SecureRandom.h"

#include <QElapsedTimer>
#include <QMutex>

#include <algorithm>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace erasure {
namespace {

// Upper limit of one write and the size of the buffer that all files of a run share: 1 << 20 is
// 1048576 bytes. The cancel flag is read before each such write.
constexpr std::size_t kChunk = 1 << 20;
constexpr int kMaxPasses = 5;

QMutex g_hookMutex;
std::function<void(const QByteArray &)> g_hook;

// ELOOP counts as Vanished because an open with O_NOFOLLOW fails with it when a link now stands
// where the file was. Codes not listed here end as WriteFailed.
EntryOutcome outcomeForErrno(int err)
{
    switch (err) {
    case ENOENT: case ENOTDIR: case ELOOP: return EntryOutcome::Vanished;
    case EACCES: case EPERM: return EntryOutcome::PermissionDenied;
    case EROFS: return EntryOutcome::ReadOnlyFileSystem;
    case ENAMETOOLONG: return EntryOutcome::NameTooLong;
    default: return EntryOutcome::WriteFailed;
    }
}

// State shared by all entries of one call, so bytesDone and the report timer carry on from one
// entry to the next. It holds references to the cancel token and the callback, which must outlive
// it.
struct Run {
    const CancelToken &cancel;
    const ProgressCallback &progress;
    EraseProgress state;
    QElapsedTimer sinceReport;
    std::set<dev_t> devices;
    std::vector<unsigned char> buffer = std::vector<unsigned char>(kChunk);

    void report(bool force)
    {
        // A forced report skips the time limit, and the first report always passes because the
        // timer isn't valid yet. Otherwise a call 49 ms after the last report is dropped and one
        // at 50 ms goes out.
        if (!progress || (!force && sinceReport.isValid() && sinceReport.elapsed() < 50))
            return;
        sinceReport.restart();
        progress(state);
    }
};

// Adds up the bytes to be written by recursing through folders, so a file of 3 MiB with 3 passes
// counts 9 MiB. Links, special files, entries on another device and whatever can't be read count 0
// and raise no error.
qint64 measure(const QByteArray &path, dev_t device, int passes)
{
    struct stat st;
    if (::lstat(path.constData(), &st) != 0 || st.st_dev != device)
        return 0;
    if (S_ISREG(st.st_mode))
        return qint64(st.st_size) * passes;
    if (!S_ISDIR(st.st_mode))
        return 0;
    qint64 total = 0;
    DIR *d = ::opendir(path.constData());
    if (!d)
        return 0;
    while (dirent *e = ::readdir(d)) {
        const QByteArray name(e->d_name);
        if (name == "." || name == "..")
            continue;
        total += measure(path + '/' + name, device, passes);
    }
    ::closedir(d);
    return total;
}

// Works on one chosen entry. eraseAny looks at the type and hands over to eraseFile or
// eraseFolder, and eraseFolder calls eraseAny again for each child.
struct Walk {
    EntryResult &result;
    Run &run;
    int passes;

    void problem(const QByteArray &path, EntryOutcome outcome, int err)
    {
        ++result.problemCount;
        // The list stops at 20 but the count goes on: 25 problems give 20 list entries and a
        // problemCount of 25.
        if (result.problems.size() < 20)
            result.problems.append({path, outcome, err});
    }

    // Returns Erased, Cancelled, or the reason the file stays.
    EntryOutcome eraseFile(const QByteArray &path, const struct stat &st)
    {
        // O_NONBLOCK keeps the open from hanging if a pipe without a reader has taken the file's
        // place since the lstat.
        const int fd = ::open(path.constData(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0)
            return outcomeForErrno(errno);
        struct stat now;
        // The path may have been replaced between lstat and open, so the inode, device and type of
        // the open descriptor are compared before the first byte is written.
        if (::fstat(fd, &now) != 0 || now.st_ino != st.st_ino || now.st_dev != st.st_dev || !S_ISREG(now.st_mode)) {
            ::close(fd);
            return EntryOutcome::Vanished;
        }
        run.state.currentPath = path;
        run.state.passes = passes;
        for (int pass = 1; pass <= passes; ++pass) {
            run.state.pass = pass;
            run.report(true);
            // Pass 1 writes zeros. The shared buffer may still hold random bytes from an earlier
            // file, but one fill lasts the whole pass because writing doesn't change it.
            if (pass == 1)
                std::fill(run.buffer.begin(), run.buffer.end(), 0);
            // Advances by what pwrite really wrote, so a short write is continued from where it
            // stopped. A file of 2.5 MiB takes writes of 1, 1 and 0.5 MiB if none is short; an
            // empty file takes none.
            for (off_t offset = 0; offset < now.st_size;) {
                if (run.cancel.isCancelled()) {
                    ::close(fd);
                    return EntryOutcome::Cancelled;
                }
                const std::size_t n = std::size_t(std::min<off_t>(off_t(kChunk), now.st_size - offset));
                if (pass > 1 && !platform::secureRandom(run.buffer.data(), n)) {
                    ::close(fd);
                    return EntryOutcome::WriteFailed;
                }
                const ssize_t w = ::pwrite(fd, run.buffer.data(), n, offset);
                if (w <= 0) {
                    // Saved first, since close may change errno.
                    const int err = errno;
                    ::close(fd);
                    return err == EROFS ? EntryOutcome::ReadOnlyFileSystem : EntryOutcome::WriteFailed;
                }
                offset += w;
                run.state.bytesDone += w;
                run.report(false);
            }
            // Without a flush after each pass, the next pass could replace the pages in the cache
            // before the earlier one reached the device.
            if (::fdatasync(fd) != 0) {
                ::close(fd);
                return EntryOutcome::WriteFailed;
            }
        }
        const bool cut = ::ftruncate(fd, 0) == 0 && ::fsync(fd) == 0;
        ::close(fd);
        if (!cut)
            return EntryOutcome::WriteFailed;
        if (::unlink(path.constData()) != 0)
            return outcomeForErrno(errno);
        // Reached only after the unlink succeeded. The size counts once here, whatever the number
        // of passes, while bytesDone grew with every pass.
        result.bytesOverwritten += now.st_size;
        ++result.filesErased;
        run.state.pass = 0;
        return EntryOutcome::Erased;
    }

    EntryOutcome eraseFolder(const QByteArray &path, dev_t device)
    {
        DIR *d = ::opendir(path.constData());
        if (!d)
            return outcomeForErrno(errno);
        // The names are collected and the stream closed before anything is removed, so deletions
        // can't disturb readdir and no stream stays open during the recursion.
        std::vector<QByteArray> names;
        while (dirent *e = ::readdir(d)) {
            const QByteArray name(e->d_name);
            if (name != "." && name != "..")
                names.push_back(name);
        }
        ::closedir(d);
        bool allGone = true;
        for (const QByteArray &name : names) {
            const QByteArray child = path + '/' + name;
            const EntryOutcome o = eraseAny(child, device, false);
            if (o == EntryOutcome::Cancelled)
                return o;
            if (o != EntryOutcome::Erased) {
                allGone = false;
                // A subfolder that ends Incomplete is recorded here too, so one failed file two
                // levels down adds a problem for itself and one for its folder.
                problem(child, o, 0);
            }
        }
        if (!allGone)
            return EntryOutcome::Incomplete;
        if (::rmdir(path.constData()) != 0)
            return errno == EBUSY ? EntryOutcome::MountPointLeft : outcomeForErrno(errno);
        return EntryOutcome::Erased;
    }

    EntryOutcome eraseAny(const QByteArray &path, dev_t device, bool chosen)
    {
        if (run.cancel.isCancelled())
            return EntryOutcome::Cancelled;
        struct stat st;
        if (::lstat(path.constData(), &st) != 0)
            return outcomeForErrno(errno);
        if (!chosen && st.st_dev != device)
            return EntryOutcome::MountPointLeft;
        // lstat described the link itself, so only the link is removed and its target stays
        // untouched.
        if (S_ISLNK(st.st_mode)) {
            if (::unlink(path.constData()) != 0)
                return outcomeForErrno(errno);
            ++result.filesErased;
            return EntryOutcome::Erased;
        }
        if (S_ISDIR(st.st_mode))
            return eraseFolder(path, st.st_dev);
        if (!S_ISREG(st.st_mode))
            return EntryOutcome::NotRegularFile;
        if (!chosen && st.st_nlink > 1) {
            // Other names still reach this content: only this name goes.
            if (::unlink(path.constData()) != 0)
                return outcomeForErrno(errno);
            return EntryOutcome::OtherNamesKept;
        }
        // The link count includes the chosen name: a count of 3 gives 2 other names, which reach
        // an empty file after the truncation.
        if (chosen)
            result.otherNamesEmptied = int(st.st_nlink) - 1;
        return eraseFile(path, st);
    }
};

} // namespace

QList<EntryResult> eraseEntries(const QList<QByteArray> &entries, const EraseOptions &options,
                                const CancelToken &cancel, const ProgressCallback &progress)
{
    const int passes = std::clamp(options.passes, 1, kMaxPasses);
    // The buffer isn't listed, so it keeps its default of kChunk bytes.
    Run run{cancel, progress, {}, {}, {}};
    run.state.entryCount = int(entries.size());
    for (const QByteArray &e : entries) {
        struct stat st;
        if (::lstat(e.constData(), &st) == 0) {
            run.state.bytesTotal += measure(e, st.st_dev, passes);
            run.devices.insert(st.st_dev);
        }
    }
    QList<EntryResult> results;
    for (int i = 0; i < entries.size(); ++i) {
        EntryResult r;
        r.path = entries.at(i);
        run.state.entryIndex = i;
        run.report(true);
        // Entries left after a cancel still get a result, which keeps the results in the order and
        // number of the entries.
        if (cancel.isCancelled()) {
            r.outcome = EntryOutcome::Cancelled;
            results.append(r);
            continue;
        }
        {
            // The lock is held while the hook runs, so a hook must not call setBeforeWriteHook:
            // QMutex isn't recursive.
            QMutexLocker lock(&g_hookMutex);
            if (g_hook)
                g_hook(r.path);
        }
        struct stat st;
        // Read after the hook, so a swap made there is seen. If lstat fails, the 0 does no harm:
        // eraseAny repeats the lstat and reports its errno.
        const dev_t device = ::lstat(r.path.constData(), &st) == 0 ? st.st_dev : 0;
        Walk walk{r, run, passes};
        r.outcome = walk.eraseAny(r.path, device, true);
        results.append(r);
    }
    run.report(true);
    for (const QByteArray &e : entries) {
        // The parent folder lies on the same file system as the entry did.
        const int slash = e.lastIndexOf('/');
        // "/home/x" gives "/home"; "/x" has its slash at 0 and gives "/".
        const QByteArray parent = slash > 0 ? e.left(slash) : QByteArray("/");
        const int fd = ::open(parent.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0) {
            ::syncfs(fd);
            ::close(fd);
        }
    }
    return results;
}

// An empty function removes the hook, as eraseEntries tests it before the call.
void setBeforeWriteHook(std::function<void(const QByteArray &entry)> hook)
{
    QMutexLocker lock(&g_hookMutex);
    g_hook = std::move(hook);
}

} // namespace erasure
