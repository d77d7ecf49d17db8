/*
 * Carries out a removal plan and reports an outcome for each item. Run lays the plan out as slots,
 * refuses packages that have to stay, asks for administrator rights before anything changes if it
 * foresees the need, and then removes each application before its data, which is kept when the
 * application stays. Both ends of the conversation with the administrator's helper are here:
 * AdminSession sends request lines, and answerPrivilegedRequest checks and answers them under its
 * own rules. Run counts a package or Flatpak as removed when it is no longer found afterwards,
 * whatever the tool reported.
 */
#include "core/uninstall/RemovalExecutor.h"

#include "core/log/Log.h"
#include "core/uninstall/FolderSize.h"
#include "core/uninstall/TreeRemover.h"
#include "core/uninstall/UninstallTools.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>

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

using Progress = std::function<void(const RemovalProgress &, const ItemRemoval &)>;

// Both limits bound one wait for more output, not the whole exchange; output that arrives starts
// the wait anew.
constexpr int kPromptWaitMs = 10 * 60 * 1000;  // the user types a password
constexpr int kRequestWaitMs = 30 * 60 * 1000; // dpkg runs maintainer scripts

// Written without a default case, so a compiler can point out an outcome added to TreeRemover and
// not mapped here.
RemovalOutcome fromTree(TreeRemover::Outcome o)
{
    switch (o) {
    case TreeRemover::Outcome::Removed: return RemovalOutcome::Removed;
    case TreeRemover::Outcome::AlreadyGone: return RemovalOutcome::AlreadyGone;
    case TreeRemover::Outcome::Replaced: return RemovalOutcome::Replaced;
    case TreeRemover::Outcome::PermissionDenied: return RemovalOutcome::PermissionDenied;
    case TreeRemover::Outcome::MountPointInside: return RemovalOutcome::MountPointLeft;
    case TreeRemover::Outcome::ReadOnly: return RemovalOutcome::ReadOnly;
    case TreeRemover::Outcome::Cancelled: return RemovalOutcome::Cancelled;
    case TreeRemover::Outcome::Failed: break;
    }
    return RemovalOutcome::Failed;
}

// removeFiles also compares against this text to tell a refused path from a missing authorization,
// so both places have to get it from here.
QString helperRefusal()
{
    return QStringLiteral("管理员步骤只删除用户主文件夹内的文件和系统应用程序文件夹中的菜单项");
}

// Asks the package database anew on each call, so the same test serves before and after a removal.
bool packageGone(const QString &name)
{
    return !UninstallTools::packageFacts({name}).value(name).programPresent();
}

// Whether this path exists is the test for an installed Flatpak, before and after its removal.
// QFileInfo::exists follows links, so a dangling "current" counts as gone.
QString flatpakDeployment(const AMAppItem &item)
{
    return item.flatpakInstallation + QStringLiteral("/app/") + item.packageName + QStringLiteral("/current");
}

// The dash holds the place of a missing stamp, so a request keeps its six fields and a stamp of 0
// stays distinct from none.
QByteArray stampText(const std::optional<int64_t> &v)
{
    return v ? QByteArray::number(qlonglong(*v)) : "-";
}
QByteArray stampText(const std::optional<uint32_t> &v)
{
    return v ? QByteArray::number(*v) : "-";
}

// The path travels as hex because a blank or newline in it would break the request apart. "/a b"
// on device 2049 with inode 77 and no stamps becomes "path 2f612062 2049 77 - -".
QByteArray pathRequest(const RemovablePath &p)
{
    return "path " + p.path.toHex() + ' ' + QByteArray::number(quint64(p.device)) + ' '
           + QByteArray::number(quint64(p.inode)) + ' ' + stampText(p.birthNs) + ' ' + stampText(p.generation) + '\n';
}

// The files a package put on the system, with what each holds on the disk,
// so that what its removal freed is measured rather than taken from its
// control data.
struct Footprint {
    // The two lists run in parallel: bytes[i] belongs to files[i].
    QList<RemovablePath> files;
    QList<uint64_t> bytes;

    // Has to be taken before the removal, while dpkg still lists the package's files and they can
    // be measured.
    static Footprint of(const QString &package)
    {
        Footprint f;
        const ToolResult r = UninstallTools::run(QStringLiteral("dpkg-query"), {QStringLiteral("-L"), package}, 120000);
        QSet<QPair<dev_t, ino_t>> seen;
        for (const QByteArray &line : r.standardOutput.split('\n')) {
            if (!line.startsWith('/'))
                continue;
            struct stat st;
            // Folders and links are left out, and so is a file with further hard links: removing
            // one of its names frees no blocks.
            if (::lstat(line.constData(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink > 1)
                continue;
            // Two listed paths can reach the same file, for example when one folder on the way is
            // a link to another.
            if (seen.contains({st.st_dev, st.st_ino}))
                continue;
            seen.insert({st.st_dev, st.st_ino});
            if (const std::optional<RemovablePath> p = removablePathNow(line)) {
                f.files << *p;
                // st_blocks counts units of 512 bytes, so 8 blocks are 4096 bytes on the disk,
                // whatever the file's length.
                f.bytes << uint64_t(st.st_blocks) * 512;
            }
        }
        return f;
    }
    // A file counts as freed when its path is gone or now holds a different file. One the package
    // manager left in place, such as a kept configuration file, adds nothing.
    uint64_t freed() const
    {
        uint64_t sum = 0;
        for (int i = 0; i < files.size(); ++i) {
            const std::optional<RemovablePath> now = removablePathNow(files[i].path);
            if (!now || !isSameFile(files[i], *now))
                sum += bytes[i];
        }
        return sum;
    }
};

// The administrator's helper for one run: started once through pkexec
// (which shows the desktop's prompt), it then takes one request at a time
// until the run ends.
class AdminSession
{
public:
    // Covers the ways out of a run that do not call stop() themselves; a second stop() finds the
    // process ended and does nothing.
    ~AdminSession() { stop(); }

    bool isOpen() const { return m_open; }
    bool wasTried() const { return m_tried; }
    const QString &refusal() const { return m_refusal; }

    // Starts the helper at most once. Later calls return the present state, so a dismissed prompt
    // does not come back for each further path.
    bool open(const QString &helper)
    {
        if (m_tried)
            return m_open;
        m_tried = true;
        if (helper.isEmpty()) {
            m_refusal = QStringLiteral("没有管理员步骤可用");
            return false;
        }
        m_process.start(UninstallTools::pkexecProgram(), {helper, QStringLiteral("uninstall-helper")});
        if (!m_process.waitForStarted(30000)) {
            m_refusal = QStringLiteral("无法启动 %1").arg(UninstallTools::pkexecProgram());
            Log::write(QStringLiteral("Alloc authorization failed!!!"));
            return false;
        }
        // A started pkexec proves nothing yet, as it is still asking for the password. Only the
        // helper's own ready line shows that the authorization was given.
        const std::optional<QByteArray> first = readLine(kPromptWaitMs);
        m_open = first && *first == RemovalExecutor::readyLine();
        if (!m_open) {
            // Ends the helper's input and gives the process time to exit, so that its error text
            // and exit code can be read.
            m_process.closeWriteChannel();
            m_process.waitForFinished(5000);
            // pkexec answers 126 when the prompt was dismissed and 127 when
            // no authorization could be had; its own words say which.
            m_refusal = QString::fromLocal8Bit(m_process.readAllStandardError()).trimmed();
            if (m_refusal.isEmpty())
                m_refusal = QStringLiteral("pkexec exit %1").arg(m_process.exitCode());
            Log::write(QStringLiteral("Alloc authorization failed!!!"));
        }
        return m_open;
    }

    // One answer line, or nothing when the helper went away.
    std::optional<QByteArray> ask(const QByteArray &request)
    {
        if (!m_open)
            return std::nullopt;
        m_process.write(request);
        m_process.waitForBytesWritten(30000);
        // Answers carry no mark of their request and are matched by order alone. After a missing
        // answer the session is closed for good, or a late line would be taken for the answer to
        // the next request.
        std::optional<QByteArray> answer = readLine(kRequestWaitMs);
        if (!answer)
            m_open = false;
        return answer;
    }

    // The end of its input tells the helper that the run is over. It gets 30 seconds to leave
    // before it is killed.
    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(30000)) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

private:
    std::optional<QByteArray> readLine(int waitMs)
    {
        // Output can arrive in pieces, so one successful wait does not mean a whole line.
        while (!m_process.canReadLine()) {
            if (m_process.state() == QProcess::NotRunning || !m_process.waitForReadyRead(waitMs)) {
                // The end of the process can arrive together with its last output, so the buffer
                // is looked at once more before giving up.
                if (m_process.canReadLine())
                    break;
                return std::nullopt;
            }
        }
        QByteArray line = m_process.readLine();
        line.chop(line.endsWith('\n') ? 1 : 0);
        return line;
    }

    QProcess m_process;
    // Never goes back to false within a session. Tried but not open means that the authorization
    // was refused or the helper was lost.
    bool m_tried = false;
    bool m_open = false;
    QString m_refusal;
};

// Answer of a path request: "done OUTCOME ERRNO FREED REMOVED STAYEDCOUNT
// HEX-STAYED" (the stayed paths joined by NUL), or "outside".
QByteArray treeAnswer(const TreeRemover::Result &t)
{
    // With nothing stayed the line ends in a blank, and splitting it still gives the seven fields
    // that parseTreeAnswer insists on.
    return "done " + QByteArray::number(int(t.outcome)) + ' ' + QByteArray::number(t.error) + ' '
           + QByteArray::number(quint64(t.bytesFreed)) + ' ' + QByteArray::number(t.entriesRemoved) + ' '
           + QByteArray::number(t.stayedCount) + ' ' + t.stayed.join('\0').toHex();
}

// Yields nothing for a line of another form, "outside" and "bad" included; the caller tells these
// apart by the line itself.
std::optional<TreeRemover::Result> parseTreeAnswer(const QByteArray &line)
{
    const QList<QByteArray> f = line.split(' ');
    if (f.size() != 7 || f[0] != "done")
        return std::nullopt;
    TreeRemover::Result t;
    const int o = f[1].toInt();
    // Checked before the cast, so no number outside the enumeration becomes an Outcome. This
    // relies on Removed being the first value and Cancelled the last.
    if (o < int(TreeRemover::Outcome::Removed) || o > int(TreeRemover::Outcome::Cancelled))
        return std::nullopt;
    t.outcome = TreeRemover::Outcome(o);
    t.error = f[2].toInt();
    t.bytesFreed = f[3].toULongLong();
    t.entriesRemoved = f[4].toLongLong();
    t.stayedCount = f[5].toLongLong();
    // Splitting an empty array gives one empty element, which would be reported as a path that
    // stayed.
    if (!f[6].isEmpty())
        t.stayed = QByteArray::fromHex(f[6]).split('\0');
    return t;
}

// The resolve flags of openat2 hold for every component of the path, where O_NOFOLLOW guards only
// the last. O_PATH gives a handle to start further lookups from, without needing read permission
// on the folder. A kernel without this call yields -1, and the callers then refuse the request.
int openBeneath(int dirFd, const QByteArray &path, uint64_t resolve)
{
    open_how how{};
    how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
    how.resolve = resolve;
    return int(::syscall(SYS_openat2, dirFd, path.constData(), &how, sizeof how));
}

// Empty when the path cannot be resolved, a missing one included.
QByteArray realPathOf(const QByteArray &path)
{
    char buf[PATH_MAX];
    return ::realpath(path.constData(), buf) ? QByteArray(buf) : QByteArray();
}

// Compares text only, so both paths have to be resolved first. The added slash keeps "/home/user2"
// out of "/home/user"; for "/" it is left off, since "//" would match nothing. An empty folder
// contains nothing.
bool isInside(const QByteArray &path, const QByteArray &folder)
{
    return !folder.isEmpty() && (path == folder || path.startsWith(folder == "/" ? folder : folder + '/'));
}

// Removes one requested path as administrator when it lies within reach: its
// folder is resolved once, then opened from the reach's own folder without
// following any link, so that no link planted on the way leads elsewhere.
QByteArray removeWithinReach(const RemovablePath &target, const HelperReach &reach)
{
    // Only the folder part is resolved. The last name stays as given, so a link is itself the
    // thing removed, not what it points to.
    const qsizetype slash = target.path.lastIndexOf('/');
    if (slash < 0 || !target.path.startsWith('/'))
        return "outside";
    const QByteArray name = target.path.mid(slash + 1);
    // These names, or a trailing slash, would stand for a folder other than an entry of the
    // parent.
    if (name.isEmpty() || name == "." || name == "..")
        return "outside";
    const QByteArray parent = realPathOf(slash == 0 ? QByteArray("/") : target.path.left(slash));
    if (parent.isEmpty())
        return treeAnswer({TreeRemover::Outcome::AlreadyGone, errno, 0, 0, {}, 0});
    QByteArray root;
    bool entryOnly = false;
    const QByteArray home = realPathOf(reach.home);
    // A home of "/" is refused here as well, since everything on the disk would lie inside it.
    if (!reach.home.isEmpty() && home != "/" && isInside(parent, home)) {
        root = home;
    } else {
        for (const QByteArray &folder : reach.entryFolders) {
            const QByteArray real = realPathOf(folder);
            // Outside the home only names ending in ".desktop" are within reach, at any depth
            // below an entry folder.
            if (isInside(parent, real) && name.endsWith(".desktop")) {
                root = real;
                entryOnly = true;
                break;
            }
        }
    }
    if (root.isEmpty())
        return "outside";
    // The root is already resolved, so a link met here means that the path changed since, and the
    // open fails.
    const int rootFd = openBeneath(AT_FDCWD, root, RESOLVE_NO_SYMLINKS);
    if (rootFd < 0)
        return "outside";
    // For root "/home/user" and parent "/home/user/.config/app", mid(11) leaves ".config/app". A
    // root of "/" has no further slash to skip. The root itself becomes ".", as an empty path
    // cannot be opened.
    const QByteArray rel = parent == root ? QByteArray(".") : parent.mid(root.size() + (root == "/" ? 0 : 1));
    // From here on the work goes through this descriptor, so renaming or swapping a folder on the
    // way no longer changes where the removal happens.
    const int parentFd = openBeneath(rootFd, rel, RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS);
    ::close(rootFd);
    if (parentFd < 0)
        return "outside";
    struct stat st;
    // The reach into the entry folders is for single menu files, so a folder that merely carries
    // such a name is turned down.
    if (entryOnly && ::fstatat(parentFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
        ::close(parentFd);
        return "outside";
    }
    const TreeRemover::Result t = TreeRemover::removeTreeIn(parentFd, name, target);
    ::close(parentFd);
    return treeAnswer(t);
}

// The state of one run. It keeps references to the options, plan, cancel token and progress
// callback, so it must not outlive the call that made it.
class Run
{
public:
    Run(const RemovalExecutor::Options &options, const RemovalPlan &plan, const CancelToken &cancel,
        const Progress &progress)
        : m_options(options)
        , m_plan(plan)
        , m_cancel(cancel)
        , m_progress(progress)
    {
    }

    // The order matters: refused packages are finished before the question of rights, so they
    // cause no prompt, and the prompt comes before the first change.
    RemovalSummary go()
    {
        lay();
        refuseUnremovablePackages();
        if (needsAdministrator() && !m_admin.open(m_options.privilegedHelper)) {
            // Nothing has changed yet, and nothing does.
            for (Slot &s : m_slots)
                if (!s.finished)
                    finish(s, RemovalOutcome::AuthorizationFailed, m_admin.refusal());
            return summary();
        }
        for (int g = 0; g < m_groups.size(); ++g) {
            Group &group = m_groups[g];
            if (group.application >= 0 && !m_slots[group.application].finished)
                removeApplication(m_slots[group.application]);
            // Read after the application's turn. A group without an application of its own, index
            // -1, has nothing to wait for, and its data is removed directly.
            const bool applicationStayed = group.application >= 0 && !m_slots[group.application].removal.succeeded();
            for (int index : std::as_const(group.data)) {
                Slot &s = m_slots[index];
                if (s.finished)
                    continue;
                if (applicationStayed)
                    finish(s, RemovalOutcome::KeptWithApplication);
                else
                    removeFiles(s);
            }
        }
        // Ends the helper before the result is handed back, so no administrator process lasts
        // longer than the run.
        m_admin.stop();
        return summary();
    }

private:
    // `finished` is set by finish() alone and marks an outcome as final; the later stages pass
    // such a slot by.
    struct Slot {
        ItemRemoval removal;
        bool isApplication = false;
        bool finished = false;
    };
    struct Group {
        // Stays -1 when the group names no application or when its path already has a slot from
        // earlier in the plan.
        int application = -1;
        QList<int> data;
    };

    // One slot per distinct path of the run, in the order they go: each
    // application before its data.
    void lay()
    {
        QSet<QByteArray> seen;
        const auto add = [&](const AMAppItem &item, bool isApplication) {
            // Items without a path cannot be compared and each get their own slot. Returning an
            // index keeps it valid while m_slots grows, which a pointer would not be.
            if (!item.path.isEmpty() && seen.contains(item.path))
                return -1;
            seen.insert(item.path);
            Slot s;
            s.removal.item = item;
            s.isApplication = isApplication;
            m_slots << s;
            return int(m_slots.size() - 1);
        };
        for (const RemovalGroup &g : m_plan.groups) {
            Group group;
            if (g.application)
                group.application = add(*g.application, true);
            for (const AMAppItem &item : g.data)
                if (const int i = add(item, false); i >= 0)
                    group.data << i;
            m_groups << group;
        }
    }

    // Asks the package database before anything is touched, and leaves a slot open only if its
    // package may go or is already gone.
    void refuseUnremovablePackages()
    {
        for (Group &g : m_groups) {
            if (g.application < 0)
                continue;
            Slot &s = m_slots[g.application];
            const AMAppItem &item = s.removal.item;
            if (item.owner != OwnerKind::DebPackage)
                continue;
            if (!UninstallTools::isValidPackageName(item.packageName)) {
                finish(s, RemovalOutcome::Failed);
                continue;
            }
            const PackageFacts facts = UninstallTools::packageFacts({item.packageName}).value(item.packageName);
            if (!facts.programPresent())
                continue; // already gone: measured as such when its turn comes
            if (facts.protectedPackage || facts.essential) {
                finish(s, RemovalOutcome::ProtectedPackage);
                continue;
            }
            // The names of the packages that still need this one go into the detail, so the user
            // can see what holds it.
            const QStringList dependants = UninstallTools::installedDependants(item.packageName);
            if (!dependants.isEmpty())
                finish(s, RemovalOutcome::NeededByPackages, dependants.join(QStringLiteral(", ")));
        }
        // A second pass, once every refusal is known. It settles the data as well, so that
        // needsAdministrator does not ask for rights on behalf of files that will stay.
        for (Group &g : m_groups)
            if (g.application >= 0 && m_slots[g.application].finished)
                for (int index : std::as_const(g.data))
                    finish(m_slots[index], RemovalOutcome::KeptWithApplication);
    }

    // One unfinished slot that needs more rights is enough. It is a forecast: removeFiles can
    // still open the session if a path turns out to be denied.
    bool needsAdministrator() const
    {
        if (::geteuid() == 0)
            return false;
        for (const Slot &s : m_slots) {
            if (s.finished)
                continue;
            const AMAppItem &item = s.removal.item;
            if (s.isApplication && item.owner == OwnerKind::DebPackage)
                return true;
            if (s.isApplication && item.owner == OwnerKind::Flatpak && !item.flatpakUserInstallation)
                return true;
            // Only a Flatpak of the user's own installation gets this far, and flatpak removes it
            // with the user's rights, so its paths need no check.
            if (s.isApplication && (item.owner == OwnerKind::DebPackage || item.owner == OwnerKind::Flatpak))
                continue;
            for (const RemovablePath &p : item.removalPaths)
                if (TreeRemover::needsMoreRights(p))
                    return true;
        }
        return false;
    }

    // Cancelling is looked at before a package or Flatpak removal starts. Once started, it runs to
    // its end rather than leaving the package manager halfway.
    void removeApplication(Slot &s)
    {
        const AMAppItem &item = s.removal.item;
        if (m_cancel.isCancelled())
            return finish(s, RemovalOutcome::Cancelled);
        if (item.owner == OwnerKind::DebPackage)
            return removePackage(s);
        if (item.owner == OwnerKind::Flatpak)
            return removeFlatpak(s);
        removeFiles(s);
    }

    void removePackage(Slot &s)
    {
        const QString &name = s.removal.item.packageName;
        // An earlier removal in the same run may already have taken this package along.
        if (packageGone(name))
            return finish(s, RemovalOutcome::AlreadyGone);
        const Footprint footprint = Footprint::of(name);
        QString reason;
        if (::geteuid() == 0) {
            // The tool's error text is kept but used only if the package is still there
            // afterwards.
            reason = QString::fromUtf8(UninstallTools::removePackage(name, m_plan.purgeConfiguration).standardError);
        } else {
            // One line per request: "package foo 1" removes foo with its configuration, "package
            // foo 0" leaves that in place.
            const std::optional<QByteArray> answer = m_admin.ask("package " + name.toUtf8() + ' '
                                                                 + (m_plan.purgeConfiguration ? "1" : "0") + '\n');
            if (!answer)
                return finish(s, RemovalOutcome::AuthorizationFailed, m_admin.refusal());
            if (answer->startsWith("fail "))
                reason = QString::fromUtf8(QByteArray::fromHex(answer->mid(5)));
        }
        // The database decides, not the tool's exit status. A "bad" answer from the helper ends
        // here too, with an empty reason.
        if (!packageGone(name))
            return finish(s, RemovalOutcome::PackageManagerFailed, reason.trimmed());
        s.removal.bytesFreed = footprint.freed();
        finish(s, RemovalOutcome::Removed);
    }

    void removeFlatpak(Slot &s)
    {
        const AMAppItem &item = s.removal.item;
        // Both values form the deployment path tested below, so they have to be present and valid
        // first.
        if (item.flatpakInstallation.isEmpty() || !UninstallTools::isValidFlatpakId(item.packageName))
            return finish(s, RemovalOutcome::Failed);
        const QString deployed = flatpakDeployment(item);
        if (!QFileInfo::exists(deployed))
            return finish(s, RemovalOutcome::AlreadyGone);
        // Measured beforehand, as nothing is left to measure once the removal succeeds.
        const uint64_t size = FolderSize::sizeOfItem(item, m_cancel);
        QString reason;
        // A user installation belongs to the user and needs no helper. A system one goes through
        // it unless the run is already root.
        if (item.flatpakUserInstallation || ::geteuid() == 0) {
            reason = QString::fromUtf8(
                UninstallTools::removeFlatpak(item.packageName, item.flatpakUserInstallation).standardError);
        } else {
            const std::optional<QByteArray> answer = m_admin.ask("flatpak " + item.packageName.toUtf8() + '\n');
            if (!answer)
                return finish(s, RemovalOutcome::AuthorizationFailed, m_admin.refusal());
            if (answer->startsWith("fail "))
                reason = QString::fromUtf8(QByteArray::fromHex(answer->mid(5)));
        }
        if (QFileInfo::exists(deployed))
            return finish(s, RemovalOutcome::PackageManagerFailed, reason.trimmed());
        s.removal.bytesFreed = size;
        finish(s, RemovalOutcome::Removed);
    }

    // Each path with the user's rights, and what those do not reach through
    // the administrator's helper; the item's outcome is the first problem met.
    void removeFiles(Slot &s)
    {
        ItemRemoval &r = s.removal;
        if (m_cancel.isCancelled())
            return finish(s, RemovalOutcome::Cancelled);
        bool anyRemoved = false;
        // Stands for "no problem so far", and is also the final outcome of an item without removal
        // paths.
        RemovalOutcome outcome = RemovalOutcome::AlreadyGone;
        QString detail;
        for (const RemovablePath &p : r.item.removalPaths) {
            TreeRemover::Result t = TreeRemover::removeTree(p, m_cancel);
            // The user's attempt may have removed part of the tree before it was denied, so its
            // counts are kept for adding to the helper's.
            if (t.outcome == TreeRemover::Outcome::PermissionDenied && ::geteuid() != 0) {
                const TreeRemover::Result own = t;
                std::optional<TreeRemover::Result> admin;
                // Shows the prompt if the run has not asked yet; otherwise it only reports how
                // that went.
                if (m_admin.open(m_options.privilegedHelper)) {
                    if (const std::optional<QByteArray> answer = m_admin.ask(pathRequest(p))) {
                        admin = parseTreeAnswer(*answer);
                        if (*answer == "outside")
                            detail = helperRefusal();
                    }
                } else {
                    detail = m_admin.refusal();
                }
                if (admin) {
                    t = *admin;
                    // What the user's rights had taken already was gone
                    // before the helper looked.
                    t.bytesFreed += own.bytesFreed;
                    // If the user's pass took 3 entries and the helper 2, the item shows 5.
                    t.entriesRemoved += own.entriesRemoved;
                    if (t.outcome == TreeRemover::Outcome::AlreadyGone && own.entriesRemoved > 0)
                        t.outcome = TreeRemover::Outcome::Removed;
                } else if (!m_admin.isOpen() && detail != helperRefusal()) {
                    t.outcome = TreeRemover::Outcome::PermissionDenied;
                    // Set only when nothing of this path was removed. It then stands, because the
                    // check further down replaces only AlreadyGone and Removed.
                    if (own.entriesRemoved == 0 && m_admin.wasTried())
                        outcome = RemovalOutcome::AuthorizationFailed;
                }
            }
            r.bytesFreed += t.bytesFreed;
            r.entriesRemoved += t.entriesRemoved;
            if (t.outcome == TreeRemover::Outcome::Removed) {
                anyRemoved = true;
                continue;
            }
            if (t.outcome == TreeRemover::Outcome::AlreadyGone)
                continue;
            r.stayed += t.stayed;
            // A failure that lists no paths still counts as one, and the requested path itself is
            // named as what stayed.
            r.stayedCount += t.stayedCount ? t.stayedCount : 1;
            if (t.stayed.isEmpty())
                r.stayed << p.path;
            // Later problems still add to what stayed, but outcome and error number keep
            // describing the same, earlier failure.
            if (outcome == RemovalOutcome::AlreadyGone || outcome == RemovalOutcome::Removed) {
                outcome = fromTree(t.outcome);
                r.error = t.error;
            }
            if (t.outcome == TreeRemover::Outcome::PermissionDenied)
                Log::write(
                    QStringLiteral("Clean file by authorization failed: %1").arg(QString::fromLocal8Bit(p.path)));
        }
        // Some paths gone beforehand and others removed now make the item Removed, not
        // AlreadyGone.
        if (outcome == RemovalOutcome::AlreadyGone && anyRemoved)
            outcome = RemovalOutcome::Removed;
        // Asked only when all paths went without a problem; after a failure that failure is the
        // more useful answer.
        if (s.isApplication && (outcome == RemovalOutcome::Removed || outcome == RemovalOutcome::AlreadyGone)) {
            const QString stays = otherEntryOf(r.item);
            if (!stays.isEmpty())
                return finish(s, RemovalOutcome::StillInstalled, stays);
        }
        finish(s, outcome, detail);
    }

    // When the removed entry of an application shadowed another of the same
    // id (a menu editor's copy of a packaged one), that one still starts the
    // application: says which, and its package.
    QString otherEntryOf(const AMAppItem &item) const
    {
        if (item.kind != AppKind::Applications || !item.bundleID.endsWith(QLatin1String(".desktop")))
            return {};
        // The folders are searched in the order of the options and the first other entry found is
        // the one named.
        for (const QString &folder : m_options.applicationFolders) {
            const QString other = folder + QLatin1Char('/') + item.bundleID;
            // The removed entry's own path is passed over, compared as encoded bytes because
            // item.path holds bytes.
            if (QFile::encodeName(other) == item.path || !QFileInfo::exists(other))
                continue;
            const QString package = UninstallTools::packageOwners({other}).value(other);
            return package.isEmpty() ? other : QStringLiteral("%1（软件包 %2）").arg(other, package);
        }
        return {};
    }

    // The one place where a slot gets its outcome, and the first outcome stands. The callback
    // receives the removal as it is now, so bytesFreed and the other counts have to be set before
    // this call.
    void finish(Slot &s, RemovalOutcome outcome, const QString &detail = {})
    {
        if (s.finished)
            return;
        s.finished = true;
        s.removal.outcome = outcome;
        if (!detail.isEmpty())
            s.removal.detail = detail;
        ++m_done;
        if (m_progress) {
            RemovalProgress p;
            p.done = m_done;
            p.total = int(m_slots.size());
            // Whole percent, rounded down: 1 of 3 slots gives 33, and 3 of 3 gives 100.
            p.percent = p.total ? m_done * 100 / p.total : 100;
            p.path = s.removal.item.displayPath();
            m_progress(p, s.removal);
        }
    }

    RemovalSummary summary() const
    {
        RemovalSummary out;
        for (const Slot &s : m_slots)
            out.items << s.removal;
        return out;
    }

    const RemovalExecutor::Options &m_options;
    const RemovalPlan &m_plan;
    const CancelToken &m_cancel;
    const Progress &m_progress;
    QList<Slot> m_slots;
    QList<Group> m_groups;
    AdminSession m_admin;
    int m_done = 0;
};

} // namespace

int RemovalSummary::failedCount() const
{
    int n = 0;
    for (const ItemRemoval &r : items)
        n += r.succeeded() ? 0 : 1;
    return n;
}

// Includes what was freed from items that failed partway.
uint64_t RemovalSummary::bytesFreed() const
{
    uint64_t sum = 0;
    for (const ItemRemoval &r : items)
        sum += r.bytesFreed;
    return sum;
}

// Compares kind and path together, so an entry of another kind at the same path stays in the
// catalogue.
QList<AMAppItem> RemovalSummary::withoutRemoved(const QList<AMAppItem> &catalogue) const
{
    QSet<QPair<int, QByteArray>> gone;
    for (const ItemRemoval &r : items)
        if (r.succeeded())
            gone.insert({int(r.item.kind), r.item.path});
    QList<AMAppItem> out;
    for (const AMAppItem &i : catalogue)
        if (!gone.contains({int(i.kind), i.path}))
            out << i;
    return out;
}

// Each item becomes a group of its own, so one that stays does not hold back the others.
RemovalPlan RemovalPlan::ofItems(const QList<AMAppItem> &items)
{
    RemovalPlan plan;
    for (const AMAppItem &item : items)
        plan.groups << RemovalGroup{item, {}};
    return plan;
}

// Expects the application first, the order in which relatedFilesToItem returns it. An empty list
// gives a group that does nothing.
RemovalGroup RemovalPlan::ofGroup(const QList<AMAppItem> &group)
{
    RemovalGroup g;
    if (!group.isEmpty()) {
        g.application = group.first();
        g.data = group.mid(1);
    }
    return g;
}

// The entry folders are set first, so each early return leaves them in place with an empty home.
HelperReach HelperReach::ofUser(uid_t uid)
{
    HelperReach reach;
    reach.entryFolders = {QByteArrayLiteral("/usr/local/share/applications"),
                          QByteArrayLiteral("/usr/share/applications")};
    struct passwd pw;
    struct passwd *found = nullptr;
    // pw.pw_dir points into this buffer, which has to live until the home is copied. A record that
    // does not fit makes the call fail, and then no home is within reach.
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

RemovalExecutor::RemovalExecutor(Options options) : m_options(std::move(options)) {}

QString RemovalExecutor::defaultHelperProgram()
{
    QString dir;
    // applicationDirPath needs an application object; without one the folder comes from the
    // running program's own link in /proc.
    if (QCoreApplication::instance())
        dir = QCoreApplication::applicationDirPath();
    else
        dir = QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).absolutePath();
    // A helper next to the running program is preferred to the installed one, so that both speak
    // the same request lines.
    const QString beside = dir + QStringLiteral("/dravoni-cli");
    if (QFileInfo(beside).isExecutable())
        return beside;
    return QStringLiteral("/usr/bin/dravoni-cli");
}

// Blocks until the plan is done. Each call makes a new Run with its own session, so an
// authorization does not carry over to the next run.
RemovalSummary RemovalExecutor::run(const RemovalPlan &plan, const CancelToken &cancel, const Progress &progress)
{
    return Run(m_options, plan, cancel, progress).go();
}

// Shared by both ends: the helper has to print exactly this line first, or AdminSession::open
// treats the start as refused.
QByteArray RemovalExecutor::readyLine()
{
    return QByteArrayLiteral("ready");
}

// Answers one request line, given without its newline. The replies are "ok", "fail" with the
// reason in hex, "done" with its counts, "outside" for a path beyond reach, and "bad" for a line
// that does not parse.
QByteArray RemovalExecutor::answerPrivilegedRequest(const QByteArray &line, const HelperReach &reach)
{
    const QList<QByteArray> f = line.split(' ');
    if (f.size() == 3 && f[0] == "package" && (f[2] == "0" || f[2] == "1")) {
        const QString name = QString::fromUtf8(f[1]);
        if (!UninstallTools::isValidPackageName(name))
            return "bad";
        const PackageFacts facts = UninstallTools::packageFacts({name}).value(name);
        // The same refusals as the user's side, which cannot be trusted to
        // have made them.
        if (facts.protectedPackage || facts.essential || !UninstallTools::installedDependants(name).isEmpty())
            return "fail " + QByteArray("refused").toHex();
        const ToolResult r = UninstallTools::removePackage(name, f[2] == "1");
        // Success is read from the package database, as on the requesting side.
        return packageGone(name) ? QByteArray("ok") : "fail " + r.standardError.toHex();
    }
    if (f.size() == 2 && f[0] == "flatpak") {
        const QString id = QString::fromUtf8(f[1]);
        if (!UninstallTools::isValidFlatpakId(id))
            return "bad";
        // The false selects the system installation; the user's own Flatpaks are removed without
        // the helper.
        const ToolResult r = UninstallTools::removeFlatpak(id, false);
        return r.succeeded() ? QByteArray("ok") : "fail " + r.standardError.toHex();
    }
    if (f.size() == 6 && f[0] == "path") {
        bool okDevice = false, okInode = false;
        RemovablePath p{
            QByteArray::fromHex(f[1]), dev_t(f[2].toULongLong(&okDevice)), ino_t(f[3].toULongLong(&okInode)), {}, {}};
        // A NUL would end the path early for the C calls, so the path checked could differ from
        // the one the request spells out.
        if (!okDevice || !okInode || p.path.isEmpty() || p.path.contains('\0'))
            return "bad";
        // Starts as true because a dash is a valid answer: that stamp simply stays unset.
        bool ok = true;
        if (f[4] != "-")
            p.birthNs = f[4].toLongLong(&ok);
        if (ok && f[5] != "-")
            p.generation = f[5].toUInt(&ok);
        if (!ok)
            return "bad";
        return removeWithinReach(p, reach);
    }
    return "bad";
}
