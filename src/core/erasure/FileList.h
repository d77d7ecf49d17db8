#pragma once

#include "core/erasure/FileObj.h"

#include <QStringList>

// The File Eraser's list of chosen items: adding with the refusal rules ("/"
// ends a batch, duplicates are skipped, NTFS volumes are refused), selection
// and its counts, sorting, the job list and the per-entry results of a run.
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
    // Adds one path; false (and nothing added) when it lies on NTFS.
    bool addFileToArr(const QString &path, bool isDir);

    // Whether path lies on an NTFS volume (also through ntfs-3g).
    static bool isOnNtfs(const QString &path);

    const FileObjList &entries() const { return m_entries; }
    int count() const { return int(m_entries.size()); }
    bool isEmpty() const { return m_entries.isEmpty(); }
    const FileObj &at(int row) const { return m_entries.at(row); }
    bool contains(const QString &path) const;
    void clear() { m_entries.clear(); }

    int selectedCount() const;
    SelectState returnSelectAllState() const;
    // "已选择: %d/%d 个文件" or "总: %d 个文件".
    QString selectionText() const;
    void toggleSelected(int row);
    void setSelected(int row, bool selected);
    // The select-all button: all become deselected in state All, selected otherwise.
    void setAllSelectOrNoSelect();

    // Key 0 by name (literal, case-sensitive), any other key by size.
    static FileObjList sorted(FileObjList list, int key, bool descending);
    void replaceEntries(const FileObjList &entries) { m_entries = entries; }

    // The ordered job for the runner from the selected entries.
    FileObjList buildJobList() const;
    // The end of a run: every selected entry gets "擦除失败" when something is
    // still at its path, "擦除成功" otherwise; those entries are taken out of
    // the list and returned in order, for the history.
    FileObjList takeSelectedWithResults();

private:
    FileObjList m_entries;
};
