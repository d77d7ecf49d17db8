#pragma once

#include "core/erasure/FileObj.h"

#include <QStringList>

// The File Eraser's list of chosen items: adding with the refusal rules ("/"
// ends a batch, duplicates are skipped, NTFS volumes are refused), selection
// and its counts, sorting and the per-entry results of a run.
// The screen shows it; every decision is made here. Main thread only.
class FileList
{
public:
    // Where a batch comes from: each logs its own lines.
    enum class Source { OpenPanel, Drop };
    enum class SelectState { None, Some, All };

    struct AddResult {
        int added = 0;
        bool ntfsRefused = false;   // the NTFS notice is due
        bool stoppedAtRoot = false; // "/" ended the batch
    };

    // Adds a batch of chosen paths (an open-panel choice or a drop) by the
    // rules above, logging as each source does.
    AddResult addPaths(const QStringList &paths, Source source);
    // The same for paths in the system's bytes, which are kept as they are.
    AddResult addRawPaths(const QList<QByteArray> &paths, Source source);
    // Adds one path; false (and nothing added) when it lies on NTFS.
    bool addFileToArr(const QString &path, bool isDir);
    bool addFileToArr(const QByteArray &path, bool isDir);

    // The local paths of a drop's text/uri-list, as bytes: each file: URI
    // percent-decoded to the bytes it encodes, never through a text.
    static QList<QByteArray> localPathsFromUriList(const QByteArray &uriList);
    // The system's bytes of a path that a dialog gave as text: every
    // component is found among its folder's real entries. False when a
    // component is missing or when several entries show as the same text.
    static bool rawPathForChosen(const QString &path, QByteArray *raw);

    // Whether path lies on an NTFS volume (also through ntfs-3g).
    static bool isOnNtfs(const QString &path);
    static bool isOnNtfs(const QByteArray &path);

    const FileObjList &entries() const { return m_entries; }
    int count() const { return int(m_entries.size()); }
    bool isEmpty() const { return m_entries.isEmpty(); }
    const FileObj &at(int row) const { return m_entries.at(row); }
    bool contains(const QString &path) const;
    bool contains(const QByteArray &path) const;
    void clear() { m_entries.clear(); }

    int selectedCount() const;
    SelectState returnSelectAllState() const;
    // "已选择：%d/%d 项" or "共 %d 项".
    QString selectionText() const;
    void toggleSelected(int row);
    void setSelected(int row, bool selected);
    // The select-all button: all become deselected in state All, selected otherwise.
    void setAllSelectOrNoSelect();

    // Key 0 by name (literal, case-sensitive), any other key by size (a
    // folder by what it holds, once that is measured).
    static FileObjList sorted(FileObjList list, int key, bool descending);
    void replaceEntries(const FileObjList &entries) { m_entries = entries; }
    // Takes the order of a sorted copy made from an earlier state of the
    // list: entries keep their current state, entries added since stay at
    // the end, entries removed since stay removed.
    void adoptOrder(const FileObjList &sortedCopy);

    // The folders whose contents are not measured yet.
    FileObjList unmeasuredFolders() const;
    // Records what a folder entry holds; false when no such folder is listed.
    bool setContentsMeasured(const QByteArray &path, qint64 bytes, qint64 allocated, bool incomplete);
    // The row of the entry with this path, or -1.
    int rowOf(const QByteArray &path) const;

    // The selected entries in list order: what a run erases.
    FileObjList selectedEntries() const;
    // The end of a run: the selected entries leave the list, the others stay.
    void removeSelected();

private:
    FileObjList m_entries;
};
