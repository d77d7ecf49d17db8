#include "platform/BrowserPlaces.h"

#include "platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <pwd.h>
#include <unistd.h>

namespace platform {

namespace {

// The cleaner reaches every browser file from "/" without following a link,
// so the folders the user named (the home, an XDG folder set in the
// environment) are resolved once here: a home behind a link (/home on
// another disk) is the user's own choice, a link inside it is not.
QString resolved(const QString &path)
{
    const QString real = QFileInfo(path).canonicalFilePath();
    return real.isEmpty() ? path : real;
}

QString absoluteEnv(const char *name)
{
    // The XDG rules ignore a relative value.
    const QString value = QFile::decodeName(qgetenv(name));
    return QDir::isAbsolutePath(value) ? resolved(QDir::cleanPath(value)) : QString();
}

} // namespace

BrowserPlaces browserPlacesForThisUser(const QString &homeOverride)
{
    BrowserPlaces p;
    if (!homeOverride.isEmpty()) {
        p.home = resolved(QDir::cleanPath(QDir(homeOverride).absolutePath()));
    } else if (const passwd *pw = getpwuid(getuid())) {
        p.home = resolved(QDir::cleanPath(QFile::decodeName(pw->pw_dir)));
    }
    // With another home given, its own XDG folders are the ones that count.
    const bool ownHome = homeOverride.isEmpty();
    QString config = ownHome ? absoluteEnv("XDG_CONFIG_HOME") : QString();
    QString cache = ownHome ? absoluteEnv("XDG_CACHE_HOME") : QString();
    QString data = ownHome ? absoluteEnv("XDG_DATA_HOME") : QString();
    p.configHome = config.isEmpty() ? p.home + QStringLiteral("/.config") : config;
    p.cacheHome = cache.isEmpty() ? p.home + QStringLiteral("/.cache") : cache;
    if (data.isEmpty())
        data = p.home + QStringLiteral("/.local/share");
    p.applicationFolders << data + QStringLiteral("/applications");
    QString dirs = QFile::decodeName(qgetenv("XDG_DATA_DIRS"));
    if (dirs.isEmpty())
        dirs = QStringLiteral("/usr/local/share:/usr/share");
    for (const QString &d : dirs.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        if (QDir::isAbsolutePath(d))
            p.applicationFolders << QDir::cleanPath(d) + QStringLiteral("/applications");
    }
    p.applicationFolders.removeDuplicates();
    p.catalogue = resourcePath(QStringLiteral("EraserHistory.plist"));
    return p;
}

} // namespace platform
