#pragma once

// The Python distributions a user installed into their own home
// (pip install --user): each one's RECORD lists every file pip put there,
// which is what says that a program in ~/.local/bin is a distribution's and
// which files go with it. A file that two distributions list is neither's.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

class PipRecords
{
public:
    struct Distribution {
        QString name; // as its dist-info folder names it ("tool" of tool-1.0.dist-info)
        QString version;
        QByteArray distInfo;     // the dist-info folder
        QByteArray sitePackages; // the folder its RECORD's paths are relative to
        QList<QByteArray> files; // absolute, as listed, inside the home only
        QStringList modules;     // the top-level modules and packages it installs
    };

    // Reads the RECORD of every dist-info of the home's user site folders
    // (~/.local/lib/python*/site-packages).
    static PipRecords ofHome(const QString &home);

    // The distribution that lists file (absolute), or -1.
    int owner(const QByteArray &file) const;
    // The distribution that installs the module, or -1.
    int ownerOfModule(const QString &module) const;
    const Distribution &distribution(int i) const { return m_dists.at(i); }

    // What removing the distribution takes, as the paths to offer: each
    // top-level folder it put into the site folder whole when every file in
    // it is its own (the byte code Python compiles beside a listed source
    // included), else its own files in it one by one; its files outside the
    // site folder (the programs in ~/.local/bin) one by one. Files another
    // distribution lists too are never among them.
    QList<QByteArray> removalPaths(int i) const;

private:
    QList<Distribution> m_dists;
    QHash<QByteArray, int> m_owner; // -2: listed by two
};
