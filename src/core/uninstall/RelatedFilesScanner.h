#pragma once

// What an item left outside itself: its settings, caches, logs, state,
// support data, downloads (and on macOS its notification tickets), found by
// the item's name and identifier in the profile's folders.
//
// Blocking; each element's size is computed at once, so on large caches it
// takes a while: the workflow runs it on a worker.

#include "core/jobs/CancelToken.h"
#include "core/uninstall/AMAppItem.h"
#include "platform/UninstallProfile.h"

namespace RelatedFilesScanner {

// The item itself first, then every match in search order: for each folder
// of each search, the name term's matches and then the identifier term's.
// An entry matched by both terms is listed twice, as two records.
QList<AMAppItem> relatedFilesToItem(const platform::UninstallProfile &profile, const AMAppItem &item,
                                    const CancelToken &cancel = {});

// Whether a folder entry belongs to a term: the entry's name, lower-cased,
// begins with the lower-cased term (or the term without blanks), and the term
// is followed by the end of the name or by a character that is neither a
// letter nor a digit, so "Go" does not take "Google".
bool entryMatchesTerm(const QString &entryName, const QString &term);

// The identifier term of an item (a desktop-file id without ".desktop").
QString identifierTerm(const AMAppItem &item);

} // namespace RelatedFilesScanner
