/*
 * Saves certificate files through a temporary file and a rename, reads them back under a size
 * limit, and tells their format from the name or the first bytes. save makes the temporary file in
 * the target's own folder, passes its descriptor to writeAllAndSync, and renames it only when each
 * earlier step has succeeded. read checks the opened descriptor rather than the path, then leaves
 * the reading to SmallFile. Both report a reason through an optional string, so a null error
 * pointer is accepted.
 */
#include "core/certificate/ReportFile.h"

#include "core/desktop/SmallFile.h"

#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ReportFile {

std::optional<Format> formatOfName(const QString &path)
{
    // Only the part after the last slash counts, so a folder called "old.json" does not decide the
    // format.
    const QString name = path.section(QLatin1Char('/'), -1).toLower();
    if (name.endsWith(QLatin1String(".json")))
        return Format::Json;
    if (name.endsWith(QLatin1String(".pdf")))
        return Format::Pdf;
    if (name.endsWith(QLatin1String(".html")) || name.endsWith(QLatin1String(".htm")))
        return Format::Html;
    return std::nullopt;
}

Format formatOfContents(const QByteArray &contents)
{
    if (contents.startsWith("%PDF-"))
        return Format::Pdf;
    if (contents.trimmed().startsWith('{'))
        return Format::Json;
    return Format::Html;
}

bool save(const QString &path, const QByteArray &utf8, QString *error)
{
    auto failed = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    auto failedErrno = [&failed](int err) { return failed(QString::fromLocal8Bit(std::strerror(err))); };
    const QByteArray full = QFile::encodeName(path);
    const qsizetype slash = full.lastIndexOf('/');
    // "a.pdf" gives the folder ".", "/a.pdf" gives "/", and "/tmp/a.pdf" gives "/tmp".
    const QByteArray folder = slash < 0 ? QByteArray(".") : (slash == 0 ? QByteArray("/") : full.left(slash));
    const QByteArray name = full.mid(slash + 1);
    if (name.isEmpty() || name == "." || name == "..")
        return failed(QStringLiteral("names no file"));

    // The file is made beside its final name and renamed over it, all
    // relative to one descriptor of the folder: the rename replaces whatever
    // stands at the name itself, and a link planted there (in a shared /tmp,
    // by another user) never leads the write to the file it points at.
    const int dirFd = ::open(folder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return failedErrno(errno);
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closeDir{dirFd};
    struct stat st;
    mode_t mode = 0644;
    // Looks at the link itself, so even a link that points nowhere is found and refused.
    if (::fstatat(dirFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(st.st_mode))
            return failed(QStringLiteral("is a symbolic link, which is not written through"));
        if (!S_ISREG(st.st_mode))
            return failed(QStringLiteral("is not a regular file"));
        // A replaced file hands its permission bits on to the new one; 0644 serves only for a name
        // that was free.
        mode = st.st_mode & 07777;
    } else if (errno != ENOENT) {
        return failedErrno(errno);
    }

    QByteArray temp;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        // 200 bytes of the name, two dots and at most 13 base-36 digits make 215 bytes, within the
        // usual limit of 255 for a file name.
        temp = '.' + name.left(200) + '.' + QByteArray::number(QRandomGenerator::system()->generate64(), 36);
        fd = ::openat(dirFd, temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        // Only a clash of names is worth another random number; other errors would just repeat.
        if (fd < 0 && errno != EEXIST)
            return failedErrno(errno);
    }
    if (fd < 0)
        return failedErrno(EEXIST);
    // The data reaches the device before the rename, so a crash cannot leave the final name on a
    // half-written file. fchmod also sets the mode exactly, without the umask taking bits away.
    int err = ::fchmod(fd, mode) != 0 ? errno : writeAllAndSync(fd, utf8);
    if (::close(fd) != 0 && err == 0)
        err = errno;
    if (err == 0 && ::renameat(dirFd, temp.constData(), dirFd, name.constData()) != 0)
        err = errno;
    if (err != 0) {
        ::unlinkat(dirFd, temp.constData(), 0);
        return failedErrno(err);
    }
    return true;
}

int writeAllAndSync(int fd, const QByteArray &bytes)
{
    // write may take fewer bytes than it was given, so each turn goes on from done. Empty input
    // skips the loop and is still flushed.
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t w = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (w < 0 && errno == EINTR)
            continue;
        // A return of zero sets no errno, so EIO stands in for it.
        if (w <= 0)
            return w < 0 ? errno : EIO;
        done += w;
    }
    return ::fsync(fd) != 0 ? errno : 0;
}

std::optional<QByteArray> read(const QString &path, qint64 limit, QString *error)
{
    auto failed = [error](const QString &why) -> std::optional<QByteArray> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return failed(QString::fromLocal8Bit(std::strerror(errno)));
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {
    };
    if (::fstat(fd, &st) != 0)
        return failed(QString::fromLocal8Bit(std::strerror(errno)));
    if (!S_ISREG(st.st_mode))
        return failed(QStringLiteral("is not a regular file"));
    if (st.st_size > limit)
        return failed(QStringLiteral("is larger than any report (%1 bytes)").arg(st.st_size));
    // Reading at most the size just checked keeps a file that grows meanwhile within limit.
    std::optional<QByteArray> data = SmallFile::readOpen(fd, st.st_size);
    if (!data)
        return failed(QString::fromLocal8Bit(std::strerror(errno)));
    return data;
}

} // namespace ReportFile
