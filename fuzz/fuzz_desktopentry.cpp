// Desktop entries come from any package or from the user's own folder: the
// uninstaller reads their names, icons and Exec lines.
#include "FuzzSupport.h"

#include "core/uninstall/DesktopEntry.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    ensureApplication();
    if (size > 1024 * 1024)
        return 0; // the reader refuses larger files
    const std::optional<DesktopEntry> entry = DesktopEntry::parse(
        QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size)));
    if (!entry)
        return 0;
    (void)entry->chineseValue(QStringLiteral("Name"));
    (void)entry->isTrue(QStringLiteral("NoDisplay"));
    const QStringList args = entry->execArguments();
    // Field codes stand for what the launcher passes; they are never program words.
    for (const QString &a : args)
        FUZZ_ASSERT(!(a.size() == 2 && a.startsWith(QLatin1Char('%'))));
    FUZZ_ASSERT(args.size() <= entry->value(QStringLiteral("Exec")).size());
    return 0;
}
