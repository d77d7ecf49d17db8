#pragma once

// Every system tool the uninstaller runs, always with an argument list and
// never through a shell: the package database (dpkg-query), the package
// remover (dpkg), flatpak, and pkexec for the one privileged helper run.
// They are run here rather than through ToolRun because some read their
// standard input and all need a fixed language for their answers.

#include "core/tools/ToolRun.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

struct PackageFacts {
    QString name;
    QString version;
    bool essential = false;        // Essential: yes, or Priority: required
    bool protectedPackage = false; // Protected: yes (dpkg refuses to remove it without force)
    QString status;                // db:Status-Status: installed, config-files, not-installed, ...
    QString selection;             // db:Status-Want: install, hold, deinstall, purge
    bool isInstalled() const { return status == QLatin1String("installed"); }
    // Anything of the program is still on the system (half-installed,
    // unpacked, ... as well as installed): only config-files and
    // not-installed mean that it is gone.
    bool programPresent() const
    {
        return !status.isEmpty() && status != QLatin1String("config-files") && status != QLatin1String("not-installed");
    }
};

class UninstallTools
{
public:
    static ToolResult run(const QString &program, const QStringList &args, int timeoutMs = 600000,
                          const QByteArray &input = {});

    // The package that owns each path (paths nobody owns are absent).
    static QHash<QString, QString> packageOwners(const QStringList &paths);
    // Facts of the named packages; a package that dpkg does not know is absent.
    static QHash<QString, PackageFacts> packageFacts(const QStringList &names);
    // A name dpkg could have given: anything else never reaches a tool.
    static bool isValidPackageName(const QString &name);
    static bool isValidFlatpakId(const QString &id);

    // Whether a package owns the path or anything below it.
    static bool anyPackageOwns(const QString &path);

    // The installed packages that would break without name: their Depends or
    // Pre-Depends name it (or what it provides) and no other installed
    // package answers that alternative. Sorted; empty when none.
    static QStringList installedDependants(const QString &name);

    // Removes a package with dpkg (which refuses when another installed
    // package depends on it, so nothing the user did not pick goes with it);
    // purge removes its system-wide configuration too. A refused removal
    // leaves dpkg's selection as it was, so that no later dselect-upgrade
    // carries it out with the package's dependants.
    static ToolResult removePackage(const QString &name, bool purge = false);
    static ToolResult removeFlatpak(const QString &appId, bool userInstallation);

    // The polkit front end that starts the administrator's helper; the
    // user sees the desktop's own password prompt, or the run is refused
    // when there is none.
    static void setPkexecProgram(const QString &path); // tests and odd installs
    static QString pkexecProgram();
};
