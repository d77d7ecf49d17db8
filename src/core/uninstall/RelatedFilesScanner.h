#pragma once

// What an item left outside itself: its settings, caches, logs, state and
// support data, found by the item's own names in the profile's folders. A folder entry certainly belongs to the
// item only when its name is one of the item's identities; one that merely
// begins with one, or shares its words, is offered as loose ("可能相关").
//
// Blocking; each element's size is computed at once, so on large caches it
// takes a while: the workflow runs it on a worker.

#include "core/jobs/CancelToken.h"
#include "core/uninstall/AMAppItem.h"
#include "platform/UninstallProfile.h"

namespace RelatedFilesScanner {

// The group of an item: the item itself first, then what goes with the
// application (the user's copies of its entry, its program file, its icon
// files), then the related files in search order, each path once. Sizes are
// disk usage, shared inodes counted once in the group.
QList<AMAppItem> relatedFilesToItem(const platform::UninstallProfile &profile, const AMAppItem &item,
                                    const CancelToken &cancel = {});

// Whether a folder entry's name is an identity: the same letters, case
// ignored, with spaces, dashes, dots and underscores as mere separators
// ("Code - Insiders" is "code.insiders", "SampleApp" is "Sample App"), but
// separators fold only between the identity's words: the name may not break
// where the identity does not ("f-i-l-e-s" is not "Files", "co.de" not
// "Code").
bool sameName(const QString &name, const QString &identity);

// What a package manager frees removing the item (a package, a Flatpak):
// its footprint (Footprint), measured now. purge: with the package's
// configuration files.
uint64_t ownerRemovalBytes(const AMAppItem &item, bool purge, const CancelToken &cancel = {});

// What the elements ticked at first hold: the size a removal of the group
// as offered frees, which the list shows for the item.
uint64_t tickedBytes(const QList<AMAppItem> &group);

enum class Match { None, Exact, Loose };
// How a folder entry's name relates to one identity: Exact when it is the
// identity (a file may add one extension such as ".conf" or ".desktop"),
// Loose when it begins with the identity followed by a character that is
// neither a letter nor a digit, or shares a word of four letters or more
// with it.
Match matchEntry(const QString &entryName, const QString &identity);

// Whether a folder entry begins with a term: the entry's name, lower-cased,
// begins with the lower-cased term (or the term without blanks), and the term
// is followed by the end of the name or by a character that is neither a
// letter nor a digit, so "Go" does not take "Google".
bool entryMatchesTerm(const QString &entryName, const QString &term);

} // namespace RelatedFilesScanner
