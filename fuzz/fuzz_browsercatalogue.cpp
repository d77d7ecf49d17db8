// The browser catalogue is a property list beside the program; a damaged or
// replaced one must not make the cleaner erase outside the browser's places.
#include "FuzzSupport.h"

#include "core/browser/BrowserCatalogue.h"
#include "core/settings/Plist.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

// Writes the input to a file, loads it as a catalogue and fills each listed template for a Linux
// and a macOS layout, aborting when a path leaves the made-up root.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    ensureApplication();
    // Made once and kept for the whole run; each input truncates and rewrites the same file in it.
    static QTemporaryDir *dir = new QTemporaryDir;
    const QString path = dir->path() + QStringLiteral("/EraserHistory.plist");
    {
        // The inner scope closes the file, so the bytes are flushed before the load below reads
        // them.
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        f.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    const std::optional<BrowserCatalogue> catalogue = BrowserCatalogue::load(path);
    if (!catalogue)
        return 0;
    // Read a second time as a plain dictionary, because the loop needs its keys to ask the
    // catalogue for entries.
    const std::optional<QVariantMap> root = Plist::readDictionary(path);
    if (!root)
        return 0;
    platform::BrowserPlaces onLinux;
    onLinux.layout = platform::BrowserPlaces::Layout::Linux;
    onLinux.root = QStringLiteral("/fuzzroot");
    onLinux.home = QStringLiteral("/home/u");
    onLinux.configHome = QStringLiteral("/home/u/.config");
    onLinux.cacheHome = QStringLiteral("/home/u/.cache");
    platform::BrowserPlaces onMac = onLinux;
    onMac.layout = platform::BrowserPlaces::Layout::MacOS;
    onMac.userName = QStringLiteral("u");
    for (auto it = root->constBegin(); it != root->constEnd(); ++it) {
        for (const auto &[category, templates] : catalogue->entry(it.key())) {
            FUZZ_ASSERT(!templates.isEmpty());
            for (const platform::BrowserPlaces *places : {&onLinux, &onMac}) {
                for (const QString &p : BrowserCatalogue::fillAll(templates, *places)) {
                    FUZZ_ASSERT(p.startsWith(QLatin1String("/fuzzroot/")));
                    // Compared per path component: "/fuzzroot/../etc" has the right prefix but
                    // fails here, while a name such as "a..b" passes.
                    FUZZ_ASSERT(!p.split(QLatin1Char('/')).contains(QLatin1String("..")));
                }
            }
        }
    }
    return 0;
}
