#include "core/erasure/RemoveFileAndFolder.h"

#include "core/dispatch/Dispatch.h"
#include "core/erasure/EraseEngine.h"
#include "core/erasure/EraserStandards.h"
#include "core/erasure/SecureErase.h"
#include "core/log/Log.h"
#include "platform/FileSystem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

struct RemoveFileAndFolder::Job {
    RemoveFileAndFolderDelegate *delegate = nullptr;
    QList<FileObj> allFilesArr;
    QList<FileObj> deleteErrorArr;
    int idx = 0;
    int passes = 0; // set from the stored setting when the job starts, unless given
    std::atomic<bool> cancel{false};
};

namespace {

const QString kSuccess = QStringLiteral("Success");
const QString kFail = QStringLiteral("Fail");

bool existsNoFollow(const QByteArray &path, struct stat *st)
{
    return ::lstat(path.constData(), st) == 0;
}

// A folder is taken away only once it is empty, with the user's own rights;
// whatever it still holds was not erased and must not vanish unshredded.
QString removeFolder(const QString &path)
{
    const QByteArray p = QFile::encodeName(path);
    const QStringList left = QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    if (!left.isEmpty()) {
        Log::write(QStringLiteral("rm file fail %1").arg(path));
        return kFail;
    }
    platform::clearImmutableFlag(path);
    struct stat st;
    if (::rmdir(p.constData()) != 0 && existsNoFollow(p, &st)) {
        Log::write(QStringLiteral("rm file fail %1").arg(path));
        return kFail;
    }
    Log::write(QStringLiteral("rm file sec %1").arg(path));
    return kSuccess;
}

// A bundle is one entry of the list but a folder on the disk: its files are
// shredded like any other, through the engine, then its folders removed.
QString removeBundle(const QString &path, int passes)
{
    erasure::EraseOptions options;
    options.passes = passes;
    const QList<erasure::EntryResult> r = erasure::eraseEntries({QFile::encodeName(path)}, options, CancelToken());
    return r.size() == 1 && r.first().outcome == erasure::EntryOutcome::Erased ? kSuccess : kFail;
}

// Only the file systems the job wrote to are flushed: a system-wide sync
// would wait for every other program's unwritten data as well.
void flushFileSystems(const QList<FileObj> &items)
{
    QList<dev_t> done;
    for (const FileObj &o : items) {
        const QByteArray parent = QFile::encodeName(QFileInfo(o.url).path());
        const int fd = ::open(parent.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st;
        if (fstat(fd, &st) == 0 && !done.contains(st.st_dev)) {
            done.append(st.st_dev);
            ::syncfs(fd);
        }
        ::close(fd);
    }
}

bool parentAllowsDeletion(const QString &path)
{
    const QByteArray parent = QFile::encodeName(QFileInfo(path).path());
    return ::access(parent.constData(), W_OK | X_OK) == 0;
}

QString processItem(RemoveFileAndFolder::Job &job, const FileObj &item)
{
    const QString &path = item.url;
    Log::write(QStringLiteral("-------::%1").arg(path));
    const QByteArray p = QFile::encodeName(path);
    struct stat st;
    if (existsNoFollow(p, &st) && S_ISDIR(st.st_mode)) {
        if (FileObj::isBundle(path))
            return removeBundle(path, job.passes);
        return removeFolder(path);
    }

    RemoveFileAndFolder::doUnLockFile(path);
    if (parentAllowsDeletion(path) && RemoveFileAndFolder::checkPermissions(path)) {
        return securelyEraseFile(path, job.passes) ? kSuccess : kFail;
    }
    Log::write(QStringLiteral("--没有权限--------%1").arg(path));
    RemoveFileAndFolderDelegate *delegate = job.delegate;
    dispatch::onMain([delegate] {
        if (delegate)
            delegate->haveFailEraser();
    });
    return kFail;
}

void runItem(std::shared_ptr<RemoveFileAndFolder::Job> job)
{
    FileObj item = job->allFilesArr.at(job->idx);
    item.failStr = processItem(*job, item);
    job->deleteErrorArr.append(item);

    ++job->idx;
    const int count = int(job->allFilesArr.size());
    if (job->idx < count && !job->cancel.load()) {
        const float percent = float(qint64(job->idx) * 100 / count);
        if (job->delegate)
            job->delegate->removeProgress(percent, job->allFilesArr.at(job->idx).url, job->idx);
        dispatch::async(dispatch::Priority::Background, [job] { runItem(job); });
        return;
    }
    // The renames and unlinks must be on the devices before the run counts
    // as done; a crash right after would otherwise bring names back.
    flushFileSystems(job->deleteErrorArr);
    if (job->delegate)
        job->delegate->removeObjEnd(job->deleteErrorArr);
}

} // namespace

RemoveFileAndFolder::RemoveFileAndFolder(RemoveFileAndFolderDelegate *delegate)
    : m_job(std::make_shared<Job>())
{
    m_job->delegate = delegate;
}

RemoveFileAndFolder::~RemoveFileAndFolder()
{
    m_job->cancel.store(true);
}

void RemoveFileAndFolder::setPassCount(int passes)
{
    m_job->passes = passes;
}

void RemoveFileAndFolder::benginToTraskWithArr(const QList<FileObj> &items)
{
    if (items.isEmpty())
        return;
    m_job->idx = 0;
    m_job->deleteErrorArr.clear();
    m_job->allFilesArr = items;
    if (m_job->passes <= 0)
        m_job->passes = getEraserTimes();
    if (m_job->delegate)
        m_job->delegate->removeProgress(items.size() == 1 ? 80.0f : 0.0f, items.first().url, 0);
    std::shared_ptr<Job> job = m_job;
    dispatch::async(dispatch::Priority::Background, [job] { runItem(job); });
}

void RemoveFileAndFolder::isCancel()
{
    m_job->cancel.store(true);
}

int RemoveFileAndFolder::getEraserTimes()
{
    return EraserStandards::currentPassCount();
}

void RemoveFileAndFolder::doUnLockFile(const QString &path)
{
    if (platform::clearImmutableFlag(path))
        Log::write(QStringLiteral("File unlocked successfully."));
    else
        Log::write(QStringLiteral("Failed to unlock file. Exit status: %1").arg(1));

    const QByteArray p = QFile::encodeName(path);
    struct stat st;
    if (::lstat(p.constData(), &st) != 0) {
        Log::write(QStringLiteral("Error getting file attributes: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
        return;
    }
    if (!S_ISREG(st.st_mode))
        return; // a link's mode means nothing, and its target is not ours to change
    // The owner needs to write and rename the file; nobody else needs anything
    // while its secret content is still there.
    if (fchmodat(AT_FDCWD, p.constData(), 0600, AT_SYMLINK_NOFOLLOW) != 0)
        Log::write(QStringLiteral("Error setting file attributes: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
}

bool RemoveFileAndFolder::checkPermissions(const QString &path)
{
    const QByteArray p = QFile::encodeName(path);
    struct stat st;
    if (::lstat(p.constData(), &st) == 0 && S_ISLNK(st.st_mode))
        return true; // a link is renamed and unlinked, never opened
    const int fd = ::open(p.constData(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == EACCES)
            return fchmodat(AT_FDCWD, p.constData(), 0600, AT_SYMLINK_NOFOLLOW) == 0;
        return true;
    }
    ::close(fd);
    return true;
}
