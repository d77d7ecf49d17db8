// The names that still reach a file whose content the run kept for them.
// Linux keeps no list of an inode's names: the only way to find them is to
// read the folders of its file system. The look starts in the folder the
// kept name was in and widens one parent at a time, each subtree read once,
// up to the top of the mount, then the file system's other mounts; it never
// follows a link or enters another file system, compares the inode numbers
// the folder listing gives and looks closer only at those that match. It
// stops once every name is found, on a cancel, or after a few seconds: a
// home of a million files is not read to the end for a line of a report.

#include "core/erasure/EraseRun.h"

#include "platform/MountTable.h"

namespace erasure {
namespace engine {

namespace {

constexpr auto kSearchBudget = std::chrono::seconds(5);

struct Wanted {
    int expected = 0;
    QList<QByteArray> found;
};

class NameSearch
{
public:
    NameSearch(dev_t dev, std::map<ino_t, Wanted> &wanted, std::chrono::steady_clock::time_point deadline,
               const CancelToken &cancel)
        : m_dev(dev)
        , m_wanted(wanted)
        , m_deadline(deadline)
        , m_cancel(cancel)
    {
        for (const auto &[ino, w] : m_wanted)
            m_missing += w.expected;
    }

    bool done() const
    {
        return m_missing <= 0 || m_cancel.isCancelled() || std::chrono::steady_clock::now() > m_deadline;
    }

    // Reads the subtree of the folder at path on the given mount, leaving out
    // the subtrees read before. False when the folder is on another mount (the
    // look has gone past the top of its own); a folder that is gone or cannot
    // be read is passed over.
    bool walk(const QByteArray &path, quint64 mountId, bool hasMountId)
    {
        ScopedFd root(::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
        Node n;
        if (!root.valid() || statNode(root.get(), "", AT_EMPTY_PATH, &n) != 0)
            return true;
        if (n.dev != m_dev || (hasMountId && n.hasMountId && n.mountId != mountId))
            return false;
        if (m_walked.count(n.ino))
            return true;
        const quint64 mount = n.mountId;
        struct Frame {
            DIR *dir;
            qsizetype pathLen;
        };
        std::vector<Frame> stack;
        DIR *top = fdopendir(root.release());
        if (!top)
            return true;
        QByteArray current = path == "/" ? QByteArray() : path;
        stack.push_back({top, current.size()});
        while (!stack.empty() && !done()) {
            Frame &f = stack.back();
            const dirent *d = readdir(f.dir);
            if (!d) {
                closedir(f.dir);
                stack.pop_back();
                if (!stack.empty())
                    current.truncate(stack.back().pathLen);
                continue;
            }
            const char *name = d->d_name;
            if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
                continue;
            const unsigned char type = d->d_type;
            const bool wantedNumber = m_wanted.count(ino_t(d->d_ino)) != 0;
            if (type != DT_DIR && type != DT_UNKNOWN && !(type == DT_REG && wantedNumber))
                continue;
            const int dfd = dirfd(f.dir);
            Node c;
            if (statNode(dfd, name, AT_SYMLINK_NOFOLLOW, &c) != 0)
                continue;
            const QByteArray child = current + '/' + QByteArray(name);
            if (S_ISREG(c.mode)) {
                auto it = m_wanted.find(c.ino);
                if (c.dev == m_dev && it != m_wanted.end() && !it->second.found.contains(child)) {
                    it->second.found.append(child);
                    --m_missing;
                }
                continue;
            }
            if (!S_ISDIR(c.mode) || c.dev != m_dev || (c.hasMountId && c.mountId != mount) || m_walked.count(c.ino))
                continue;
            const int sub = ::openat(dfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
            DIR *dir = sub >= 0 ? fdopendir(sub) : nullptr;
            if (!dir) {
                if (sub >= 0)
                    ::close(sub);
                continue;
            }
            current = child;
            stack.push_back({dir, current.size()});
        }
        for (Frame &f : stack)
            closedir(f.dir);
        if (stack.empty())
            m_walked.insert(n.ino);
        return true;
    }

private:
    dev_t m_dev;
    std::map<ino_t, Wanted> &m_wanted;
    std::chrono::steady_clock::time_point m_deadline;
    const CancelToken &m_cancel;
    int m_missing = 0;
    std::set<ino_t> m_walked; // folders whose whole subtree was read
};

QByteArray parentOf(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    return slash <= 0 ? QByteArray("/") : path.left(slash);
}

} // namespace

std::map<InodeKey, OtherNames> findOtherNames(const std::vector<KeptName> &kept, const CancelToken &cancel)
{
    std::map<InodeKey, OtherNames> out;
    const auto deadline = std::chrono::steady_clock::now() + kSearchBudget;
    std::map<dev_t, std::vector<const KeptName *>> byDevice;
    for (const KeptName &k : kept)
        byDevice[k.key.dev].push_back(&k);
    QList<platform::MountEntry> table;
    for (const auto &[dev, names] : byDevice) {
        std::map<ino_t, Wanted> wanted;
        for (const KeptName *k : names) {
            auto [it, fresh] = wanted.try_emplace(k->key.ino);
            // The last name removed saw the fewest left.
            it->second.expected = fresh ? k->others : std::min(it->second.expected, k->others);
        }
        NameSearch search(dev, wanted, deadline, cancel);
        for (const KeptName *k : names) {
            for (QByteArray folder = k->folder; !search.done(); folder = parentOf(folder)) {
                if (!search.walk(folder, k->mountId, k->hasMountId) || folder == "/")
                    break;
            }
        }
        // A bind mount may show another part of the same file system.
        if (!search.done()) {
            if (table.isEmpty())
                table = platform::mountTable();
            for (const platform::MountEntry &m : std::as_const(table)) {
                if (makedev(m.devMajor, m.devMinor) == dev && !search.done())
                    search.walk(QFile::encodeName(m.mountPoint), quint64(m.mountId), true);
            }
        }
        for (const KeptName *k : names) {
            const Wanted &w = wanted[k->key.ino];
            OtherNames &o = out[k->key];
            o.paths = w.found;
            o.notFound = std::max(0, w.expected - int(w.found.size()));
        }
    }
    return out;
}

} // namespace engine
} // namespace erasure
