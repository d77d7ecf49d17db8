/*
 * Carries out a confirmed removal plan in fixed passes and reports what became of it. The plan is
 * first flattened into a list of slots, one per path, and groups refer to those slots by index.
 * Packages that must stay are then refused, the administrator's helper is started if anything left
 * needs it, and the groups are worked off in order. The order matters: refusals shrink what the
 * administrator is asked for, and a group's data waits for the verdict on its application. Package
 * and Flatpak removals are judged by looking at the system again, not by what the tool answered.
 * Slots, groups and the one helper session are shared by these passes and live for a single run.
 */
#include "core/uninstall/RemovalExecutor.h"

#include "core/log/Log.h"
#include "core/uninstall/Footprint.h"
#include "core/uninstall/PrivilegedHelper.h"
#include "core/uninstall/TreeRemover.h"
#include "core/uninstall/UninstallTools.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using Progress = std::function<void(const RemovalProgress &, const ItemRemoval &)>;

constexpr int kPromptWaitMs = 10 * 60 * 1000;  // the user types a password
constexpr int kRequestWaitMs = 30 * 60 * 1000; // dpkg runs maintainer scripts

// There is no default label, so a compiler that checks enum switches can point out a new
// TreeRemover outcome that has no case here. Failed leaves the switch and shares the final return.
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

// The text doubles as a marker: removeFiles compares an item's detail with it to tell a request
// the helper turned down from a helper that could not be used.
QString helperRefusal()
{
    return QStringLiteral("管理员步骤只删除用户主文件夹内的文件、系统应用程序文件夹中的菜单项和 /opt "
                          "中手动安装的程序，且不删除属于软件包的文件");
}

// Asked before a removal to spot a package that has already gone, and again afterwards to decide
// whether the removal worked.
bool packageGone(const QString &name)
{
    return !UninstallTools::packageFacts({name}).value(name).programPresent();
}

// For an installation at /var/lib/flatpak and the id org.example.App this gives
// /var/lib/flatpak/app/org.example.App/current. removeFlatpak takes the existence of that path as
// the sign that the Flatpak is deployed.
QString flatpakDeployment(const AMAppItem &item)
{
    return item.flatpakInstallation + QStringLiteral("/app/") + item.packageName + QStringLiteral("/current");
}

// The administrator's helper for one run: started once through pkexec
// (which shows the desktop's prompt), handed the run's plan, then asked for
// one request of it at a time until the run ends.
class AdminSession
{
public:
    ~AdminSession() { stop(); }

    bool isOpen() const { return m_open; }
    bool wasTried() const { return m_tried; }
    const QString &refusal() const { return m_refusal; }

    // The exchange is line by line: the helper sends its ready line, receives "plan", the requests
    // and "end", and replies "planned". Only after that reply is the session open. The first call
    // settles the result for the whole run, and the plan passed to later calls is ignored.
    bool open(const QString &helper, const QList<QByteArray> &plan)
    {
        if (m_tried)
            return m_open;
        // Set before anything can fail, so a dismissed prompt or a missing helper is not tried
        // again and the user is not asked twice.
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
        // The ready line can come only after the user has answered the prompt, hence the long wait
        // here.
        const std::optional<QByteArray> first = readLine(kPromptWaitMs);
        m_open = first && *first == PrivilegedHelper::readyLine();
        if (m_open) {
            // Two requests a and b are sent as "plan", "a", "b", "end", each on its own line. A
            // request must therefore not contain a line break itself.
            QByteArray lines = "plan\n";
            for (const QByteArray &request : plan)
                lines += request + '\n';
            m_process.write(lines + "end\n");
            // QProcess buffers what is written. Waiting here pushes it out without relying on an
            // event loop in the calling thread.
            m_process.waitForBytesWritten(30000);
            const std::optional<QByteArray> planned = readLine(kRequestWaitMs);
            m_open = planned && *planned == "planned";
        }
        if (!m_open) {
            // Closing the helper's input lets it see the end of its requests and exit. Its exit
            // code and its complete error text are available only once it has finished.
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
        m_process.write(request + '\n');
        m_process.waitForBytesWritten(30000);
        std::optional<QByteArray> answer = readLine(kRequestWaitMs);
        // A timeout ends the session as well as a helper that exited. Otherwise a late answer
        // could be read as the reply to the next request. Since open() does not start a second
        // helper, later requests of the run get no answer either.
        if (!answer)
            m_open = false;
        return answer;
    }

    // Ends the helper by closing its input and kills it if it has not exited after 30 seconds. It
    // returns at once when no process is running, so the destructor can call it again after go()
    // has.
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
    // Waits until a whole line is buffered, because the output may arrive in pieces. The limit
    // applies to each wait for new output, not to the line as a whole. A last line without a line
    // break is not returned.
    std::optional<QByteArray> readLine(int waitMs)
    {
        while (!m_process.canReadLine()) {
            if (m_process.state() == QProcess::NotRunning || !m_process.waitForReadyRead(waitMs)) {
                // A complete line may have arrived just as the process ended or the wait failed,
                // so the buffer is checked once more before giving up.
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
    bool m_tried = false;
    // True from the "planned" reply until a request goes unanswered.
    bool m_open = false;
    QString m_refusal;
};

// Whether the application is still installed after its removal: its
// program, its script, a program its command line ran, still a file where
// the entry finds it.
QList<QByteArray> stillInstalledAt(const AMAppItem &item)
{
    QList<QByteArray> out;
    for (const QByteArray &path : item.launchChecks) {
        struct stat st;
        // stat follows symbolic links, so a link to an existing program counts and a dangling link
        // does not. A path listed twice is reported once.
        if (::stat(path.constData(), &st) == 0 && S_ISREG(st.st_mode) && !out.contains(path))
            out << path;
    }
    return out;
}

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

    // lay() must come first because the other passes work on its slots. Refusing packages comes
    // before the administrator check, so a run whose packages are all refused raises no prompt on
    // their account.
    RemovalSummary go()
    {
        lay();
        refuseUnremovablePackages();
        // When consent is not given, the whole run stops here, including items the user's own
        // rights could have removed. Slots refused earlier keep their more precise outcome.
        if (needsAdministrator() && !m_admin.open(m_options.privilegedHelper, adminPlan())) {
            // Nothing has changed yet, and nothing does.
            for (Slot &s : m_slots)
                if (!s.finished)
                    finish(s, RemovalOutcome::AuthorizationFailed, m_admin.refusal());
            return summary();
        }
        for (int g = 0; g < m_groups.size(); ++g)
            removeGroup(m_groups[g]);
        m_admin.stop();
        return summary();
    }

private:
    // Until finish() sets the flag, the outcome holds its default, Failed. Later passes skip
    // finished slots.
    struct Slot {
        ItemRemoval removal;
        bool isApplication = false;
        bool finished = false;
    };
    // The numbers are indexes into m_slots. Pointers would become invalid when that list grows
    // while lay() fills it. An application of -1 means that none was chosen, or that an earlier
    // slot already has its path.
    struct Group {
        int application = -1;
        QList<int> itself; // its entries and program files: they go with the application
        QList<int> data;   // its icons and data: they go once it is gone
        ApplicationResult result;
    };

    // The application, then what makes it up, then a look whether it is
    // gone, then what it leaves.
    void removeGroup(Group &group)
    {
        if (group.application >= 0 && !m_slots[group.application].finished)
            removeApplication(m_slots[group.application]);
        // AlreadyGone counts as success, so the entries and program files of an application that
        // had vanished before are still cleaned up. After a refusal, a failure or a cancellation
        // they are kept.
        const bool applicationFailed = group.application >= 0 && !m_slots[group.application].removal.succeeded();
        for (int index : std::as_const(group.itself)) {
            Slot &s = m_slots[index];
            if (s.finished)
                continue;
            if (applicationFailed)
                finish(s, RemovalOutcome::KeptWithApplication);
            else
                removeFiles(s);
        }
        // Gone means gone: an application counts as removed only when
        // nothing of it starts any more.
        if (group.result.chosen && !applicationFailed) {
            group.result.stillInstalled = stillInstalledAt(group.result.application);
            Slot &app = m_slots[group.application];
            // The outcome is changed after finish() has already reported the slot. The progress
            // callback therefore saw the earlier outcome, and StillInstalled appears in the
            // summary.
            if (!group.result.stillInstalled.isEmpty()) {
                QStringList where;
                for (const QByteArray &p : std::as_const(group.result.stillInstalled))
                    where << QString::fromLocal8Bit(p);
                app.removal.outcome = RemovalOutcome::StillInstalled;
                app.removal.detail = where.join(QStringLiteral("、"));
            } else if (app.removal.succeeded()) {
                const QString stays = otherEntryOf(app.removal.item);
                if (!stays.isEmpty()) {
                    group.result.stillInstalled << QFile::encodeName(stays);
                    app.removal.outcome = RemovalOutcome::StillInstalled;
                    app.removal.detail = stays;
                }
            }
        }
        // Worked out anew because the check above may have turned Removed into StillInstalled. A
        // group without a chosen application never counts as staying, so its data goes.
        const bool stays = group.application >= 0 && !m_slots[group.application].removal.succeeded();
        for (int index : std::as_const(group.data)) {
            Slot &s = m_slots[index];
            if (s.finished)
                continue;
            // Data the user ticked knowing that the program stays goes; the
            // rest stays with an application that did not go.
            if (stays && !s.removal.item.untickedAtFirst)
                finish(s, RemovalOutcome::KeptWithApplication);
            else
                removeFiles(s);
        }
    }

    // One slot per distinct path of the run, in the order they go: each
    // application before its data.
    void lay()
    {
        QSet<QByteArray> seen;
        // Returns the index of the new slot, or -1 when the path already has one. Items with an
        // empty path cannot be compared and get a slot each.
        const auto add = [&](const AMAppItem &item, bool isApplication) {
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
            group.result.application = g.application ? *g.application : g.listed;
            // With no path of its own, the application takes the one that its first related file
            // names, so that the result can still be matched to an application.
            if (group.result.application.path.isEmpty() && !g.data.isEmpty())
                group.result.application.path = g.data.first().applicationPath;
            group.result.kept = g.kept;
            if (g.application)
                group.application = add(*g.application, true);
            // A path that an earlier group of the run takes is that group's.
            group.result.chosen = group.application >= 0;
            for (const AMAppItem &item : g.data) {
                const int i = add(item, false);
                // If two groups share a data file, it is removed on the first group's turn and
                // under the first group's conditions.
                if (i < 0)
                    continue;
                const bool itself = item.role == ElementRole::Entry || item.role == ElementRole::Program;
                (itself ? group.itself : group.data) << i;
            }
            m_groups << group;
        }
    }

    // Settles refusals while nothing has been changed or asked for. A slot finished here is left
    // out of needsAdministrator() and adminPlan().
    void refuseUnremovablePackages()
    {
        for (Group &g : m_groups) {
            if (g.application < 0)
                continue;
            Slot &s = m_slots[g.application];
            const AMAppItem &item = s.removal.item;
            if (item.owner != OwnerKind::DebPackage)
                continue;
            // An invalid name is stopped here, before it is passed to the package tools or put
            // into a request.
            if (!UninstallTools::isValidPackageName(item.packageName)) {
                finish(s, RemovalOutcome::Failed);
                continue;
            }
            const PackageFacts facts = UninstallTools::packageFacts({item.packageName}).value(item.packageName);
            if (!facts.programPresent())
                continue; // already gone: measured as such when its turn comes
            // An essential package is reported with the same outcome as a protected one. This
            // check comes before the one for dependants, so a package to which both apply is
            // reported as protected.
            if (facts.protectedPackage || facts.essential) {
                finish(s, RemovalOutcome::ProtectedPackage);
                continue;
            }
            const QStringList dependants = UninstallTools::installedDependants(item.packageName);
            if (!dependants.isEmpty())
                finish(s, RemovalOutcome::NeededByPackages, dependants.join(QStringLiteral(", ")));
        }
        // The rest of a refused group is finished as well, so its files are neither planned for
        // the administrator nor touched later.
        for (Group &g : m_groups)
            if (g.application >= 0 && m_slots[g.application].finished)
                for (int index : g.itself + g.data)
                    finish(m_slots[index], RemovalOutcome::KeptWithApplication);
    }

    bool isManaged(const Slot &s) const
    {
        return s.isApplication
               && (s.removal.item.owner == OwnerKind::DebPackage || s.removal.item.owner == OwnerKind::Flatpak);
    }

    // Decides whether to prompt before the first change. It is a forecast: a path that turns out
    // to be denied during the run still leads removeFiles() to open the session.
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
            // Packages and system Flatpaks have returned above, so this skips Flatpaks of the
            // user's own installation, whose files are removed by Flatpak and not path by path.
            if (isManaged(s))
                continue;
            for (const RemovablePath &p : item.removalPaths)
                if (TreeRemover::needsMoreRights(p))
                    return true;
        }
        return false;
    }

    // What the administrator is asked for: every package and system Flatpak
    // of the run and every path it confirmed, each once; the helper does
    // nothing else.
    QList<QByteArray> adminPlan() const
    {
        // Built from the unfinished slots. When removeFiles() opens the session in mid-run, the
        // plan covers what is left, including the current item, which is not finished yet. Later
        // requests are made by the same PrivilegedHelper functions from the same values, so they
        // match their planned lines.
        QList<QByteArray> plan;
        for (const Slot &s : m_slots) {
            if (s.finished)
                continue;
            const AMAppItem &item = s.removal.item;
            if (s.isApplication && item.owner == OwnerKind::DebPackage)
                plan << PrivilegedHelper::packageRequest(item.packageName, m_plan.purgeConfiguration);
            else if (s.isApplication && item.owner == OwnerKind::Flatpak)
                plan << PrivilegedHelper::flatpakRequest(item.packageName);
            else
                for (const RemovablePath &p : item.removalPaths)
                    plan << PrivilegedHelper::pathRequest(p);
        }
        QList<QByteArray> once;
        for (const QByteArray &request : std::as_const(plan))
            if (!once.contains(request))
                once << request;
        return once;
    }

    // Cancellation is checked before a package or Flatpak removal begins. The removal command
    // itself is not handed the token, so once started it runs to its end.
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
        if (packageGone(name))
            return finish(s, RemovalOutcome::AlreadyGone);
        // Has to be taken while the package is still installed, because freedNow() is asked
        // afterwards what the removal gave back.
        const Footprint footprint = Footprint::ofPackage(name, true);
        QString reason;
        if (::geteuid() == 0) {
            reason = QString::fromUtf8(UninstallTools::removePackage(name, m_plan.purgeConfiguration).standardError);
        } else {
            const std::optional<QByteArray> answer = m_admin.ask(
                PrivilegedHelper::packageRequest(name, m_plan.purgeConfiguration));
            if (!answer)
                return finish(s, RemovalOutcome::AuthorizationFailed, m_admin.refusal());
            // A failure answer is "fail " followed by the error text in hex, so text with line
            // breaks still fits on one line. For "fail 6c6f636b", mid(5) skips the five leading
            // characters and the rest reads "lock".
            if (answer->startsWith("fail "))
                reason = QString::fromUtf8(QByteArray::fromHex(answer->mid(5)));
        }
        // The package's state decides. A command that reported an error but did remove the package
        // counts as Removed, and the reason is then dropped.
        if (!packageGone(name))
            return finish(s, RemovalOutcome::PackageManagerFailed, reason.trimmed());
        s.removal.bytesFreed = footprint.freedNow();
        finish(s, RemovalOutcome::Removed);
    }

    void removeFlatpak(Slot &s)
    {
        const AMAppItem &item = s.removal.item;
        // Both values go into the paths below. An empty installation would turn the deployment
        // path into one that starts at /app.
        if (item.flatpakInstallation.isEmpty() || !UninstallTools::isValidFlatpakId(item.packageName))
            return finish(s, RemovalOutcome::Failed);
        const QString deployed = flatpakDeployment(item);
        if (!QFileInfo::exists(deployed))
            return finish(s, RemovalOutcome::AlreadyGone);
        // Measured again afterwards: what the removal and the pruning of the
        // repository gave back.
        const Footprint footprint = Footprint::ofFlatpak(
            QFile::encodeName(item.flatpakInstallation + QStringLiteral("/app/") + item.packageName),
            QFile::encodeName(item.flatpakInstallation + QStringLiteral("/repo/objects")), m_cancel);
        QString reason;
        // The user's own installation needs no further rights, so it is handled directly even when
        // a helper session is open.
        if (item.flatpakUserInstallation || ::geteuid() == 0) {
            reason = QString::fromUtf8(
                UninstallTools::removeFlatpak(item.packageName, item.flatpakUserInstallation).standardError);
        } else {
            const std::optional<QByteArray> answer = m_admin.ask(PrivilegedHelper::flatpakRequest(item.packageName));
            if (!answer)
                return finish(s, RemovalOutcome::AuthorizationFailed, m_admin.refusal());
            if (answer->startsWith("fail "))
                reason = QString::fromUtf8(QByteArray::fromHex(answer->mid(5)));
        }
        if (QFileInfo::exists(deployed))
            return finish(s, RemovalOutcome::PackageManagerFailed, reason.trimmed());
        s.removal.bytesFreed = footprint.freedNow();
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
        // AlreadyGone stands for "no problem so far" during the loop. It is also the result for an
        // item with no removal paths.
        RemovalOutcome outcome = RemovalOutcome::AlreadyGone;
        QString detail;
        for (const RemovablePath &p : r.item.removalPaths) {
            TreeRemover::Result t = TreeRemover::removeTree(p, m_cancel);
            // The helper is asked only for what the user's rights were denied. Root has no higher
            // step to turn to.
            if (t.outcome == TreeRemover::Outcome::PermissionDenied && ::geteuid() != 0) {
                const TreeRemover::Result own = t;
                std::optional<TreeRemover::Result> admin;
                // Returns the running session if there is one. Otherwise this may raise the run's
                // only prompt, now that earlier items have already been removed.
                if (m_admin.open(m_options.privilegedHelper, adminPlan())) {
                    if (const std::optional<QByteArray> answer = m_admin.ask(PrivilegedHelper::pathRequest(p))) {
                        admin = PrivilegedHelper::parseTreeAnswer(*answer);
                        if (*answer == PrivilegedHelper::outsideAnswer() || *answer == "bad")
                            detail = helperRefusal();
                    }
                } else {
                    detail = m_admin.refusal();
                }
                // The helper's result replaces the first attempt's, but the amounts are added: 3
                // entries removed by the user and 2 by the helper make 5.
                if (admin) {
                    t = *admin;
                    // What the user's rights had taken already was gone
                    // before the helper looked.
                    t.bytesFreed += own.bytesFreed;
                    t.entriesRemoved += own.entriesRemoved;
                    if (t.outcome == TreeRemover::Outcome::AlreadyGone && own.entriesRemoved > 0)
                        t.outcome = TreeRemover::Outcome::Removed;
                } else if (!m_admin.isOpen() && detail != helperRefusal()) {
                    t.outcome = TreeRemover::Outcome::PermissionDenied;
                    // AuthorizationFailed promises that nothing changed, so it is not used when
                    // the user's rights had already removed part of this tree. That case stays
                    // PermissionDenied.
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
            // A problem counts as at least one remaining entry. If no remaining entries were
            // named, the path itself is listed below in their place.
            r.stayedCount += t.stayedCount ? t.stayedCount : 1;
            if (t.stayed.isEmpty())
                r.stayed << p.path;
            // Only the first problem sets the outcome and error. If one path is ReadOnly and a
            // later one fails, the item is ReadOnly, while both add to the remaining entries.
            if (outcome == RemovalOutcome::AlreadyGone || outcome == RemovalOutcome::Removed) {
                outcome = fromTree(t.outcome);
                r.error = t.error;
            }
            if (t.outcome == TreeRemover::Outcome::PermissionDenied)
                Log::write(
                    QStringLiteral("Clean file by authorization failed: %1").arg(QString::fromLocal8Bit(p.path)));
        }
        // Removed is decided after the loop because one problem outweighs any success. One path
        // removed and one already gone gives Removed; one removed and one read-only gives
        // ReadOnly, with the freed bytes still counted.
        if (outcome == RemovalOutcome::AlreadyGone && anyRemoved)
            outcome = RemovalOutcome::Removed;
        finish(s, outcome, detail);
    }

    // When the removed entry of an application shadowed another of the same
    // id (a menu editor's copy of a packaged one), that one still starts the
    // application: says which, and its package.
    QString otherEntryOf(const AMAppItem &item) const
    {
        // Only desktop entries can shadow each other in this way, since bundleID is used as a file
        // name in each folder. The first folder with another such file wins, so the order of
        // applicationFolders matters. An empty folder list finds nothing.
        if (item.kind != AppKind::Applications || !item.bundleID.endsWith(QLatin1String(".desktop")))
            return {};
        for (const QString &folder : m_options.applicationFolders) {
            const QString other = folder + QLatin1Char('/') + item.bundleID;
            if (QFile::encodeName(other) == item.path || !QFileInfo::exists(other))
                continue;
            const QString package = UninstallTools::packageOwners({other}).value(other);
            return package.isEmpty() ? other : QStringLiteral("%1（软件包 %2）").arg(other, package);
        }
        return {};
    }

    // The first outcome stands and later calls for the same slot do nothing, so callers may finish
    // a whole group without checking it. An empty detail leaves an existing one in place.
    void finish(Slot &s, RemovalOutcome outcome, const QString &detail = {})
    {
        if (s.finished)
            return;
        s.finished = true;
        s.removal.outcome = outcome;
        if (!detail.isEmpty())
            s.removal.detail = detail;
        // Counted after the guard, so a slot adds one at most and done cannot exceed total. With
        // three slots the reported percentages are 33, 66 and 100.
        ++m_done;
        if (m_progress) {
            RemovalProgress p;
            p.done = m_done;
            p.total = int(m_slots.size());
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
        for (const Group &g : m_groups)
            out.applications << g.result;
        return out;
    }

    // These four are references, so a Run must not outlive the arguments it was built from. run()
    // keeps to this by using a temporary.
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

// Counts every outcome except Removed and AlreadyGone, so items that were kept, refused or
// cancelled are included.
int RemovalSummary::failedCount() const
{
    int n = 0;
    for (const ItemRemoval &r : items)
        n += r.succeeded() ? 0 : 1;
    return n;
}

bool RemovalSummary::allGone() const
{
    for (const ApplicationResult &a : applications)
        if (a.chosen && !a.gone())
            return false;
    return true;
}

// Failed items are included on purpose of the sum: one that went only in part has still freed
// space.
uint64_t RemovalSummary::bytesFreed() const
{
    uint64_t sum = 0;
    for (const ItemRemoval &r : items)
        sum += r.bytesFreed;
    return sum;
}

QList<AMAppItem> RemovalSummary::withoutRemoved(const QList<AMAppItem> &catalogue) const
{
    // An entry that went while its program stays is gone from the list too:
    // the result said where the program is, and there is nothing left to
    // uninstall under that name.
    QSet<QPair<int, QByteArray>> gone;
    // Kind and path together form the key, so a catalogue item with the same path but another kind
    // stays listed.
    for (const ItemRemoval &r : items)
        if (r.succeeded() || r.outcome == RemovalOutcome::StillInstalled)
            gone.insert({int(r.item.kind), r.item.path});
    QList<AMAppItem> out;
    for (const AMAppItem &i : catalogue)
        if (!gone.contains({int(i.kind), i.path}))
            out << i;
    return out;
}

RemovalPlan RemovalPlan::ofItems(const QList<AMAppItem> &items)
{
    RemovalPlan plan;
    // The values are matched by position to application, data, kept and listed, so reordering the
    // fields of RemovalGroup would break this line.
    for (const AMAppItem &item : items)
        plan.groups << RemovalGroup{item, {}, {}, item};
    return plan;
}

RemovalGroup RemovalPlan::ofGroup(const QList<AMAppItem> &group)
{
    // An empty list gives a group without an application or data, for which a run creates no
    // slots.
    RemovalGroup g;
    if (!group.isEmpty()) {
        g.listed = group.first();
        g.application = group.first();
        g.data = group.mid(1);
    }
    return g;
}

RemovalExecutor::RemovalExecutor(Options options) : m_options(std::move(options)) {}

QString RemovalExecutor::defaultHelperProgram()
{
    QString dir;
    // applicationDirPath() needs an application object. Without one, the directory is taken from
    // the link to the running executable.
    if (QCoreApplication::instance())
        dir = QCoreApplication::applicationDirPath();
    else
        dir = QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).absolutePath();
    const QString beside = dir + QStringLiteral("/dravoni-cli");
    // A helper beside the program is preferred if it can be executed. The fallback below is
    // returned without a check that it exists.
    if (QFileInfo(beside).isExecutable())
        return beside;
    return QStringLiteral("/usr/bin/dravoni-cli");
}

// Each call builds a new Run with its own helper session, so consent given for one run does not
// carry over to the next.
RemovalSummary RemovalExecutor::run(const RemovalPlan &plan, const CancelToken &cancel, const Progress &progress)
{
    return Run(m_options, plan, cancel, progress).go();
}
