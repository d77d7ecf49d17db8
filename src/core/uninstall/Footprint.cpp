/*
 * Measures which inodes a package or Flatpak removal should free, and later checks which of them
 * have really gone. Both factories fill the same list of inodes, each with its size and known
 * names, and leave out a file when its link count shows a name they did not find. For a Flatpak
 * the deployment is walked first, then the repository is searched for the missing names. The
 * footprint has to be built before the removal, because freedNow() compares the recorded names
 * with the disk as it is when called.
 */
#include "core/uninstall/Footprint.h"

#include "core/uninstall/UninstallTools.h"

#include <QHash>
#include <QPair>
#include <QSet>

#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Each level of walk() keeps two descriptors open while it works below, so depth costs descriptors
// as well as stack. A folder at the limit is still recorded, but not entered.
constexpr int kMaxDepth = 256;

using Key = QPair<quint64, quint64>;

// An inode number is unique only within one file system, so the device is part of the key.
Key keyOf(const struct stat &st)
{
    return {quint64(st.st_dev), quint64(st.st_ino)};
}

// Calls each for every entry of the folder but "." and "..", until it
// returns false or the run is cancelled.
void forEachEntry(int dirFd, const CancelToken &cancel, const std::function<bool(const dirent &)> &each)
{
    // fdopendir() takes over the descriptor it is given and closedir() closes it. The duplicate
    // leaves dirFd open for the callbacks, which pass it to fstatat() and openat(), and for the
    // caller, who closes it.
    const int listFd = ::dup(dirFd);
    DIR *dir = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    if (!dir) {
        if (listFd >= 0)
            ::close(listFd);
        return;
    }
    while (const dirent *d = ::readdir(dir)) {
        if (cancel.isCancelled())
            break;
        if (qstrcmp(d->d_name, ".") == 0 || qstrcmp(d->d_name, "..") == 0)
            continue;
        if (!each(*d))
            break;
    }
    ::closedir(dir);
}

struct Seen {
    struct stat st;
    QList<QByteArray> names;
};

// Every inode below a folder, with the names it was reached by; links are
// themselves, nothing is followed, nothing on another file system entered.
void walk(int dirFd, const QByteArray &path, dev_t device, int depth, QHash<Key, Seen> &seen, const CancelToken &cancel)
{
    forEachEntry(dirFd, cancel, [&](const dirent &d) {
        struct stat st;
        if (::fstatat(dirFd, d.d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || st.st_dev != device)
            return true;
        const QByteArray child = path + '/' + d.d_name;
        // The lookup creates an empty record for a new inode, so an empty name list means first
        // sight. Later sights only add a name, and a folder is entered just once.
        Seen &s = seen[keyOf(st)];
        const bool first = s.names.isEmpty();
        s.st = st;
        s.names << child;
        if (!first || !S_ISDIR(st.st_mode) || depth >= kMaxDepth)
            return true;
        const int fd = ::openat(dirFd, d.d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) {
            walk(fd, child, device, depth + 1, seen, cancel);
            ::close(fd);
        }
        return true;
    });
}

// The other names of the wanted inodes below a folder, told by the inode
// numbers the folder listing gives, so only those are looked at.
void findNames(int dirFd, const QByteArray &path, int depth, QHash<Key, Seen> &wanted, const QSet<quint64> &numbers,
               const CancelToken &cancel)
{
    forEachEntry(dirFd, cancel, [&](const dirent &d) {
        if (d.d_type == DT_DIR && depth < 4) {
            const int fd = ::openat(dirFd, d.d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd >= 0) {
                findNames(fd, path + '/' + d.d_name, depth + 1, wanted, numbers, cancel);
                ::close(fd);
            }
            return true;
        }
        struct stat st;
        // The listing already gives the inode number, which spares a stat call for the many
        // objects that are not wanted. The number alone could belong to another device, so the
        // full key is checked afterwards.
        if (!numbers.contains(quint64(d.d_ino)) || ::fstatat(dirFd, d.d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            return true;
        const auto it = wanted.find(keyOf(st));
        if (it != wanted.end())
            it->names << path + '/' + d.d_name;
        return true;
    });
}

} // namespace

Footprint Footprint::ofPackage(const QString &package, bool purge)
{
    Footprint f;
    // An invalid name gives an empty footprint and never reaches the dpkg-query arguments.
    if (!UninstallTools::isValidPackageName(package))
        return f;
    QSet<QByteArray> configuration;
    if (!purge) {
        const ToolResult conf = UninstallTools::run(
            QStringLiteral("dpkg-query"), {QStringLiteral("-W"), QStringLiteral("-f=${Conffiles}\\n"), package},
            120000);
        for (const QByteArray &line : conf.standardOutput.split('\n')) {
            // A line such as " /etc/x.conf 0a1b" is trimmed and cut at the first space, leaving
            // "/etc/x.conf" to compare with the file list below.
            const QByteArray l = line.trimmed();
            if (l.startsWith('/'))
                configuration.insert(l.left(l.indexOf(' ')));
        }
    }
    const ToolResult r = UninstallTools::run(QStringLiteral("dpkg-query"), {QStringLiteral("-L"), package}, 120000);
    QSet<Key> seen;
    for (const QByteArray &line : r.standardOutput.split('\n')) {
        if (!line.startsWith('/') || configuration.contains(line))
            continue;
        // dpkg-query -L lists folders as well, which other packages may share, so only regular
        // files count. A path that is already gone fails lstat() and is skipped.
        struct stat st;
        // A file with a name outside the package keeps its blocks.
        if (::lstat(line.constData(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink > 1 || seen.contains(keyOf(st)))
            continue;
        seen.insert(keyOf(st));
        f.m_inodes << Inode{st.st_dev, st.st_ino, uint64_t(st.st_blocks) * 512, {line}};
        f.m_bytes += uint64_t(st.st_blocks) * 512;
    }
    return f;
}

Footprint Footprint::ofFlatpak(const QByteArray &deployment, const QByteArray &repository, const CancelToken &cancel)
{
    Footprint f;
    struct stat top;
    const int fd = ::open(deployment.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return f;
    QHash<Key, Seen> seen;
    if (::fstat(fd, &top) == 0) {
        // walk() records only what lies inside the folder, so the deployment folder itself is
        // entered here.
        seen[keyOf(top)] = Seen{top, {deployment}};
        walk(fd, deployment, top.st_dev, 0, seen, cancel);
    }
    ::close(fd);
    // The deployment's files are hard links of the repository's objects:
    // their other names are looked for there.
    QHash<Key, Seen> linked;
    QSet<quint64> numbers;
    // A file with two links and one name in the deployment goes into linked; one more name found
    // in the repository makes two, and it is counted. Folders are exempt because their link count
    // does not stand for other names of the same data.
    for (auto it = seen.begin(); it != seen.end(); ++it)
        if (!S_ISDIR(it->st.st_mode) && it->st.st_nlink > nlink_t(it->names.size())) {
            linked.insert(it.key(), *it);
            numbers.insert(it.key().second);
        }
    if (!linked.isEmpty()) {
        const int repo = ::open(repository.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (repo >= 0) {
            findNames(repo, repository, 0, linked, numbers, cancel);
            ::close(repo);
        }
        // The copies in linked began with the deployment's names and gained the repository's, so
        // replacing the list loses none.
        for (auto it = linked.cbegin(); it != linked.cend(); ++it)
            seen[it.key()].names = it->names;
    }
    for (auto it = seen.cbegin(); it != seen.cend(); ++it) {
        // An inode that a name outside both keeps is not freed.
        if (!S_ISDIR(it->st.st_mode) && it->st.st_nlink > nlink_t(it->names.size()))
            continue;
        const uint64_t bytes = uint64_t(it->st.st_blocks) * 512;
        f.m_inodes << Inode{it->st.st_dev, it->st.st_ino, bytes, it->names};
        f.m_bytes += bytes;
    }
    return f;
}

uint64_t Footprint::freedNow() const
{
    uint64_t freed = 0;
    for (const Inode &i : m_inodes) {
        bool held = false;
        for (const QByteArray &name : i.names) {
            struct stat st;
            // The inode is compared as well as the path, so a new file put under an old name does
            // not make the old data look held. One surviving name is enough to keep the blocks.
            if (::lstat(name.constData(), &st) == 0 && st.st_dev == i.device && st.st_ino == i.inode) {
                held = true;
                break;
            }
        }
        if (!held)
            freed += i.bytes;
    }
    return freed;
}
