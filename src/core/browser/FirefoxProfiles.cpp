/*
 * Finds Firefox profile folders, either all of them or the default one, from profiles.ini when it
 * exists and from folder names otherwise. Both ways through the ini read it anew with readIni and
 * pass each Path to existingFolder, which gives a cleaned path, or an empty string for one it does
 * not accept. The mere existence of profiles.ini rules out the search by name: an ini that lists
 * nothing usable gives an empty result. The profiles folder is joined to names without a
 * separator, hence the "/" it must end with.
 */
#include "core/browser/FirefoxProfiles.h"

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

// Three passes in falling priority. A candidate whose folder is gone does not end the search; the
// next section or pass gets its turn.
QString fromIni(const QString &profilesFolder)
{
    const QList<Section> sections = readIni(profilesFolder + QStringLiteral("profiles.ini"));
    // The Install section is what the installed Firefox opens; Default=1 in a
    // Profile section is only the profile manager's last choice.
    for (const Section &s : sections) {
        if (s.name.startsWith(QLatin1String("Install"))) {
            const QString path = s.values.value(QStringLiteral("Default"));
            // The flag is taken from the Profile section with the same Path. Without such a
            // section the path counts as relative, unless it starts with "/", which overrides the
            // flag in either case.
            bool relative = true;
            for (const Section &p : sections) {
                if (p.name.startsWith(QLatin1String("Profile")) && p.values.value(QStringLiteral("Path")) == path)
                    relative = p.values.value(QStringLiteral("IsRelative"), QStringLiteral("1")) != QLatin1String("0");
            }
            if (isAbsolute(path))
                relative = false;
            const QString found = existingFolder(profilesFolder, path, relative);
            if (!found.isEmpty())
                return found;
        }
    }
    for (const Section &s : sections) {
        if (s.name.startsWith(QLatin1String("Profile"))
            && s.values.value(QStringLiteral("Default")) == QLatin1String("1")) {
            const bool relative = s.values.value(QStringLiteral("IsRelative"), QStringLiteral("1"))
                                  != QLatin1String("0");
            const QString found = existingFolder(profilesFolder, s.values.value(QStringLiteral("Path")), relative);
            if (!found.isEmpty())
                return found;
        }
    }
    // A single profile without a Default mark is the one Firefox uses.
    QStringList paths;
    // Only folders that exist are counted: of two listed profiles with one deleted, the other is
    // returned. With two left the choice would be a guess, so the result is empty.
    for (const Section &s : sections) {
        if (s.name.startsWith(QLatin1String("Profile"))) {
            const bool relative = s.values.value(QStringLiteral("IsRelative"), QStringLiteral("1"))
                                  != QLatin1String("0");
            const QString found = existingFolder(profilesFolder, s.values.value(QStringLiteral("Path")), relative);
            if (!found.isEmpty())
                paths << found;
        }
    }
    return paths.size() == 1 ? paths.first() : QString();
}

} // namespace

QList<Profile> all(const QString &profilesFolder)
{
    QList<Profile> list;
    if (profilesFolder.isEmpty())
        return list;
    // The link test is needed here because existingFolder follows links and accepts one that leads
    // to a folder. Comparing paths as text finds duplicates such as "a/b" and "a//b", since both
    // arrive cleaned; the first section wins.
    auto add = [&list](Profile p) {
        // A profile folder that is a link would lead the cleaning out of it.
        if (QFileInfo(p.path).isSymLink())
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
            // A Path starting with "/" is absolute whatever IsRelative says. It is then not joined
            // to the profiles folder, and the entry's relative field stays empty.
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
        // "x.default-release" is taken here as well, while defaultProfile accepts only names that
        // end in ".default".
        if (n.contains(QLatin1String(".default")))
            add(Profile{n, profilesFolder + n, n});
    }
    return list;
}

QString defaultProfile(const QString &profilesFolder)
{
    if (profilesFolder.isEmpty())
        return QString();
    if (QFileInfo::exists(profilesFolder + QStringLiteral("profiles.ini")))
        return fromIni(profilesFolder);
    QString last;
    const QStringList names = QDir(profilesFolder).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &n : names) {
        // The names come sorted, so of "a.default" and "b.default" the second one is kept.
        if (n.endsWith(QLatin1String(".default")))
            last = profilesFolder + n;
    }
    return last;
}

} // namespace FirefoxProfiles
