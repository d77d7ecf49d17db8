/*
 * Answers removal requests one text line at a time. answer() holds the state: it waits for "plan",
 * collects lines until "end", has refusal() test the collected requests, then passes repeated ones
 * to act(). A refusal found at "end" is stored and reused, while a request that passed is tested
 * again just before it is carried out. For paths, locate() turns the requested text into an open
 * folder descriptor plus a name, and both the check and the removal work from that pair. The
 * builders here and the field indexes in parsePath(), refusal() and act() describe the same line
 * formats, so they have to change together.
 */
#include "core/uninstall/PrivilegedHelper.h"

#include "core/uninstall/UninstallTools.h"

#include <QFileInfo>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <linux/openat2.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Lines past this count are dropped without an answer. Such a request is then missing from m_plan,
// so repeating it later gets "bad".
constexpr int kMaxPlanLines = 100000;

// Returns -1 on failure, also on a kernel without openat2, and locate() then finds no place.
// O_PATH gives a descriptor that only marks the folder for later *at calls; its entries cannot be
// listed through it.
int openBeneath(int dirFd, const QByteArray &path, uint64_t resolve)
{
    // The braces zero the fields not set below. The kernel rejects the call if mode is nonzero
    // without a creating flag.
    open_how how{};
    how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
    how.resolve = resolve;
    return int(::syscall(SYS_openat2, dirFd, path.constData(), &how, sizeof how));
}

// Follows every link and needs the path to exist. Empty means failure, so callers must treat it as
// no folder.
QByteArray realPathOf(const QByteArray &path)
{
    char buf[PATH_MAX];
    return ::realpath(path.constData(), buf) ? QByteArray(buf) : QByteArray();
}

bool isInside(const QByteArray &path, const QByteArray &folder)
{
    // Compares whole components: "/opt/app" holds "/opt/app/lib" but not "/opt/apple". "/" is used
    // as it is, since "//" would begin no resolved path. An empty folder, which is what a failed
    // realPathOf() gives, holds nothing.
    return !folder.isEmpty() && (path == folder || path.startsWith(folder == "/" ? folder : folder + '/'));
}

QByteArray stampText(const std::optional<int64_t> &v)
{
    // "-" keeps a missing value apart from a real 0; parsePath() leaves the field unset when it
    // reads it.
    return v ? QByteArray::number(qlonglong(*v)) : "-";
}
QByteArray stampText(const std::optional<uint32_t> &v)
{
    return v ? QByteArray::number(*v) : "-";
}

std::optional<RemovablePath> parsePath(const QList<QByteArray> &f)
{
    bool okDevice = false, okInode = false;
    RemovablePath p{
        QByteArray::fromHex(f[1]), dev_t(f[2].toULongLong(&okDevice)), ino_t(f[3].toULongLong(&okInode)), {}, {}};
    // Decoded hex may hold a zero byte. C calls would stop there and look at a shorter path than
    // the one requested.
    if (!okDevice || !okInode || p.path.isEmpty() || p.path.contains('\0'))
        return std::nullopt;
    // Starts true so that "-" passes; only a number that fails to parse clears it.
    bool ok = true;
    if (f[4] != "-")
        p.birthNs = f[4].toLongLong(&ok);
    if (ok && f[5] != "-")
        p.generation = f[5].toUInt(&ok);
    if (!ok)
        return std::nullopt;
    return p;
}

// A requested path opened as the helper may reach it: its folder resolved
// once, then opened from the reach's own folder without following any link
// and without leaving that folder's file system, so that neither a link nor
// a mount planted on the way leads elsewhere.
struct Located {
    // Owned by this struct and closed when it goes out of scope. Hand a Located on by reference: a
    // copy would close the same descriptor twice. -1 means no place was found.
    int parentFd = -1;
    QByteArray name;
    QByteArray real; // the folder's real path and the name: what a package could own
    bool inHome = false;
    ~Located()
    {
        if (parentFd >= 0)
            ::close(parentFd);
    }
};

// Tries the home first, then entry folders, program roots and link folders. An acceptable place
// leaves its descriptor in out; false means none was accepted. plannedFolders must already be
// filled, or no link of the link folders is accepted.
bool locate(const RemovablePath &target, const HelperReach &reach, const QList<QByteArray> &plannedFolders,
            Located &out)
{
    const qsizetype slash = target.path.lastIndexOf('/');
    if (slash < 0 || !target.path.startsWith('/'))
        return false;
    const QByteArray name = target.path.mid(slash + 1);
    // A trailing slash leaves an empty name, and "." or ".." would mean a folder itself or its
    // parent instead of an entry in it.
    if (name.isEmpty() || name == "." || name == "..")
        return false;
    // Only the folder is resolved, never the last component, so a link is handled as the link and
    // not as its target. For "/app" the part before the slash is empty, hence the explicit "/".
    const QByteArray parent = realPathOf(slash == 0 ? QByteArray("/") : target.path.left(slash));
    if (parent.isEmpty())
        return false;
    const uint64_t beneath = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS | RESOLVE_NO_XDEV;
    // Opens the resolved parent again, step by step from the root. With root "/home/u" and parent
    // "/home/u/.config/x", mid(8) leaves ".config/x"; for "/" no extra character is skipped, as
    // the root is itself the slash. The parent held no links when resolved, so one met now was put
    // there since and the open fails.
    const auto openUnder = [&](const QByteArray &root) {
        // The root gets weaker rules than what lies below it: RESOLVE_BENEATH refuses an absolute
        // path, and a home is often a mount of its own, which RESOLVE_NO_XDEV would refuse to
        // enter.
        const int rootFd = openBeneath(AT_FDCWD, root, RESOLVE_NO_SYMLINKS);
        if (rootFd < 0)
            return -1;
        const QByteArray rel = parent == root ? QByteArray(".") : parent.mid(root.size() + (root == "/" ? 0 : 1));
        const int fd = openBeneath(rootFd, rel, beneath);
        ::close(rootFd);
        return fd;
    };
    struct stat st;
    const QByteArray home = realPathOf(reach.home);
    // Tests the parent, not the target, so the home itself does not qualify here: "/home/u" has
    // the parent "/home". Once this branch is taken the system folders are not tried, even if the
    // open fails.
    if (!reach.home.isEmpty() && home != "/" && isInside(parent, home)) {
        out.parentFd = openUnder(home);
        out.inHome = true;
    } else {
        // Subfolders of an entry folder count too. A directory named like an entry is turned down,
        // but a missing one keeps the descriptor, so that refusal() can report it as "gone". The
        // first folder that fits ends the search.
        for (const QByteArray &folder : reach.entryFolders) {
            const QByteArray real = realPathOf(folder);
            if (isInside(parent, real) && name.endsWith(".desktop")) {
                out.parentFd = openUnder(real);
                if (out.parentFd >= 0 && ::fstatat(out.parentFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0
                    && S_ISDIR(st.st_mode)) {
                    ::close(out.parentFd);
                    out.parentFd = -1;
                }
                break;
            }
        }
        // The parent must equal the root: "/opt/app" fits, "/opt/app/lib" does not. The entry must
        // be a real directory; a link to one fails because the link is not followed.
        for (const QByteArray &root : reach.programFolderRoots) {
            const QByteArray real = realPathOf(root);
            // A program folder is a folder directly in the root, whole.
            if (out.parentFd < 0 && !real.isEmpty() && parent == real) {
                out.parentFd = openUnder(real);
                if (out.parentFd >= 0
                    && (::fstatat(out.parentFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0
                        || !S_ISDIR(st.st_mode))) {
                    ::close(out.parentFd);
                    out.parentFd = -1;
                }
            }
        }
        for (const QByteArray &folder : reach.programLinkFolders) {
            const QByteArray real = realPathOf(folder);
            // A link, and only one that leads into a program folder the
            // plan removes too.
            if (out.parentFd < 0 && !real.isEmpty() && parent == real) {
                out.parentFd = openUnder(real);
                bool intoPlanned = false;
                if (out.parentFd >= 0 && ::fstatat(out.parentFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0
                    && S_ISLNK(st.st_mode)) {
                    char buf[PATH_MAX];
                    const ssize_t n = ::readlinkat(out.parentFd, name.constData(), buf, sizeof buf - 1);
                    if (n > 0) {
                        // readlinkat adds no terminating zero, so the length has to come from n.
                        QByteArray to(buf, n);
                        // A relative target counts from the link's folder: "../../../opt/app/run"
                        // becomes "/usr/local/bin/../../../opt/app/run", which realPathOf()
                        // reduces to "/opt/app/run".
                        if (!to.startsWith('/'))
                            to = real + '/' + to;
                        // Empty when the target no longer exists, for instance because its program
                        // folder went earlier in the same run. An absolute target is then compared
                        // by its text, so the dangling link can still go.
                        const QByteArray resolved = realPathOf(to);
                        for (const QByteArray &planned : plannedFolders)
                            intoPlanned = intoPlanned
                                          || (resolved.isEmpty() ? isInside(to, planned) : isInside(resolved, planned));
                    }
                }
                if (out.parentFd >= 0 && !intoPlanned) {
                    ::close(out.parentFd);
                    out.parentFd = -1;
                }
            }
        }
    }
    if (out.parentFd < 0)
        return false;
    out.name = name;
    out.real = parent == "/" ? "/" + name : parent + '/' + name;
    return true;
}

// Whether the package puts a desktop entry of an application on the
// system: the uninstaller removes applications, never a library or a tool
// that only their entries name.
bool installsAnEntry(const QString &package)
{
    // A query that prints no matching line, or nothing at all, gives false, and refusal() answers
    // "no application".
    const ToolResult r = UninstallTools::run(QStringLiteral("dpkg-query"), {QStringLiteral("-L"), package}, 120000);
    for (const QByteArray &line : r.standardOutput.split('\n'))
        if ((line.startsWith("/usr/share/applications/") || line.startsWith("/usr/local/share/applications/"))
            && line.endsWith(".desktop"))
            return true;
    return false;
}

} // namespace

HelperReach HelperReach::ofUser(uid_t uid)
{
    HelperReach reach;
    reach.entryFolders = {QByteArrayLiteral("/usr/local/share/applications"),
                          QByteArrayLiteral("/usr/share/applications")};
    reach.programFolderRoots = {QByteArrayLiteral("/opt")};
    reach.programLinkFolders = {QByteArrayLiteral("/usr/local/bin")};
    struct passwd pw;
    struct passwd *found = nullptr;
    // getpwuid_r keeps the strings pw points to in this buffer, so it has to live until pw_dir has
    // been copied. A zero result with found still null means there is no such user; the system
    // folders set above are returned either way.
    QByteArray buffer(16384, '\0');
    if (::getpwuid_r(uid, &pw, buffer.data(), size_t(buffer.size()), &found) != 0 || !found || !pw.pw_dir)
        return reach;
    const QByteArray home = realPathOf(QByteArray(pw.pw_dir));
    struct stat st;
    // A home that is not the user's own folder ("/" for daemons, a shared
    // one) gives no reach at all.
    if (home.isEmpty() || home == "/" || ::stat(home.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != uid)
        return reach;
    reach.home = home;
    return reach;
}

PrivilegedHelper::PrivilegedHelper(HelperReach reach) : m_reach(std::move(reach)) {}

// Hex keeps spaces and line breaks of a path from splitting the line: "/opt/a" becomes
// 2f6f70742f61. Requests are looked up as text, so the repeated line must equal the planned one
// byte for byte.
QByteArray PrivilegedHelper::pathRequest(const RemovablePath &p)
{
    return "path " + p.path.toHex() + ' ' + QByteArray::number(quint64(p.device)) + ' '
           + QByteArray::number(quint64(p.inode)) + ' ' + stampText(p.birthNs) + ' ' + stampText(p.generation);
}

// The purge digit is part of the line, so a plan holding only "package x 0" does not allow
// "package x 1".
QByteArray PrivilegedHelper::packageRequest(const QString &name, bool purge)
{
    return "package " + name.toUtf8() + ' ' + (purge ? "1" : "0");
}

QByteArray PrivilegedHelper::flatpakRequest(const QString &id)
{
    return "flatpak " + id.toUtf8();
}

// With nothing stayed the seventh field is empty and the line ends in a space. That space must
// survive the transport, or parseTreeAnswer() counts six fields.
QByteArray PrivilegedHelper::treeAnswer(const TreeRemover::Result &t)
{
    return "done " + QByteArray::number(int(t.outcome)) + ' ' + QByteArray::number(t.error) + ' '
           + QByteArray::number(quint64(t.bytesFreed)) + ' ' + QByteArray::number(t.entriesRemoved) + ' '
           + QByteArray::number(t.stayedCount) + ' ' + t.stayed.join('\0').toHex();
}

std::optional<TreeRemover::Result> PrivilegedHelper::parseTreeAnswer(const QByteArray &line)
{
    const QList<QByteArray> f = line.split(' ');
    if (f.size() != 7 || f[0] != "done")
        return std::nullopt;
    TreeRemover::Result t;
    const int o = f[1].toInt();
    // The range check comes before the cast and relies on Removed and Cancelled being the first
    // and last outcomes.
    if (o < int(TreeRemover::Outcome::Removed) || o > int(TreeRemover::Outcome::Cancelled))
        return std::nullopt;
    t.outcome = TreeRemover::Outcome(o);
    t.error = f[2].toInt();
    t.bytesFreed = f[3].toULongLong();
    t.entriesRemoved = f[4].toLongLong();
    t.stayedCount = f[5].toLongLong();
    // Splitting an empty field would give one empty path instead of none.
    if (!f[6].isEmpty())
        t.stayed = QByteArray::fromHex(f[6]).split('\0');
    return t;
}

std::optional<QByteArray> PrivilegedHelper::answer(const QByteArray &line)
{
    switch (m_state) {
    case State::AwaitingPlan:
        // The state does not move, so a proper "plan" can still follow.
        if (line != "plan")
            return QByteArray("bad");
        m_state = State::ReadingPlan;
        return std::nullopt;
    case State::ReadingPlan:
        if (line == "end") {
            // Each request is looked at now, as it is at the confirmation's
            // moment; what fails stays refused, whatever happens meanwhile.
            for (const QByteArray &request : std::as_const(m_plan)) {
                // All paths are resolved before the first refusal() call, so a link may stand in
                // the plan ahead of the program folder it leads into.
                const QList<QByteArray> g = request.split(' ');
                if (g.size() == 6 && g[0] == "path")
                    m_plannedFolders << realPathOf(QByteArray::fromHex(g[1]));
            }
            m_plannedFolders.removeAll(QByteArray());
            for (const QByteArray &request : std::as_const(m_plan))
                if (const QByteArray why = refusal(request); !why.isEmpty())
                    m_refused.insert(request, why);
            m_state = State::Running;
            return QByteArray("planned");
        }
        if (m_plan.size() < kMaxPlanLines)
            m_plan << line;
        return std::nullopt;
    case State::Running:
        // One plan per authorization: a second one, or anything it did not
        // name, or a request made twice, is not done.
        if (!m_plan.contains(line) || m_done.contains(line))
            return QByteArray("bad");
        // Marked before acting, so a request that fails cannot be tried again either.
        m_done.insert(line);
        return act(line);
    case State::Finished: break;
    }
    return QByteArray("bad");
}

// Gives a short reason, or nothing if the request may go ahead. act() compares "gone" and
// "replaced" by their text, so they must be changed in both places.
QByteArray PrivilegedHelper::refusal(const QByteArray &line) const
{
    const QList<QByteArray> f = line.split(' ');
    if (f.size() == 3 && f[0] == "package" && (f[2] == "0" || f[2] == "1")) {
        const QString name = QString::fromUtf8(f[1]);
        if (!UninstallTools::isValidPackageName(name))
            return "bad";
        const PackageFacts facts = UninstallTools::packageFacts({name}).value(name);
        // The same refusals as the user's side, which cannot be trusted to
        // have made them.
        if (!facts.programPresent())
            return "not installed";
        if (facts.protectedPackage || facts.essential || !UninstallTools::installedDependants(name).isEmpty())
            return "refused";
        if (!installsAnEntry(name))
            return "no application";
        return {};
    }
    if (f.size() == 2 && f[0] == "flatpak") {
        const QString id = QString::fromUtf8(f[1]);
        if (!UninstallTools::isValidFlatpakId(id))
            return "bad";
        // The id is checked first because it becomes part of a path. Only the system-wide
        // installation is looked at.
        return QFileInfo::exists(QStringLiteral("/var/lib/flatpak/app/") + id) ? QByteArray() : "not installed";
    }
    if (f.size() == 6 && f[0] == "path") {
        const std::optional<RemovablePath> p = parsePath(f);
        if (!p)
            return "bad";
        Located at;
        if (!locate(*p, m_reach, m_plannedFolders, at))
            return "outside";
        // Looks through the opened folder and not at the path text again, so what is compared is
        // the entry in the folder locate() accepted.
        const std::optional<RemovablePath> now = removablePathAt(at.parentFd, at.name, p->path);
        if (!now)
            return "gone";
        if (!isSameFile(*p, *now))
            return "replaced";
        // What a package put there goes with the package, never as a file.
        if (!at.inHome && UninstallTools::anyPackageOwns(QString::fromLocal8Bit(at.real)))
            return "packaged";
        return {};
    }
    return "bad";
}

QByteArray PrivilegedHelper::act(const QByteArray &line)
{
    const QList<QByteArray> f = line.split(' ');
    // A refusal from the plan's end wins even if its cause has passed; otherwise the request is
    // judged afresh.
    const QByteArray why = m_refused.contains(line) ? m_refused.value(line) : refusal(line);
    if (f[0] == "package") {
        if (!why.isEmpty())
            return "fail " + why.toHex();
        const QString name = QString::fromUtf8(f[1]);
        const ToolResult r = UninstallTools::removePackage(name, f[2] == "1");
        // Success is read from the package's state afterwards, not from the tool's result. The
        // error text goes as hex, so its line breaks stay within one answer line.
        return !UninstallTools::packageFacts({name}).value(name).programPresent() ? QByteArray("ok")
                                                                                  : "fail " + r.standardError.toHex();
    }
    if (f[0] == "flatpak") {
        if (!why.isEmpty())
            return "fail " + why.toHex();
        const ToolResult r = UninstallTools::removeFlatpak(QString::fromUtf8(f[1]), false);
        return r.succeeded() ? QByteArray("ok") : "fail " + r.standardError.toHex();
    }
    const std::optional<RemovablePath> p = parsePath(f);
    if (!p)
        return "bad";
    // A missing or replaced target is answered in the tree format, so the caller gets an outcome
    // to show; the other reasons become "outside".
    if (why == "gone")
        return treeAnswer({TreeRemover::Outcome::AlreadyGone, ENOENT, 0, 0, {}, 0});
    if (why == "replaced")
        return treeAnswer({TreeRemover::Outcome::Replaced, 0, 0, 0, {}, 0});
    if (!why.isEmpty())
        return outsideAnswer();
    // The descriptor refusal() opened was closed when it returned, so the place is found anew and
    // this one stays open through the removal.
    Located at;
    if (!locate(*p, m_reach, m_plannedFolders, at))
        return outsideAnswer();
    return treeAnswer(TreeRemover::removeTreeIn(at.parentFd, at.name, *p));
}
