#include "core/traces/InPlaceRewrite.h"

#include "core/erasure/ScopedFd.h"
#include "platform/SecureRandom.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace traces {

namespace {

bool writeAll(int fd, const char *data, qint64 n, qint64 offset)
{
    while (n > 0) {
        const ssize_t put = ::pwrite(fd, data, std::size_t(n), off_t(offset));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        data += put;
        n -= put;
        offset += put;
    }
    return true;
}

bool readAll(int fd, char *data, qint64 n, qint64 offset)
{
    while (n > 0) {
        const ssize_t got = ::pread(fd, data, std::size_t(n), off_t(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        data += got;
        n -= got;
        offset += got;
    }
    return true;
}

QString failure(const char *what)
{
    return QStringLiteral("%1（%2）").arg(QString::fromUtf8(what), QString::fromLocal8Bit(std::strerror(errno)));
}

} // namespace

RewriteResult rewriteInPlace(int dirFd, const QByteArray &name, qint64 maxBytes,
                             const std::function<std::optional<QByteArray>(const QByteArray &)> &edit,
                             const EraserStandards::Standard &standard, bool verify)
{
    RewriteResult r;
    ScopedFd fd(::openat(dirFd, name.constData(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!fd.valid()) {
        if (errno == ENOENT)
            return r;
        r.ok = false;
        r.reason = errno == ELOOP ? QStringLiteral("是符号链接，未跟随") : failure("无法打开");
        return r;
    }
    struct stat st;
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > maxBytes) {
        r.ok = false;
        r.reason = QStringLiteral("不是可读的普通小文件");
        return r;
    }
    const qint64 oldSize = st.st_size;
    QByteArray old(qsizetype(oldSize), '\0');
    if (!readAll(fd.get(), old.data(), oldSize, 0)) {
        r.ok = false;
        r.reason = failure("无法读取");
        return r;
    }
    const std::optional<QByteArray> edited = edit(old);
    if (!edited)
        return r;
    const QByteArray &now = *edited;
    if (now.size() >= oldSize) {
        // Nothing was taken out after all; leave the file as it is.
        return r;
    }
    r.changed = true;
    const qint64 tail = oldSize - now.size();
    QByteArray expected = now;
    if (!writeAll(fd.get(), now.constData(), now.size(), 0)) {
        r.ok = false;
        r.reason = failure("写入失败");
        return r;
    }
    QByteArray pass(qsizetype(tail), '\0');
    for (const EraserStandards::Pass &p : standard.passes) {
        if (p.random) {
            if (!platform::secureRandom(pass.data(), std::size_t(pass.size()))) {
                r.ok = false;
                r.reason = QStringLiteral("随机数生成失败");
                return r;
            }
        } else {
            p.fill(reinterpret_cast<unsigned char *>(pass.data()), std::size_t(pass.size()), now.size());
        }
        if (!writeAll(fd.get(), pass.constData(), tail, now.size()) || ::fdatasync(fd.get()) != 0) {
            r.ok = false;
            r.reason = failure("写入失败");
            return r;
        }
    }
    if (standard.passes.isEmpty() && ::fdatasync(fd.get()) != 0) {
        r.ok = false;
        r.reason = failure("写入失败");
        return r;
    }
    expected.append(pass);
    if (verify) {
        // The flushed pages are clean, so dropping them makes the next read
        // come from the device.
        ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_DONTNEED);
        QByteArray back(qsizetype(oldSize), '\0');
        if (!readAll(fd.get(), back.data(), oldSize, 0)) {
            r.ok = false;
            r.reason = failure("无法读回");
            return r;
        }
        if (back != expected) {
            r.ok = false;
            r.reason = QStringLiteral("校验失败");
            return r;
        }
    }
    if (::ftruncate(fd.get(), off_t(now.size())) != 0 || ::fdatasync(fd.get()) != 0) {
        r.ok = false;
        r.reason = failure("截断失败");
        return r;
    }
    // A program that saves the list by writing a new file and renaming it
    // (GTK does) may have put another file under the name meanwhile, one
    // that still holds what was taken out here.
    struct stat after;
    if (::fstatat(dirFd, name.constData(), &after, AT_SYMLINK_NOFOLLOW) != 0 || after.st_ino != st.st_ino
        || after.st_dev != st.st_dev) {
        r.ok = false;
        r.reason = QStringLiteral("列表在修改时被其他程序替换");
    }
    return r;
}

} // namespace traces
