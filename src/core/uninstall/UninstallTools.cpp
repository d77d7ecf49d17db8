#include "core/uninstall/UninstallTools.h"

#include "core/log/Log.h"

#include <QMutex>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QThread>

namespace {

// Guards g_pkexec, since a QString must not be read while another thread assigns it.
QMutex g_mutex;
QString g_pkexec = QStringLiteral("/usr/bin/pkexec");

// dpkg-query -S reads its arguments as patterns.
QString literalPattern(const QString &path)
{
    QString out;
    for (const QChar c : path) {
        // A closing bracket needs no escape, because without an open one it stands for itself:
        // /opt/a[1] becomes /opt/a\[1].
        if (c == QLatin1Char('*') || c == QLatin1Char('?') || c == QLatin1Char('[') || c == QLatin1Char('\\'))
            out += QLatin1Char('\\');
        out += c;
    }
    return out;
}

QString withoutArch(const QString &package)
{
    // dpkg may add an architecture, as in libc6:amd64; the maps here use the bare name, libc6.
    const qsizetype colon = package.indexOf(QLatin1Char(':'));
    return colon < 0 ? package : package.left(colon);
}

} // namespace

ToolResult UninstallTools::run(const QString &program, const QStringList &args, int timeoutMs, const QByteArray &input)
{
    ToolResult r;
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The answers are parsed: keep them in one language.
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    env.insert(QStringLiteral("DEBIAN_FRONTEND"), QStringLiteral("noninteractive"));
    p.setProcessEnvironment(env);
    p.start(program, args);
    if (!p.waitForStarted(30000)) {
        Log::write(QStringLiteral("Uninstall tool did not start: %1").arg(program));
        return r;
    }
    r.started = true;
    if (!input.isEmpty())
        p.write(input);
    // End of file lets a tool that reads its standard input finish, and one that was given no
    // input does not sit waiting for it.
    p.closeWriteChannel();
    if (!p.waitForFinished(timeoutMs)) {
        // The second wait collects the killed process. The caller then gets standard error only,
        // and exitCode keeps its default.
        p.kill();
        p.waitForFinished();
        r.timedOut = true;
        r.standardError = p.readAllStandardError();
        return r;
    }
    r.standardOutput = p.readAllStandardOutput();
    r.standardError = p.readAllStandardError();
    r.crashed = p.exitStatus() != QProcess::NormalExit;
    r.exitCode = r.crashed ? -1 : p.exitCode();
    return r;
}

QHash<QString, QString> UninstallTools::packageOwners(const QStringList &paths)
{
    QHash<QString, QString> owners;
    if (paths.isEmpty())
        return owners;
    QStringList args{QStringLiteral("-S")};
    for (const QString &p : paths)
        args << literalPattern(p);
    // Exit status 1 only says that some paths have no owner.
    const ToolResult r = run(QStringLiteral("dpkg-query"), args, 120000);
    for (const QByteArray &line : r.standardOutput.split('\n')) {
        const QString l = QString::fromUtf8(line);
        if (l.startsWith(QLatin1String("diversion ")))
            continue;
        // The blank and the slash keep an architecture's colon from matching: in "libc6:amd64,
        // libc6:i386: /usr/share/x" the last colon separates, the path starts two characters after
        // it, and the package comes out as libc6.
        const qsizetype sep = l.indexOf(QLatin1String(": /"));
        if (sep <= 0)
            continue;
        const QString path = l.mid(sep + 2);
        // "a, b: /path" names two packages that share a file; the first decides.
        const QString package = withoutArch(l.left(sep).section(QLatin1Char(','), 0, 0).trimmed());
        if (isValidPackageName(package) && !owners.contains(path))
            owners.insert(path, package);
    }
    return owners;
}

QHash<QString, PackageFacts> UninstallTools::packageFacts(const QStringList &names)
{
    QHash<QString, PackageFacts> facts;
    QStringList args{QStringLiteral("-W"),
                     QStringLiteral("-f=${Package}\\t${Version}\\t${Essential}\\t${Priority}\\t${Installed-Size}\\t"
                                    "${db:Status-Status}\\t${Protected}\\t${db:Status-Want}\\n")};
    for (const QString &n : names)
        if (isValidPackageName(n))
            args << n;
    if (args.size() == 2)
        return facts;
    const ToolResult r = run(QStringLiteral("dpkg-query"), args, 120000);
    for (const QByteArray &line : r.standardOutput.split('\n')) {
        const QStringList f = QString::fromUtf8(line).split(QLatin1Char('\t'));
        if (f.size() < 8 || f[0].isEmpty())
            continue;
        PackageFacts p;
        p.name = f[0];
        p.version = f[1];
        p.essential = f[2] == QLatin1String("yes") || f[3] == QLatin1String("required");
        p.status = f[5];
        p.protectedPackage = f[6] == QLatin1String("yes");
        p.selection = f[7];
        facts.insert(withoutArch(p.name), p);
    }
    return facts;
}

bool UninstallTools::anyPackageOwns(const QString &path)
{
    // Exit status 0 only when some package names the path or, the pattern
    // being a glob, anything below it.
    const ToolResult r = run(QStringLiteral("dpkg-query"),
                             {QStringLiteral("-S"), literalPattern(path), literalPattern(path) + QStringLiteral("/*")},
                             120000);
    return !r.started || r.timedOut || r.standardOutput.contains(": /");
}

bool UninstallTools::isValidPackageName(const QString &name)
{
    // The first character cannot be a dash, so a name is not taken for an option. A colon is
    // refused too, so an architecture suffix has to be cut off first.
    static const QRegularExpression re(QStringLiteral("^[a-z0-9][a-z0-9+.-]+$"));
    return re.match(name).hasMatch();
}

bool UninstallTools::isValidFlatpakId(const QString &id)
{
    // At least three dotted parts are needed: org.gnome.Maps passes, org.gnome does not.
    static const QRegularExpression re(QStringLiteral("^[A-Za-z_][A-Za-z0-9_-]*(\\.[A-Za-z_][A-Za-z0-9_-]*){2,}$"));
    return id.size() <= 255 && re.match(id).hasMatch();
}

QStringList UninstallTools::installedDependants(const QString &name)
{
    if (!isValidPackageName(name))
        return {};
    const ToolResult r = run(
        QStringLiteral("dpkg-query"),
        {QStringLiteral("-W"), QStringLiteral("-f=${Package}\\t${db:Status-Status}\\t${Provides}\\t"
                                              "${Depends}\\t${Pre-Depends}\\n")},
        120000);
    struct Installed {
        QString package;
        QString depends;
    };
    QList<Installed> installed;
    // Who answers each name: the package itself and what it provides.
    QHash<QString, QSet<QString>> answers;
    const auto bareName = [](QString part) {
        part = part.trimmed();
        // Cuts at a blank, a version or an architecture: "libc6 (>= 2.34)" gives libc6 and
        // "python3:any" gives python3.
        const qsizetype cut = part.indexOf(QRegularExpression(QStringLiteral("[\\s(:\\[]")));
        return cut < 0 ? part : part.left(cut);
    };
    for (const QByteArray &line : r.standardOutput.split('\n')) {
        const QStringList f = QString::fromUtf8(line).split(QLatin1Char('\t'));
        if (f.size() < 5 || f[1] != QLatin1String("installed"))
            continue;
        const QString package = withoutArch(f[0]);
        answers[package].insert(package);
        for (const QString &provided : f[2].split(QLatin1Char(','), Qt::SkipEmptyParts))
            answers[bareName(provided)].insert(package);
        installed << Installed{package, f[3] + QLatin1Char(',') + f[4]};
    }
    QSet<QString> dependants;
    for (const Installed &i : std::as_const(installed)) {
        if (i.package == name)
            continue;
        for (const QString &group : i.depends.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            // Take postfix as name and the group "exim4 | mail-transport-agent", whose second part
            // postfix provides. If nothing else answers, by is {postfix} there and the group
            // depends on it. With another provider installed the set has two members, more than
            // the 1 allowed for name itself, and the group still holds.
            bool mentions = false;
            bool answeredElsewhere = false;
            for (const QString &alternative : group.split(QLatin1Char('|'))) {
                const QSet<QString> by = answers.value(bareName(alternative));
                if (by.contains(name))
                    mentions = true;
                if (by.size() > (by.contains(name) ? 1 : 0))
                    answeredElsewhere = true;
            }
            if (mentions && !answeredElsewhere) {
                dependants.insert(i.package);
                break;
            }
        }
    }
    QStringList sorted(dependants.begin(), dependants.end());
    sorted.sort();
    return sorted;
}

ToolResult UninstallTools::removePackage(const QString &name, bool purge)
{
    if (!isValidPackageName(name))
        return {};
    // Has to be read before dpkg runs, because a refused removal changes it. It is empty for a
    // package dpkg does not know, and then nothing is restored below.
    const QString selection = packageFacts({name}).value(name).selection;
    ToolResult r;
    // Another package manager run (an update in the background) holds the
    // lock for a while; dpkg itself does not wait for it.
    for (int attempt = 0;; ++attempt) {
        r = run(QStringLiteral("dpkg"), {purge ? QStringLiteral("--purge") : QStringLiteral("--remove"), name});
        // Exit status 2 is dpkg's fatal error, and LC_ALL keeps the word "lock" in its message
        // untranslated. Attempts 0 to 60 make at most 61 runs with 60 pauses of 2 seconds, two
        // minutes of pauses in all.
        if (r.exitCode != 2 || !r.standardError.contains("lock") || attempt == 60)
            break;
        QThread::sleep(2);
    }
    const PackageFacts after = packageFacts({name}).value(name);
    // A refused removal has already marked the package deinstall (or purge).
    if (after.programPresent() && !selection.isEmpty() && after.selection != selection) {
        // dpkg reads "name selection" lines from standard input here. The caller gets the
        // removal's result either way; a failed restore is only logged.
        const ToolResult restored = run(QStringLiteral("dpkg"), {QStringLiteral("--set-selections")}, 120000,
                                        name.toUtf8() + ' ' + selection.toUtf8() + '\n');
        if (!restored.succeeded())
            Log::write(QStringLiteral("Could not restore the selection of %1").arg(name));
    }
    return r;
}

ToolResult UninstallTools::removeFlatpak(const QString &appId, bool userInstallation)
{
    if (!isValidFlatpakId(appId))
        return {};
    return run(QStringLiteral("flatpak"),
               {QStringLiteral("uninstall"), QStringLiteral("--noninteractive"), QStringLiteral("-y"),
                userInstallation ? QStringLiteral("--user") : QStringLiteral("--system"), appId});
}

void UninstallTools::setPkexecProgram(const QString &path)
{
    QMutexLocker lock(&g_mutex);
    g_pkexec = path;
}

QString UninstallTools::pkexecProgram()
{
    QMutexLocker lock(&g_mutex);
    return g_pkexec;
}
