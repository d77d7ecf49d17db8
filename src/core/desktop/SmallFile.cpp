/*
 * Reads small regular files whole, under a limit. read opens and checks the path, then passes the
 * descriptor and its size to readOpen.
 */
#include "core/desktop/SmallFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace SmallFile {

std::optional<QByteArray> read(const QByteArray &path, qint64 limit)
{
    // O_NONBLOCK: opening a pipe must not wait for a writer.
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return std::nullopt;
    struct stat st;
    // A file of exactly limit bytes still passes.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > limit) {
        ::close(fd);
        return std::nullopt;
    }
    std::optional<QByteArray> data = readOpen(fd, st.st_size);
    ::close(fd);
    return data;
}

std::optional<QByteArray> readOpen(int fd, qint64 size)
{
    QByteArray data(qsizetype(size), Qt::Uninitialized);
    qsizetype done = 0;
    while (done < data.size()) {
        // pread names its offset, so reading starts at byte 0 wherever the descriptor stands, and
        // does not move it.
        const ssize_t n = ::pread(fd, data.data() + done, size_t(data.size() - done), off_t(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        // The file became shorter after its size was taken; what was read so far is the result.
        if (n == 0)
            break;
        done += n;
    }
    data.truncate(done);
    return data;
}

} // namespace SmallFile
