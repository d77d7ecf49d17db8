// The browser catalogue is a property list beside the program; a damaged or
// replaced one must not make the cleaner erase outside the browser's places.
#include "FuzzSupport.h"

#include "core/browser/BrowserCatalogue.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

// Puts the bytes in a file because load takes a path, then fills both templates of each root in an
// accepted catalogue with fixed places. A refused input is a good outcome and ends the run early.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    ensureApplication();
    static QTemporaryDir *dir = new QTemporaryDir;
    const QString path = dir->path() + QStringLiteral("/EraserHistory.plist");
    {
        QFile f(path);
        // Without Truncate, an input shorter than the last one would keep that one's tail. The
        // enclosing block closes the file, which flushes it before load reads it.
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        f.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    const std::optional<BrowserCatalogue> catalogue = BrowserCatalogue::load(path);
    if (!catalogue)
        return 0;
    platform::BrowserPlaces places;
    places.root = QStringLiteral("/fuzzroot");
    places.home = QStringLiteral("/home/u");
    places.configHome = QStringLiteral("/home/u/.config");
    places.cacheHome = QStringLiteral("/home/u/.cache");
    for (const BrowserEntry &e : catalogue->browsers()) {
        FUZZ_ASSERT(!e.key.isEmpty() && !e.roots.isEmpty());
        for (const BrowserEntry::Root &r : e.roots) {
            for (const QString &t : {r.profiles, r.cache}) {
                const QString p = BrowserCatalogue::fill(t, places);
                if (p.isEmpty())
                    continue;
                // The closing slash matters: "/fuzzrootx/a" would pass a bare prefix test.
                FUZZ_ASSERT(p.startsWith(QLatin1String("/fuzzroot/")));
                // Compared segment by segment: "/fuzzroot/../etc" fails although its prefix fits,
                // while a folder named "a..b" passes.
                FUZZ_ASSERT(!p.split(QLatin1Char('/')).contains(QLatin1String("..")));
            }
        }
    }
    return 0;
}
