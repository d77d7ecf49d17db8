#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>

// The paths an erase run reaches, for telling whether a path that a cache,
// a recent list or a trash names is one of them. A path matches a chosen file
// when it is that file's path, and a chosen folder when it is the folder or
// lies below it; a mount point inside a chosen folder is left by the erase,
// and so is everything named below it. Matching is by exact bytes after
// lexical clean-up ("//" and "/./"): a look-alike name never matches, and a
// path with ".." (which a link on the way could make mean anything) never
// does either.
namespace traces {

class ChosenPaths
{
public:
    // entry: the index of the chosen entry in the run. A path may be added
    // under more than one spelling (as given, and with its folders resolved).
    void add(int entry, const QByteArray &path, bool folder);
    // A folder below a chosen folder that the erase leaves (another mount).
    void exclude(const QByteArray &path);
    // The chosen entry that path belongs to, or -1.
    int entryOf(const QByteArray &path) const;
    bool isEmpty() const { return m_files.isEmpty() && m_folders.isEmpty(); }

    // path with "//" and "/./" made single and a trailing "/" dropped; empty
    // when it is not absolute or holds a ".." component.
    static QByteArray cleaned(const QByteArray &path);

private:
    QHash<QByteArray, int> m_files;
    QHash<QByteArray, int> m_folders;
    QList<QByteArray> m_excluded;
};

} // namespace traces
