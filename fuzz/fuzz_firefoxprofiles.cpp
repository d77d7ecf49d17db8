// profiles.ini lies in the user's Firefox folder, written by Firefox or by
// anything else running as the user; the cleaner erases inside the profile it
// names, so a relative path must never lead out of the profiles folder.
#include "FuzzSupport.h"

#include "core/browser/FirefoxProfiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    ensureApplication();
    // One folder for the whole run: profiles the seeds name, and a folder
    // beside the profiles folder that a relative path must not reach.
    static QTemporaryDir *root = [] {
        auto *d = new QTemporaryDir;
        QDir(d->path()).mkpath(QStringLiteral("firefox/abc.default-release"));
        QDir(d->path()).mkpath(QStringLiteral("firefox/Profiles/x1.default"));
        QDir(d->path()).mkpath(QStringLiteral("outside"));
        return d;
    }();
    const QString folder = root->path() + QStringLiteral("/firefox/");
    {
        QFile f(folder + QStringLiteral("profiles.ini"));
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        f.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    const QString input = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    for (const FirefoxProfiles::Profile &p : FirefoxProfiles::all(folder)) {
        FUZZ_ASSERT(QDir(p.path).exists());
        FUZZ_ASSERT(p.path.startsWith(QLatin1Char('/')));
        // A folder outside the profiles folder is only taken when the file
        // names it by an absolute path.
        if (!QDir::cleanPath(p.path).startsWith(QDir::cleanPath(folder) + QLatin1Char('/')))
            FUZZ_ASSERT(p.relative.isEmpty()
                        && (input.contains(QLatin1String("IsRelative")) || input.contains(QLatin1String("=/"))));
    }
    return 0;
}
