#include "core/erasure/FileList.h"

#include "core/erasure/EraseTexts.h"
#include "core/log/Log.h"
#include "platform/FileSystem.h"
#include "platform/MountTable.h"
#include "platform/Paths.h"
#include "platform/Services.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <algorithm>

namespace {

// What the desktop knows about the volume under path, for the log line that
// precedes the NTFS decision.
void logVolumeInfo(const QString &format, const QString &path, const QString &desc)
{
    platform::MountEntry m;
    const bool found = platform::mountForPath(path, &m);
    // The slash keeps a sibling whose name merely begins like the volumes folder from counting as
    // removable.
    const bool removable = found && m.mountPoint.startsWith(platform::volumesRoot() + QLatin1Char('/'));
    const bool writable = found && QFileInfo(m.mountPoint).isWritable();
    const bool unmountable = found && m.mountPoint != QLatin1String("/");
    QString line = format;
    // Each label is part of the search text because %i and %@ occur several times; replacing a
    // bare %i would put this value in every slot.
    line.replace(QLatin1String("Result:%i"), QStringLiteral("Result:%1").arg(found ? 1 : 0));
    line.replace(QLatin1String("Volume: %@"), QStringLiteral("Volume: ") + m.mountPoint);
    line.replace(QLatin1String("Removable:%i"), QStringLiteral("Removable:%1").arg(removable ? 1 : 0));
    line.replace(QLatin1String("W:%i"), QStringLiteral("W:%1").arg(writable ? 1 : 0));
    line.replace(QLatin1String("Unmountable:%i"), QStringLiteral("Unmountable:%1").arg(unmountable ? 1 : 0));
    line.replace(QLatin1String("Desc:%@"),
                 QStringLiteral("Desc:") + (desc.isEmpty() ? QStringLiteral("(null)") : desc));
    line.replace(QLatin1String("type:%@"), QStringLiteral("type:") + m.fsType);
    Log::write(line);
}

bool descriptionIsNtfs(const QString &desc)
{
    // A substring match without regard to case, so "NTFS" and "ntfs-3g" both count. An empty
    // description counts as not NTFS.
    return !desc.isEmpty() && desc != QLatin1String("(null)") && desc.toLower().contains(QLatin1String("ntfs"));
}

} // namespace

bool FileList::isOnNtfs(const QString &path)
{
    return descriptionIsNtfs(platform::fileSystemDescription(path));
}

QList<QByteArray> FileList::localPathsFromUriList(const QByteArray &uriList)
{
    QList<QByteArray> paths;
    for (QByteArray line : uriList.split('\n')) {
        // Trimming also removes the carriage return of lines that end in CRLF.
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith('#') || !line.toLower().startsWith("file:"))
            continue;
        QByteArray rest = line.mid(5);
        if (rest.startsWith("//")) {
            // An authority: only this machine's own files can be erased here.
            const qsizetype slash = rest.indexOf('/', 2);
            // For "//localhost/home/a" the slash is at 11, so the host is the 9 bytes after "//"
            // and rest becomes "/home/a". With "///home/a" the host is empty.
            const QByteArray host = rest.mid(2, slash < 0 ? -1 : slash - 2).toLower();
            if (slash < 0 || (!host.isEmpty() && host != "localhost"))
                continue;
            rest = rest.mid(slash);
        }
        // Decoding comes after the split into lines and the cut of the host, so an encoded newline
        // or slash cannot disturb either.
        QByteArray path = QByteArray::fromPercentEncoding(rest);
        // A NUL byte would end the path early in a system call, which would then act on a
        // different name.
        if (!path.startsWith('/') || path.contains('\0'))
            continue;
        // "file:///home/u/dir/" names the folder itself.
        while (path.size() > 1 && path.endsWith('/'))
            path.chop(1);
        paths.append(path);
    }
    return paths;
}

bool FileList::rawPathForChosen(const QString &path, QByteArray *raw)
{
    if (!path.startsWith(QLatin1Char('/')))
        return false;
    QByteArray found;
    // Walks down from "/" and extends found by one real name per level. Empty parts are skipped,
    // so "/" itself yields no component and comes back as "/".
    for (const QString &component : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        const QByteArray folder = found.isEmpty() ? QByteArray("/") : found;
        QList<QByteArray> names;
        if (!platform::systemServices().fileSystem->listFolder(folder, &names))
            return false;
        QList<QByteArray> matches;
        for (const QByteArray &name : std::as_const(names)) {
            if (QFile::decodeName(name) == component)
                matches.append(name);
        }
        // Two names with different bytes can decode to the same text; guessing between them could
        // erase the wrong file, so the whole lookup fails and raw stays untouched.
        if (matches.size() != 1)
            return false;
        found += '/' + matches.first();
    }
    *raw = found.isEmpty() ? QByteArray("/") : found;
    return true;
}

bool FileList::isOnNtfs(const QByteArray &path)
{
    // A name that does not decode cannot be looked up as text; its folder
    // lies on the same volume unless the entry is a mount point itself.
    QByteArray probe = path;
    // A name is usable as text only if decoding and encoding give the same bytes back. Otherwise
    // the last component is cut and the rest tried again, stopping before the path would become
    // empty.
    while (QFile::encodeName(QFile::decodeName(probe)) != probe && probe.lastIndexOf('/') > 0)
        probe.truncate(probe.lastIndexOf('/'));
    return isOnNtfs(QFile::decodeName(probe));
}

FileList::AddResult FileList::addPaths(const QStringList &paths, Source source)
{
    QList<QByteArray> raw;
    for (const QString &p : paths)
        raw.append(QFile::encodeName(p));
    return addRawPaths(raw, source);
}

FileList::AddResult FileList::addRawPaths(const QList<QByteArray> &paths, Source source)
{
    AddResult result;
    if (paths.isEmpty())
        return result;
    const QString first = EraseTexts::displayPath(paths.first());
    const QString desc = platform::fileSystemDescription(first);
    if (source == Source::OpenPanel) {
        // The journal keeps what is logged: the count of the choice, never its names.
        Log::write(QStringLiteral("=======:::: |%1|").arg(paths.size()));
        logVolumeInfo(QStringLiteral("Result:%i Volume: %@, Removable:%i, W:%i, Unmountable:%i, Desc:%@, type:%@"),
                      first, desc);
    }
    // The first path speaks for the whole batch: when it lies on NTFS nothing is added. Later
    // paths are checked singly in addFileToArr, so a result can have both added items and
    // ntfsRefused set.
    if (descriptionIsNtfs(desc)) {
        if (source == Source::Drop)
            logVolumeInfo(QStringLiteral("viewDragAction : Result:%i Volume: %@, Removable:%i, W:%i, "
                                         "Unmountable:%i, Desc:%@, type:%@"),
                          first, desc);
        result.ntfsRefused = true;
        return result;
    }
    for (const QByteArray &raw : paths) {
        const QString path = EraseTexts::displayPath(raw);
        // Entries added before "/" stay in the list; the paths after it are not looked at.
        if (raw == "/") {
            result.stoppedAtRoot = true;
            break;
        }
        // The list grows during the loop, so a path repeated within one batch is caught here too.
        if (contains(raw))
            continue;
        const bool isDir = FileObj::treatAsFolder(raw);
        if (source == Source::Drop) {
            Log::write(QStringLiteral("--------------- : "));
            Log::write(isDir ? QStringLiteral("2--------------- : ") : QStringLiteral("1--------------- : "));
        }
        if (addFileToArr(raw, isDir))
            ++result.added;
        else
            result.ntfsRefused = true;
    }
    return result;
}

bool FileList::addFileToArr(const QString &path, bool isDir)
{
    return addFileToArr(QFile::encodeName(path), isDir);
}

bool FileList::addFileToArr(const QByteArray &path, bool isDir)
{
    if (isOnNtfs(path))
        return false;
    m_entries.append(FileObj::fromRawPath(path, isDir));
    return true;
}

bool FileList::contains(const QString &path) const
{
    return contains(QFile::encodeName(path));
}

bool FileList::contains(const QByteArray &path) const
{
    return std::any_of(m_entries.cbegin(), m_entries.cend(), [&](const FileObj &o) { return o.path == path; });
}

int FileList::selectedCount() const
{
    return int(std::count_if(m_entries.cbegin(), m_entries.cend(), [](const FileObj &o) { return o.isSelect; }));
}

FileList::SelectState FileList::returnSelectAllState() const
{
    const int selected = selectedCount();
    // Must come before the comparison with count(), or an empty list would report All, as 0 equals
    // 0.
    if (selected == 0)
        return SelectState::None;
    return selected == count() ? SelectState::All : SelectState::Some;
}

QString FileList::selectionText() const
{
    const int selected = selectedCount();
    // With 2 of 5 selected this gives "已选择：2/5 项"; with none selected, "共 5 项".
    if (selected > 0)
        return QStringLiteral("已选择：%1/%2 项").arg(selected).arg(count());
    return QStringLiteral("共 %1 项").arg(count());
}

void FileList::toggleSelected(int row)
{
    if (row >= 0 && row < count())
        m_entries[row].isSelect = !m_entries[row].isSelect;
}

void FileList::setSelected(int row, bool selected)
{
    if (row >= 0 && row < count())
        m_entries[row].isSelect = selected;
}

void FileList::setAllSelectOrNoSelect()
{
    if (m_entries.isEmpty())
        return;
    // Decided once before the loop, since each change to an entry would alter the state.
    const bool select = returnSelectAllState() != SelectState::All;
    for (FileObj &o : m_entries)
        o.isSelect = select;
}

FileObjList FileList::sorted(FileObjList list, int key, bool descending)
{
    // Equal entries keep their order. Descending uses > rather than a negated <, which would be
    // true for equal entries and break the strict ordering that the sort requires.
    std::stable_sort(list.begin(), list.end(), [key, descending](const FileObj &a, const FileObj &b) {
        if (key == 0) {
            const int c = QString::compare(a.name, b.name, Qt::CaseSensitive);
            return descending ? c > 0 : c < 0;
        }
        // Key 2 ("占用空间") is the space taken on disk, not the size.
        const qint64 x = key == 2 ? a.allocated : a.size;
        const qint64 y = key == 2 ? b.allocated : b.size;
        return descending ? x > y : x < y;
    });
    return list;
}

void FileList::adoptOrder(const FileObjList &sortedCopy)
{
    QHash<QByteArray, FileObj> current;
    for (const FileObj &o : std::as_const(m_entries))
        current.insert(o.path, o);
    FileObjList merged;
    for (const FileObj &o : sortedCopy) {
        auto it = current.find(o.path);
        if (it != current.end()) {
            merged.append(*it);
            current.erase(it);
        }
    }
    for (const FileObj &o : std::as_const(m_entries)) {
        if (current.contains(o.path))
            merged.append(o);
    }
    m_entries = merged;
}

FileObjList FileList::unmeasuredFolders() const
{
    FileObjList folders;
    std::copy_if(m_entries.cbegin(), m_entries.cend(), std::back_inserter(folders),
                 [](const FileObj &o) { return o.isDir && !o.contentsMeasured; });
    return folders;
}

bool FileList::setContentsMeasured(const QByteArray &path, qint64 bytes, qint64 allocated, bool incomplete)
{
    const int row = rowOf(path);
    if (row < 0 || !m_entries.at(row).isDir)
        return false;
    FileObj &o = m_entries[row];
    o.size = bytes;
    o.allocated = allocated;
    o.contentsMeasured = true;
    o.contentsIncomplete = incomplete;
    return true;
}

int FileList::rowOf(const QByteArray &path) const
{
    for (int i = 0; i < m_entries.size(); ++i) {
        if (m_entries.at(i).path == path)
            return i;
    }
    return -1;
}

FileObjList FileList::selectedEntries() const
{
    FileObjList selected;
    std::copy_if(m_entries.cbegin(), m_entries.cend(), std::back_inserter(selected),
                 [](const FileObj &o) { return o.isSelect; });
    return selected;
}

void FileList::removeSelected()
{
    // Only the selection counts here, not failStr, so an entry that failed leaves as well.
    m_entries.removeIf([](const FileObj &o) { return o.isSelect; });
}
