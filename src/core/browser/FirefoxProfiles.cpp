#include "core/browser/FirefoxProfiles.h"

#include "core/browser/BrowserFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QList>

namespace FirefoxProfiles {

namespace {

struct Section {
    QString name;
    QHash<QString, QString> values;
};

// Sections stay in a list because the callers go by the file's order. Keys before the first header
// are dropped, a key repeated within a section keeps its last value, and a file that cannot be
// opened looks the same as an empty one.
QList<Section> readIni(const QString &path)
{
    QList<Section> sections;
    QFile f(path);
    // A profiles.ini is a few hundred bytes; a huge one is not Firefox's.
    if (!f.open(QIODevice::ReadOnly) || f.size() > 1024 * 1024)
        return sections;
    for (QString line : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'))) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            sections << Section{line.mid(1, line.size() - 2), {}};
            continue;
        }
        const int eq = line.indexOf(QLatin1Char('='));
        // Only the first "=" splits the line, so "Path=a=b" gives the value "a=b".
        if (eq > 0 && !sections.isEmpty())
            sections.last().values.insert(line.left(eq).trimmed(), line.mid(eq + 1).trimmed());
    }
    return sections;
}

// Qt counts ":..." (its resources) as absolute; Firefox means a file-system path.
bool isAbsolute(const QString &path)
{
    return path.startsWith(QLatin1Char('/'));
}

// With the folder "/h/ff/", the relative path "Profiles/x" is checked as "/h/ff/Profiles/x". An
// empty result means "not usable", and callers go on to their next candidate.
QString existingFolder(const QString &profilesFolder, const QString &path, bool relative)
{
    // IsRelative=0 with a relative path would resolve against whatever folder
    // the program was started from.
    if (path.isEmpty() || (!relative && !isAbsolute(path)))
        return QString();
    const QString full = relative ? profilesFolder + path : path;
    if (relative) {
        // A relative path names a folder inside the profiles folder, not beside
        // it and not the profiles folder itself ("." or "x/..").
        for (const QString &part : path.split(QLatin1Char('/'))) {
            if (part == QLatin1String(".."))
                return QString();
        }
        // cleanPath drops the trailing "/", so it is put back for the comparison. Without it "."
        // would pass, as the cleaned folder starts with itself.
        if (!QDir::cleanPath(full).startsWith(QDir::cleanPath(profilesFolder) + QLatin1Char('/')))
            return QString();
    }
    return QFileInfo(full).isDir() ? QDir::cleanPath(full) : QString();
}

} // namespace

QList<Profile> all(const QString &profilesFolder)
{
    QList<Profile> list;
    if (profilesFolder.isEmpty())
        return list;
    auto add = [&list](const Profile &p) {
        // A profile folder that is a link, or lies behind one (profiles.ini
        // naming "link/x.default"), would lead the cleaning out of it.
        BrowserProblem problem = BrowserProblem::None;
        BrowserFiles::openFolder(p.path, &problem);
        if (problem == BrowserProblem::Link)
            return;
        for (const Profile &q : list) {
            if (q.path == p.path)
                return;
        }
        list << p;
    };
    if (QFileInfo::exists(profilesFolder + QStringLiteral("profiles.ini"))) {
        for (const Section &s : readIni(profilesFolder + QStringLiteral("profiles.ini"))) {
            if (!s.name.startsWith(QLatin1String("Profile")))
                continue;
            const QString path = s.values.value(QStringLiteral("Path"));
            const bool relative = s.values.value(QStringLiteral("IsRelative"), QStringLiteral("1"))
                                      != QLatin1String("0")
                                  && !isAbsolute(path);
            const QString found = existingFolder(profilesFolder, path, relative);
            if (found.isEmpty())
                continue;
            QString name = s.values.value(QStringLiteral("Name"));
            if (name.isEmpty())
                name = QFileInfo(found).fileName();
            add(Profile{name, found, relative ? QDir::cleanPath(path) : QString()});
        }
        return list;
    }
    const QStringList names = QDir(profilesFolder).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &n : names) {
        if (n.contains(QLatin1String(".default")))
            add(Profile{n, profilesFolder + n, n});
    }
    return list;
}

} // namespace FirefoxProfiles
