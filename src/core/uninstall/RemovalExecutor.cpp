#include "core/uninstall/RemovalExecutor.h"

#include "core/log/Log.h"
#include "core/uninstall/AppCatalogue.h"
#include "core/uninstall/TreeRemover.h"
#include "core/uninstall/UninstallTools.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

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

bool packageGone(const QString &name)
{
    const QHash<QString, PackageFacts> facts = UninstallTools::packageFacts({name});
    // config-files: the program is gone, its system-wide settings stay as
    // dpkg --remove leaves them.
    return !facts.contains(name) || !facts.value(name).isInstalled();
}

bool stillThere(const RemovablePath &p)
{
    struct stat st;
    return ::fstatat(AT_FDCWD, p.path.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_dev == p.device
           && st.st_ino == p.inode;
}

// One request line for the helper; paths travel as hex, so any bytes survive.
QByteArray pathRequest(const RemovablePath &p)
{
    return "path " + p.path.toHex() + ' ' + QByteArray::number(quint64(p.device)) + ' '
           + QByteArray::number(quint64(p.inode)) + '\n';
}

struct Deferred {
    int index;                     // into the run's items
    QList<RemovablePath> paths;    // what the user's rights left
    bool package = false;
    QList<int> requestNumbers;     // the helper's request lines for this item
};

} // namespace

int RemovalSummary::failedCount() const
{
    int n = 0;
    for (const ItemRemoval &r : items)
        n += r.succeeded() ? 0 : 1;
    return n;
}

uint64_t RemovalSummary::bytesFreed() const
{
    uint64_t sum = 0;
    for (const ItemRemoval &r : items)
        sum += r.bytesFreed;
    return sum;
}

RemovalExecutor::RemovalExecutor(Options options) : m_options(std::move(options)) {}

QString RemovalExecutor::defaultHelperProgram()
{
    QString dir;
    if (QCoreApplication::instance())
        dir = QCoreApplication::applicationDirPath();
    else
        dir = QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).absolutePath();
    const QString beside = dir + QStringLiteral("/dravoni-cli");
    if (QFileInfo(beside).isExecutable())
        return beside;
    return QStringLiteral("/usr/bin/dravoni-cli");
}

RemovalSummary RemovalExecutor::run(const QList<AMAppItem> &items, const CancelToken &cancel,
                                    const std::function<void(const RemovalProgress &, const ItemRemoval &)> &progress)
{
    RemovalSummary summary;
    const bool root = ::geteuid() == 0;
    int done = 0;
    const auto finish = [&](ItemRemoval &r) {
        // What was gone already was not freed by this run.
        if (r.outcome == RemovalOutcome::Removed)
            r.bytesFreed = r.item.sizeBytes.value_or(0);
        ++done;
        if (progress) {
            RemovalProgress p;
            p.done = done;
            p.total = int(items.size());
            p.percent = p.total ? done * 100 / p.total : 100;
            p.path = r.item.displayPath();
            progress(p, r);
        }
    };

    QList<Deferred> deferred;
    summary.items.reserve(items.size());
    for (int i = 0; i < items.size(); ++i) {
        ItemRemoval r;
        r.item = items[i];
        // What the item frees is measured before it goes.
        if (!r.item.sizeBytes)
            r.item.sizeBytes = AppCatalogue::measure(r.item, cancel);
        summary.items << r;
    }

    for (int i = 0; i < summary.items.size(); ++i) {
        ItemRemoval &r = summary.items[i];
        const AMAppItem &item = r.item;
        if (cancel.isCancelled()) {
            r.outcome = RemovalOutcome::Cancelled;
            finish(r);
            continue;
        }
        if (item.owner == OwnerKind::DebPackage) {
            if (!UninstallTools::isValidPackageName(item.packageName)) {
                r.outcome = RemovalOutcome::Failed;
                finish(r);
            } else if (root) {
                const ToolResult run = UninstallTools::removePackage(item.packageName);
                r.outcome = packageGone(item.packageName) ? RemovalOutcome::Removed : RemovalOutcome::PackageManagerFailed;
                if (!r.succeeded())
                    r.detail = QString::fromUtf8(run.standardError).trimmed();
                finish(r);
            } else {
                deferred << Deferred{i, {}, true, {}};
            }
            continue;
        }
        if (item.owner == OwnerKind::Flatpak) {
            const QString deployed = item.flatpakInstallation + QStringLiteral("/app/") + item.packageName
                                     + QStringLiteral("/current");
            if (item.flatpakInstallation.isEmpty()) {
                r.outcome = RemovalOutcome::Failed;
            } else {
                // flatpak asks polkit itself for a system installation.
                const ToolResult run = UninstallTools::removeFlatpak(item.packageName, item.flatpakUserInstallation);
                r.outcome = QFileInfo::exists(deployed) ? RemovalOutcome::PackageManagerFailed : RemovalOutcome::Removed;
                if (!r.succeeded())
                    r.detail = QString::fromUtf8(run.standardError).trimmed();
            }
            finish(r);
            continue;
        }
        if (item.removalPaths.isEmpty()) {
            r.outcome = RemovalOutcome::AlreadyGone;
            finish(r);
            continue;
        }
        Deferred later{i, {}, false, {}};
        r.outcome = RemovalOutcome::Removed;
        bool allGone = true;
        for (const RemovablePath &p : item.removalPaths) {
            const TreeRemover::Result t = TreeRemover::removeTree(p, cancel);
            if (t.removed()) {
                if (t.outcome == TreeRemover::Outcome::Removed)
                    allGone = false;
                continue;
            }
            if (t.outcome == TreeRemover::Outcome::PermissionDenied && !root && !m_options.privilegedHelper.isEmpty()) {
                later.paths << p;
            } else if (r.outcome == RemovalOutcome::Removed) {
                r.outcome = fromTree(t.outcome);
                r.error = t.error;
            }
        }
        if (r.succeeded() && allGone)
            r.outcome = RemovalOutcome::AlreadyGone;
        if (!later.paths.isEmpty() && r.succeeded()) {
            deferred << later;
            continue;
        }
        if (!later.paths.isEmpty()) // it failed for another reason too: no prompt for it
            r.outcome = r.outcome == RemovalOutcome::Removed ? RemovalOutcome::PermissionDenied : r.outcome;
        finish(r);
    }

    if (deferred.isEmpty())
        return summary;

    // One administrator run for everything the user's rights left.
    QByteArray requests;
    int number = 0;
    for (Deferred &d : deferred) {
        if (d.package) {
            requests += "package " + summary.items[d.index].item.packageName.toUtf8() + '\n';
            d.requestNumbers << number++;
        } else {
            for (const RemovablePath &p : std::as_const(d.paths)) {
                requests += pathRequest(p);
                d.requestNumbers << number++;
            }
        }
    }
    QHash<int, int> answers; // request number -> errno (0: ok)
    bool authorized = false;
    if (!cancel.isCancelled() && !m_options.privilegedHelper.isEmpty()) {
        const ToolResult run = UninstallTools::runAsAdministrator(
            m_options.privilegedHelper, {QStringLiteral("uninstall-helper")}, requests);
        // pkexec answers 126 when the prompt was dismissed and 127 when no
        // authorization could be had; the helper itself only answers 0.
        authorized = run.started && run.exitCode == 0;
        if (!authorized)
            Log::write(QStringLiteral("Alloc authorization failed!!!"));
        for (const QByteArray &line : run.standardOutput.split('\n')) {
            const QList<QByteArray> f = line.split(' ');
            if (f.size() >= 2 && f[0] == "ok")
                answers.insert(f[1].toInt(), 0);
            else if (f.size() >= 3 && f[0] == "fail")
                answers.insert(f[1].toInt(), f[2].toInt());
        }
    }
    for (const Deferred &d : std::as_const(deferred)) {
        ItemRemoval &r = summary.items[d.index];
        if (cancel.isCancelled() && !authorized) {
            r.outcome = RemovalOutcome::Cancelled;
        } else if (!authorized) {
            r.outcome = RemovalOutcome::AuthorizationFailed;
        } else if (d.package) {
            const bool gone = packageGone(r.item.packageName);
            r.outcome = gone ? RemovalOutcome::Removed : RemovalOutcome::PackageManagerFailed;
        } else {
            r.outcome = RemovalOutcome::Removed;
            for (int k = 0; k < d.paths.size(); ++k) {
                const int answer = answers.value(d.requestNumbers[k], -1);
                if (answer == 0 && !stillThere(d.paths[k]))
                    continue;
                r.outcome = RemovalOutcome::PermissionDenied;
                r.error = answer > 0 ? answer : 0;
                Log::write(QStringLiteral("Clean file by authorization failed: %1")
                               .arg(QString::fromLocal8Bit(d.paths[k].path)));
            }
        }
        finish(r);
    }
    return summary;
}

QByteArray RemovalExecutor::runPrivilegedRequests(const QByteArray &requests)
{
    QByteArray out;
    int number = 0;
    for (const QByteArray &line : requests.split('\n')) {
        if (line.isEmpty())
            continue;
        const QList<QByteArray> f = line.split(' ');
        int error = EINVAL;
        if (f.size() == 2 && f[0] == "package") {
            const QString name = QString::fromUtf8(f[1]);
            if (UninstallTools::isValidPackageName(name)) {
                UninstallTools::removePackage(name);
                error = packageGone(name) ? 0 : EBUSY;
            }
        } else if (f.size() == 4 && f[0] == "path") {
            RemovablePath p{QByteArray::fromHex(f[1]), dev_t(f[2].toULongLong()), ino_t(f[3].toULongLong())};
            const TreeRemover::Result t = TreeRemover::removeTree(p);
            error = t.removed() ? 0 : (t.error ? t.error : EPERM);
        }
        out += (error == 0 ? "ok " + QByteArray::number(number) : "fail " + QByteArray::number(number) + ' '
                                                                      + QByteArray::number(error))
               + '\n';
        ++number;
    }
    return out;
}
