/*
 * Finds what pip installed below the home's ~/.local and works out which paths can go when one
 * distribution is removed. ofHome reads each RECORD into a Distribution and, as it goes, fills a
 * shared map from file to distribution index. The lookups and removalPaths use that map, so a file
 * claimed by two distributions belongs to neither. RECORD supplies the claims, but removalPaths
 * also walks the folders on disk, since a folder may hold files that no RECORD mentions.
 */
#include "core/uninstall/PipRecords.h"

#include "core/desktop/SmallFile.h"

#include <QDir>
#include <QFile>
#include <QSet>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qint64 kMaxRecordBytes = 8 * 1024 * 1024;
constexpr int kMaxDepth = 64;

// The first field of a RECORD line: a path, quoted as CSV when it holds a
// comma or a quote.
QByteArray recordPath(const QByteArray &line)
{
    if (!line.startsWith('"'))
        return line.left(line.indexOf(','));
    QByteArray out;
    for (qsizetype i = 1; i < line.size(); ++i) {
        // A doubled quote stands for one quote and a single one ends the field, so "a,""b"".py",x
        // gives a,"b".py.
        if (line[i] == '"') {
            if (i + 1 < line.size() && line[i + 1] == '"') {
                out += '"';
                ++i;
                continue;
            }
            break;
        }
        out += line[i];
    }
    return out;
}

bool isInside(const QByteArray &path, const QByteArray &folder)
{
    // The added slash keeps /a/bc from counting as inside /a/b; the folder itself is not inside
    // either.
    return path.startsWith(folder + '/');
}

// Every regular file and link below a folder, walked without following a
// link; false when a folder could not be read (it may then hold more).
bool filesBelow(int dirFd, const QByteArray &path, int depth, QList<QByteArray> &out)
{
    if (depth > kMaxDepth)
        return false;
    // closedir closes the descriptor given to fdopendir, so the stream gets a duplicate; dirFd
    // stays open for fstatat and openat and remains the caller's to close.
    const int fd = ::dup(dirFd);
    DIR *dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (!dir) {
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    bool complete = true;
    while (dirent *d = ::readdir(dir)) {
        if (qstrcmp(d->d_name, ".") == 0 || qstrcmp(d->d_name, "..") == 0)
            continue;
        struct stat st;
        if (::fstatat(dirFd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            complete = false;
            continue;
        }
        const QByteArray child = path + '/' + d->d_name;
        if (S_ISDIR(st.st_mode)) {
            const int sub = ::openat(dirFd, d->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub < 0) {
                complete = false;
                continue;
            }
            // The recursive call stands before && so that a subfolder is still walked, and its
            // files collected, after an earlier failure.
            complete = filesBelow(sub, child, depth + 1, out) && complete;
            ::close(sub);
        } else {
            out << child;
        }
    }
    ::closedir(dir);
    return complete;
}

// Byte code Python wrote beside a listed source: x/__pycache__/m.cpython-312.pyc for x/m.py.
bool isByteCodeOf(const QByteArray &file, const QSet<QByteArray> &listed)
{
    // The 13 below is the length of "/__pycache__/". For x/__pycache__/m.cpython-312.pyc the name
    // is cut at its first dot to m, and x/m.py must be listed.
    const qsizetype cache = file.lastIndexOf("/__pycache__/");
    if (cache < 0 || !file.endsWith(".pyc"))
        return false;
    const QByteArray name = file.mid(cache + 13);
    const QByteArray module = name.left(name.indexOf('.'));
    return !module.isEmpty() && listed.contains(file.left(cache) + '/' + module + ".py");
}

} // namespace

PipRecords PipRecords::ofHome(const QString &home)
{
    PipRecords records;
    const QString lib = home + QStringLiteral("/.local/lib");
    // pip's user scheme puts everything below ~/.local (the site folder, the
    // programs, data and headers); a RECORD line that leads anywhere else is
    // nobody's to remove.
    const QByteArray userBase = QFile::encodeName(QDir::cleanPath(home) + QStringLiteral("/.local"));
    for (const QString &python : QDir(lib).entryList({QStringLiteral("python*")}, QDir::Dirs | QDir::NoSymLinks)) {
        const QString site = lib + QLatin1Char('/') + python + QStringLiteral("/site-packages");
        for (const QString &info :
             QDir(site).entryList({QStringLiteral("*.dist-info")}, QDir::Dirs | QDir::NoSymLinks, QDir::Name)) {
            const std::optional<QByteArray> record = SmallFile::read(
                QFile::encodeName(site + QLatin1Char('/') + info + QStringLiteral("/RECORD")), kMaxRecordBytes);
            // A distribution without a readable RECORD claims nothing, so its files count as
            // foreign and keep a folder they share from being offered whole.
            if (!record)
                continue;
            Distribution d;
            const QString stem = info.chopped(10); // ".dist-info"
            d.name = stem.section(QLatin1Char('-'), 0, 0);
            d.version = stem.section(QLatin1Char('-'), 1);
            d.sitePackages = QFile::encodeName(site);
            d.distInfo = QFile::encodeName(site + QLatin1Char('/') + info);
            QSet<QString> modules;
            for (const QByteArray &line : record->split('\n')) {
                const QByteArray rel = recordPath(line.trimmed());
                if (rel.isEmpty())
                    continue;
                // Cleaning resolves the dots before the check below: ../../../bin/tool, relative
                // to ~/.local/lib/python3.12/site-packages, becomes ~/.local/bin/tool.
                const QByteArray abs = QFile::encodeName(
                    QDir::cleanPath(QFile::decodeName(rel.startsWith('/') ? rel : d.sitePackages + '/' + rel)));
                if (!isInside(abs, userBase))
                    continue;
                d.files << abs;
                if (isInside(abs, d.sitePackages)) {
                    const QByteArray top = abs.mid(d.sitePackages.size() + 1).split('/').first();
                    // What remains is an importable name: pkg/a.py gives pkg and six.py gives six.
                    if (!top.endsWith(".dist-info") && top != "__pycache__" && !top.endsWith(".pth"))
                        modules.insert(QString::fromUtf8(top.endsWith(".py") ? top.chopped(3) : top));
                }
            }
            d.modules = QStringList(modules.begin(), modules.end());
            const int index = int(records.m_dists.size());
            // The index is the place d takes when appended below. A line repeated in one RECORD
            // keeps that index, while a second distribution turns it into -2, which a third cannot
            // undo. Two Python versions' copies of a tool count as two distributions here.
            for (const QByteArray &f : std::as_const(d.files))
                records.m_owner[f] = records.m_owner.contains(f) && records.m_owner[f] != index ? -2 : index;
            records.m_dists << d;
        }
    }
    return records;
}

int PipRecords::owner(const QByteArray &file) const
{
    const int i = m_owner.value(file, -1);
    // Callers see -1 both for an unlisted file and for a shared one.
    return i >= 0 ? i : -1;
}

int PipRecords::ownerOfModule(const QString &module) const
{
    const QString top = module.section(QLatin1Char('.'), 0, 0);
    int found = -1;
    for (int i = 0; i < m_dists.size(); ++i)
        if (m_dists[i].modules.contains(top)) {
            if (found >= 0)
                return -1; // two distributions install it: neither is certainly its owner
            found = i;
        }
    return found;
}

// The index i must be valid. Paths come from RECORD and are not all checked for existence.
QList<QByteArray> PipRecords::removalPaths(int i) const
{
    const Distribution &d = m_dists.at(i);
    QSet<QByteArray> own;
    for (const QByteArray &f : d.files)
        if (m_owner.value(f) == i)
            own.insert(f);
    QList<QByteArray> out;
    QSet<QByteArray> topsDone;
    for (const QByteArray &f : d.files) {
        if (!own.contains(f))
            continue;
        if (!isInside(f, d.sitePackages)) {
            out << f;
            continue;
        }
        const QByteArray rel = f.mid(d.sitePackages.size() + 1);
        if (!rel.contains('/')) {
            out << f;
            continue;
        }
        const QByteArray top = d.sitePackages + '/' + rel.left(rel.indexOf('/'));
        if (topsDone.contains(top))
            continue;
        // One pass settles the whole top-level folder, so its later files are skipped.
        topsDone.insert(top);
        const int fd = ::open(top.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        QList<QByteArray> present;
        const bool complete = fd >= 0 && filesBelow(fd, top, 0, present);
        if (fd >= 0)
            ::close(fd);
        // A folder that is absent, unreadable or nested too deeply is never offered whole, because
        // unseen files could be someone else's. Empty subfolders do not count against it, as
        // filesBelow reports only what is not a directory.
        bool whole = complete;
        for (const QByteArray &p : std::as_const(present))
            if (!own.contains(p) && !isByteCodeOf(p, own)) {
                whole = false;
                break;
            }
        if (whole) {
            out << top;
            continue;
        }
        // One foreign file is enough to fall back to the listed files; byte code that RECORD does
        // not list is then left out.
        for (const QByteArray &g : d.files)
            if (own.contains(g) && isInside(g, top))
                out << g;
    }
    // A RECORD may repeat a line, so duplicates are dropped here with the order kept.
    QList<QByteArray> once;
    for (const QByteArray &p : std::as_const(out))
        if (!once.contains(p))
            once << p;
    return once;
}
