/*
 * Finds the installed items of one kind and puts the resulting list in the shape a screen needs.
 * Scanning is handed to LinuxCatalogue, whose items go to the caller one at a time and are also
 * gathered for the return value. Search and sorting return new lists, and HeaderSort remembers
 * only the direction between clicks.
 */
#include "core/uninstall/AppCatalogue.h"

#include "core/settings/SizeText.h"
#include "core/uninstall/FolderSize.h"
#include "core/uninstall/LinuxCatalogue.h"

#include <QSet>

#include <algorithm>

namespace AppCatalogue {

QList<AMAppItem> scan(const platform::UninstallProfile &profile, AppKind kind, const CancelToken &cancel,
                      const std::function<void(const AMAppItem &)> &found)
{
    QList<AMAppItem> all;
    const auto keep = [&](AMAppItem &&item) {
        // The callback must see the item before the next line moves it into the list.
        if (found)
            found(item);
        all << std::move(item);
    };
    LinuxCatalogue::scan(profile, kind, cancel, keep);
    return all;
}

bool matchesName(const AMAppItem &item, const QString &text, bool whole)
{
    const auto hit = [&](const QString &name) {
        return whole ? name.compare(text, Qt::CaseInsensitive) == 0 : name.contains(text, Qt::CaseInsensitive);
    };
    if (hit(item.name))
        return true;
    for (const QString &n : item.searchNames)
        if (hit(n))
            return true;
    return false;
}

QList<AMAppItem> search(const QList<AMAppItem> &items, const QString &text)
{
    const QString needle = text.toLower();
    if (needle.isEmpty())
        return items;
    QList<AMAppItem> out;
    for (const AMAppItem &i : items)
        if (matchesName(i, needle, false))
            out << i;
    return out;
}

namespace {

// Sizes compare as the texts the list shows read back, as the screen sorts
// what it shows.
qint64 shownBytes(const AMAppItem &i)
{
    return qint64(SizeText::sizeFromText(i.sizeText(), SizeText::UnitOnly));
}

} // namespace

QList<AMAppItem> sorted(QList<AMAppItem> items, SortKey key, bool descending)
{
    // Both directions use a strict comparison, so equal items keep their incoming order even when
    // descending; >= would break the ordering std::stable_sort requires.
    std::stable_sort(items.begin(), items.end(), [&](const AMAppItem &a, const AMAppItem &b) {
        if (key == SortKey::Name) {
            const int c = QString::compare(a.name, b.name, Qt::CaseSensitive);
            return descending ? c > 0 : c < 0;
        }
        const qint64 x = shownBytes(a), y = shownBytes(b);
        return descending ? x > y : x < y;
    });
    return items;
}

QList<AMAppItem> HeaderSort::click(const QList<AMAppItem> &items, SortKey column, bool scanRunning)
{
    if (scanRunning)
        return items;
    // The first click sorts descending and the second ascending, whichever columns they hit, since
    // both columns share the one flag.
    m_lastAscending = m_nextAscending;
    m_nextAscending = !m_nextAscending;
    return sorted(items, column, !m_lastAscending);
}

} // namespace AppCatalogue
