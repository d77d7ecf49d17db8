/*
 * Finds out whether another process may be writing to a given file. scan() walks /proc once and
 * records the regular files held open and the shared writable mappings it can see, keyed by device
 * and inode. writes() then looks a file up and asks /proc again about the descriptors it finds. A
 * process that refuses access clears m_complete; writes() does not consult that flag, so a false
 * from it has to be read together with the flag.
 */
#include "platform/FileWriters.h"

#include <QByteArray>
#include <QList>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace platform {

namespace {

// A small /proc file read whole; empty when it cannot be read.
QByteArray readProcFile(const char *path, bool *denied)
{
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (denied)
            *denied = errno == EACCES || errno == EPERM;
        return {};
    }
    QByteArray out;
    char buf[65536];
    // Files in /proc report no useful size beforehand, so reading goes on until read returns 0.
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        out.append(buf, qsizetype(n));
    }
    ::close(fd);
    return out;
}

// Also used on descriptor names, where it drops the . and .. entries of the listing.
bool isPid(const char *name)
{
    if (!*name)
        return false;
    for (const char *p = name; *p; ++p) {
        if (*p < '0' || *p > '9')
            return false;
    }
    return true;
}

// Whether the descriptor's flags ("flags:\t0100002" in fdinfo, octal) let
// it write. Unreadable flags cannot rule it out.
bool fdWrites(pid_t pid, int fd)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/fdinfo/%d", int(pid), fd);
    const QByteArray info = readProcFile(path, nullptr);
    if (info.isEmpty())
        return true;
    for (const QByteArray &line : info.split('\n')) {
        if (!line.startsWith("flags:"))
            continue;
        bool ok = false;
        const int flags = line.mid(6).trimmed().toInt(&ok, 8);
        // For 0100002 the access bits are 2, O_RDWR, so it writes; 0100000 leaves 0, O_RDONLY.
        return !ok || (flags & O_ACCMODE) != O_RDONLY;
    }
    return true;
}

} // namespace

FileWriters FileWriters::scan()
{
    FileWriters w;
    // Taken before the walk, so an age counted from it never understates how old an entry is.
    w.m_takenAt = std::chrono::steady_clock::now();
    DIR *proc = ::opendir("/proc");
    if (!proc) {
        w.m_complete = false;
        return w;
    }
    const pid_t self = ::getpid();
    while (const dirent *e = ::readdir(proc)) {
        if (!isPid(e->d_name))
            continue;
        const pid_t pid = pid_t(std::atoi(e->d_name));
        if (pid == self)
            continue;
        char path[64];
        std::snprintf(path, sizeof path, "/proc/%d/fd", int(pid));
        const int dfd = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dfd < 0) {
            // Gone meanwhile, or another user's: the latter is a process
            // that may write and that we cannot see.
            if (errno != ENOENT && errno != ESRCH)
                w.m_complete = false;
            continue;
        }
        // On success fdopendir takes over dfd and closedir closes it; only the failure branch
        // closes it directly.
        if (DIR *fds = ::fdopendir(dfd)) {
            while (const dirent *f = ::readdir(fds)) {
                if (!isPid(f->d_name))
                    continue;
                struct stat st;
                // Flags of 0 make fstatat follow the /proc link to the open file itself. Read-only
                // descriptors are recorded too, since the access mode is left to writes().
                if (::fstatat(dfd, f->d_name, &st, 0) != 0 || !S_ISREG(st.st_mode))
                    continue;
                w.m_held.emplace(std::make_pair(st.st_dev, st.st_ino), Held{pid, std::atoi(f->d_name)});
            }
            ::closedir(fds);
        } else {
            ::close(dfd);
            w.m_complete = false;
            continue;
        }
        // A mapping outlives the descriptor it was made through.
        std::snprintf(path, sizeof path, "/proc/%d/maps", int(pid));
        bool denied = false;
        const QByteArray maps = readProcFile(path, &denied);
        if (denied)
            w.m_complete = false;
        for (const QByteArray &line : maps.split('\n')) {
            // start-end perms offset major:minor inode path
            const QList<QByteArray> f = line.simplified().split(' ');
            // Only shared writable mappings, such as rw-s, carry writes to the file; those made
            // through a private one (rw-p) stay in the process.
            if (f.size() < 5 || f[1].size() < 4 || f[1][1] != 'w' || f[1][3] != 's')
                continue;
            const QList<QByteArray> dev = f[3].split(':');
            bool okInode = false, okMajor = false, okMinor = false;
            const ino_t ino = ino_t(f[4].toULongLong(&okInode));
            // Inode 0 marks memory with no file behind it.
            if (dev.size() != 2 || !okInode || ino == 0)
                continue;
            // The numbers are hexadecimal: 103:05 is major 259, minor 5.
            const unsigned maj = dev[0].toUInt(&okMajor, 16), min = dev[1].toUInt(&okMinor, 16);
            if (okMajor && okMinor)
                w.m_held.emplace(std::make_pair(makedev(maj, min), ino), Held{pid, -1});
        }
    }
    ::closedir(proc);
    return w;
}

bool FileWriters::writes(dev_t dev, ino_t ino) const
{
    // Several processes or descriptors can hold one file, so each is tried until one counts as a
    // writer.
    const auto [from, to] = m_held.equal_range({dev, ino});
    for (auto it = from; it != to; ++it) {
        const Held &h = it->second;
        // A mapping, stored with fd -1, has no descriptor to ask again and counts as a writer as
        // it stands.
        if (h.fd < 0)
            return true;
        // The descriptor may have been closed and its number reused since the
        // scan: asked again, it must still be this file.
        char path[64];
        std::snprintf(path, sizeof path, "/proc/%d/fd/%d", int(h.pid), h.fd);
        struct stat st;
        if (::stat(path, &st) != 0 || st.st_dev != dev || st.st_ino != ino)
            continue;
        if (fdWrites(h.pid, h.fd))
            return true;
    }
    return false;
}

} // namespace platform
