#pragma once

// The uninstaller's catalogue over a platform profile: scanning one kind,
// measuring one item, and the list operations of the screen (search, the
// sort menu, the header sort).
//
// Threads: scan() and FolderSize::sizeOfItem() block; call them on a worker. found and the
// measured size are handed over on that worker: the screen moves them to the
// main thread. The list operations are plain functions over copies.

#include "core/jobs/CancelToken.h"
#include "core/uninstall/AMAppItem.h"
#include "platform/UninstallProfile.h"

#include <functional>

namespace AppCatalogue {

// Every item of the kind, one call of found each, in the order the folders
// are walked, so that a list can fill while the scan runs. Returns all of them.
QList<AMAppItem> scan(const platform::UninstallProfile &profile, AppKind kind, const CancelToken &cancel = {},
                      const std::function<void(const AMAppItem &)> &found = {});

// Whether one of the item's names (shown, untranslated, translated,
// GenericName, Keywords, desktop-file id, program) contains the text, or with
// whole is the text, case ignored.
bool matchesName(const AMAppItem &item, const QString &text, bool whole);

// Items one of whose names contains the text, case ignored, in their order;
// all of them for an empty text.
QList<AMAppItem> search(const QList<AMAppItem> &items, const QString &text);

enum class SortKey { Name = 0, Size = 1 };
// The sort menu: names compared literally (case matters), sizes in bytes as
// the size texts read back.
QList<AMAppItem> sorted(QList<AMAppItem> items, SortKey key, bool descending);

// The header click: which way a click on a column sorts, starting descending,
// then alternating.
class HeaderSort
{
public:
    // Ignored while the first scan runs (returns the items unchanged).
    QList<AMAppItem> click(const QList<AMAppItem> &items, SortKey column, bool scanRunning);
    bool lastClickAscending() const { return m_lastAscending; }

private:
    bool m_nextAscending = false;
    bool m_lastAscending = false;
};

} // namespace AppCatalogue
