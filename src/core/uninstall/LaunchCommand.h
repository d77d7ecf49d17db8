#pragma once

// What a desktop entry starts, read from its Exec arguments as a launcher
// runs them. What only sets the program up comes off first (env and its
// assignments, sudo, pkexec, nice, nohup, ...); what remains is one of:
// - a program with its arguments;
// - an interpreter (a shell, python, java, node, ...) running a script or a
//   module: the script is what the entry starts, never the interpreter;
// - an opener or launcher (xdg-open, gio open, gtk-launch, kioclient, a
//   browser given an address or a file, ...): its arguments are documents,
//   web addresses or other applications, never files of this entry;
// - a shell command line (sh -c "..."): the programs it runs are read as far
//   as a plain reading goes, and never taken as files of this entry either;
// - a Flatpak (flatpak run ID) or a Snap (snap run NAME, /snap/bin/NAME).

#include <QString>
#include <QStringList>

struct LaunchCommand {
    enum class Kind { Nothing, Program, Script, Opener, Shell, Flatpak, Snap };
    Kind kind = Kind::Nothing;

    QStringList arguments; // what runs once the wrappers are off, the program first
    QString program;       // the program as written: the interpreter of a Script, the opener of an Opener
    QString script;        // Script: the file it runs, as written (may be relative to the entry's Path)
    QString module;        // Script: a module run by name (python -m NAME)
    QString flatpakId;     // Flatpak
    QString snapName;      // Snap: the snap, without the application after its dot
    // Shell: the programs the command line runs, each as a path where the
    // line says where it is (~ and $HOME expanded, relative to a cd), else
    // as its bare name.
    QStringList shellPrograms;
    QStringList opened; // Opener: what it opens (documents, addresses, other entries)

    // Read the arguments of Exec (DesktopEntry::execArguments). home expands
    // "~" and $HOME where a shell command line would.
    static LaunchCommand read(const QStringList &exec, const QString &home);
};

// A program that runs programs others wrote or is shared by many: shells,
// language runtimes (a virtualenv's python3 too), wrappers, launchers and
// openers. Never an application's own program.
bool isInterpreterName(const QString &fileName);
