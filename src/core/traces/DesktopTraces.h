#pragma once

#include "core/erasure/EraseEngine.h"
#include "core/jobs/CancelToken.h"
#include "core/traces/ChosenPaths.h"
#include "core/traces/TraceFolders.h"
#include "core/traces/TraceResults.h"
#include "core/traces/TrashCopies.h"
#include "platform/DesktopPlaces.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

// The copies the desktop made of the files an erase takes: thumbnails
// (named after the MD5 of the file's URI, or naming it in their Thumb::URI),
// entries of the recent lists, older copies in the trash, and what a search
// index keeps. Every file among them goes through the erase engine
// (overwritten, read back, removed); a recent list is rewritten in place
// over its own blocks. Only what names a chosen path, or a path below a
// chosen folder, is taken; trash copies only when the user chose them.
namespace traces {

class DesktopTraces
{
public:
    explicit DesktopTraces(platform::DesktopPlaces places = platform::desktopPlacesForThisUser());

    // Learns what the entries (absolute paths in the system's bytes) reach:
    // the files inside each chosen folder, for their thumbnails' names
    // (unless listInside is false: enough for the trash copies), and the
    // volumes they lie on, for their trash. Call it before the erase.
    void prepare(const QList<QByteArray> &entries, const CancelToken &cancel = CancelToken(), bool listInside = true);

    // The trash copies of the prepared entries, as the confirmation lists them.
    QList<TrashCopy> trashCopies() const;

    // Erases the traces of every entry whose erase was not cancelled
    // (results: the engine's, one per prepared entry); of the trash copies
    // only those in chosenTrash. One result per entry.
    QList<EntryTraces> erase(const QList<erasure::EntryResult> &results, const QList<TrashCopy> &chosenTrash,
                             const erasure::EraseOptions &options, const CancelToken &cancel);

private:
    struct Trash {
        OpenFolder folder; // the trash folder, when it may be written
        QByteArray path;
        QByteArray topdir;    // relative Path keys start here; empty for the home trash
        bool refused = false; // a link or not the user's: only looked at, never written
    };
    void walkFolder(int entry, int dirFd, dev_t device, const QList<QByteArray> &spellings);
    void addThumbnailNames(int entry, const QList<QByteArray> &spellings);
    QList<Trash> trashFolders() const;
    QList<TrashCopy> trashCopiesIn(const Trash &trash, const OpenFolder &info) const;
    // A name in an open folder to erase, the entry it belongs to and what it counts as.
    struct Pending {
        OpenFolder folder;
        QByteArray name;
        int entry = -1;
        int EntryTraces::*counter = nullptr; // nothing: counted by the caller
        bool fileOnly = true;                // a thumbnail or an entry is a file; only a trashed item may be a folder
    };
    // The thumbnails of the active entries, and the thumbnail folders that
    // are links or not the user's (never entered).
    void findThumbnails(QList<Pending> &pending, QList<QByteArray> &refused);
    void eraseRecentLists(QList<EntryTraces> &out, QList<Pending> &pending, const erasure::EraseOptions &options);
    void eraseTrash(QList<EntryTraces> &out, const QList<TrashCopy> &chosen, const erasure::EraseOptions &options,
                    const CancelToken &cancel);
    void askSearchIndexes(QList<EntryTraces> &out);
    // Erases the names through the engine, many of them as one staged
    // folder, and counts them for their entries; what remains goes to the
    // failures. Per item, whether it is gone (erased, or gone before).
    QList<bool> eraseNames(const QList<Pending> &items, QList<EntryTraces> &out, const erasure::EraseOptions &options,
                           const CancelToken &cancel);
    bool active(int entry) const { return entry >= 0 && entry < m_active.size() && m_active.at(entry); }

    platform::DesktopPlaces m_places;
    QList<QByteArray> m_entries;
    QList<QList<QByteArray>> m_spellings; // per entry: the path as given, and with its folders resolved
    QList<bool> m_isFolder;
    QList<QList<QByteArray>> m_filesInside; // per folder entry, as given: for the search indexes
    ChosenPaths m_chosen;
    QHash<QByteArray, int> m_thumbnailNames; // "<md5>.png" → entry
    QList<QByteArray> m_topdirs;
    QList<bool> m_active;
};

} // namespace traces
