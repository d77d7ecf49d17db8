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

#include <thread>
#include <utility>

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
    ~DesktopTraces();
    DesktopTraces(const DesktopTraces &) = delete;
    DesktopTraces &operator=(const DesktopTraces &) = delete;

    // Learns what the entries (absolute paths in the system's bytes) reach:
    // the files inside each chosen folder, for their thumbnails' names
    // (unless listInside is false: enough for the trash copies), the folders
    // they are and lie in, and the volumes they lie on, for their trash.
    // Call it before the erase.
    void prepare(const QList<QByteArray> &entries, const CancelToken &cancel = CancelToken(), bool listInside = true);

    // The trash copies of the prepared entries, as the confirmation lists them.
    QList<TrashCopy> trashCopies() const;

    // Starts erasing, on a thread of its own and while the engine erases the
    // entries, the traces kept in places apart from every chosen entry (in
    // no chosen folder, holding no chosen entry, so that the two never meet
    // a file both would take). Call it once the erase of every entry has
    // begun, or not at all: a trace goes only with an entry whose erase was
    // begun. A cancel stops it; erase() then finishes what it left.
    void startAlongside(const QList<TrashCopy> &chosenTrash, const erasure::EraseOptions &options,
                        const CancelToken &cancel);

    // Erases the traces of every entry whose erase was not cancelled
    // (results: the engine's, one per prepared entry); of the trash copies
    // only those in chosenTrash. What was erased alongside the engine is
    // counted with them, the entry's erase cancelled or not. One result per
    // entry.
    QList<EntryTraces> erase(const QList<erasure::EntryResult> &results, const QList<TrashCopy> &chosenTrash,
                             const erasure::EraseOptions &options, const CancelToken &cancel);

private:
    // Which places one pass over the traces takes: those apart from the
    // chosen entries, while the engine runs; or, after it, all the others.
    enum class Pass { Alongside, After };
    using Identity = std::pair<quint64, quint64>; // device and inode
    struct Trash {
        OpenFolder folder; // the trash folder, when it may be written
        QByteArray path;
        QByteArray topdir;    // relative Path keys start here; empty for the home trash
        bool refused = false; // a link or not the user's: only looked at, never written
    };
    // The mount a walk stays on, as the engine tells it: device and mount id.
    struct Mount {
        quint64 device = 0;
        quint64 mountId = 0;
        bool hasMountId = false;
        bool same(const Mount &o) const
        {
            return device == o.device && (!hasMountId || !o.hasMountId || mountId == o.mountId);
        }
    };
    void walkFolder(int entry, int dirFd, const Mount &mount, const QList<QByteArray> &spellings,
                    const QList<QByteArray> &uris);
    void addThumbnailNames(int entry, const QList<QByteArray> &spellings);
    // Remembers the folders a chosen entry lies in (as the kernel resolves
    // its path) and the entry itself, for telling a place apart from it.
    void noteChosenPlace(const QByteArray &path, bool folder);
    // Whether folder (and file in it, when named) lies in no chosen folder,
    // is no chosen entry and holds none: nothing the engine takes.
    bool apart(const OpenFolder &folder, const QByteArray &file = {}) const;
    // Whether this pass takes the traces in folder (kind: what they are, file:
    // the one file there that is one); the alongside pass marks what it takes.
    bool takes(Pass pass, char kind, const OpenFolder &folder, const QByteArray &file = {});
    void eraseAll(Pass pass, QList<EntryTraces> &out, const QList<TrashCopy> &chosenTrash,
                  const erasure::EraseOptions &options, const CancelToken &cancel, QList<QByteArray> *refused);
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
    void findThumbnails(Pass pass, QList<Pending> &pending, QList<QByteArray> &refused);
    void eraseRecentLists(Pass pass, QList<EntryTraces> &out, QList<Pending> &pending,
                          const erasure::EraseOptions &options);
    void eraseTrash(Pass pass, QList<EntryTraces> &out, const QList<TrashCopy> &chosen,
                    const erasure::EraseOptions &options, const CancelToken &cancel);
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
    bool m_wantNames = false; // a thumbnail folder is there: the files' thumbnail names are worked out
    bool m_wantFiles = false; // an index is asked about each file inside a folder
    // What the chosen entries are and lie in, by identity: folders a link or
    // a second mount of them reaches are the same folders.
    QSet<Identity> m_chosenFolders;
    QSet<Identity> m_chosenFiles;
    QSet<Identity> m_aroundChosen; // every folder a chosen entry lies in, however deep
    QSet<QByteArray> m_placesNoted;
    bool m_placesKnown = true; // false: some place could not be told, and nothing counts as apart
    // The pass alongside the engine: its thread, what it did, the places it
    // took, and whether a cancel stopped it.
    std::thread m_alongside;
    QList<EntryTraces> m_alongsideOut;
    QSet<QByteArray> m_takenAlongside;
    bool m_alongsideCancelled = false;
};

} // namespace traces
