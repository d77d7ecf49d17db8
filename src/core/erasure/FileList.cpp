#include "core/erasure/FileList.h"

#include "core/erasure/JobList.h"
#include "core/log/Log.h"
#include "platform/FileSystem.h"
#include "platform/MountTable.h"
#include "platform/Paths.h"

#include <QFileInfo>

#include <algorithm>

namespace {

// What the desktop knows about the volume under path, for the log line that
// precedes the NTFS decision.
void logVolumeInfo(const QString &format, const QString &path, const QString &desc)
{
    platform::MountEntry m;
    const bool found = platform::mountForPath(path, &m);
    const bool removable = found && m.mountPoint.startsWith(platform::volumesRoot() + QLatin1Char('/'));
    const bool writable = found && QFileInfo(m.mountPoint).isWritable();
    const bool unmountable = found && m.mountPoint != QLatin1String("/");
    QString line = format;
    line.replace(QLatin1String("Result:%i"), QStringLiteral("Result:%1").arg(found ? 1 : 0));
    line.replace(QLatin1String("Volume: %@"), QStringLiteral("Volume: ") + m.mountPoint);
    line.replace(QLatin1String("Removable:%i"), QStringLiteral("Removable:%1").arg(removable ? 1 : 0));
    line.replace(QLatin1String("W:%i"), QStringLiteral("W:%1").arg(writable ? 1 : 0));
    line.replace(QLatin1String("Unmountable:%i"), QStringLiteral("Unmountable:%1").arg(unmountable ? 1 : 0));
    line.replace(QLatin1String("Desc:%@"), QStringLiteral("Desc:") + (desc.isEmpty() ? QStringLiteral("(null)") : desc));
    line.replace(QLatin1String("type:%@"), QStringLiteral("type:") + m.fsType);
    Log::write(line);
}

bool descriptionIsNtfs(const QString &desc)
{
    return !desc.isEmpty() && desc != QLatin1String("(null)") && desc.toLower().contains(QLatin1String("ntfs"));
}

} // namespace

bool FileList::isOnNtfs(const QString &path)
{
    return descriptionIsNtfs(platform::fileSystemDescription(path));
}

FileList::AddResult FileList::addPaths(const QStringList &paths, Source source)
{
    AddResult result;
    if (paths.isEmpty())
        return result;
    const QString first = paths.first();
    const QString desc = platform::fileSystemDescription(first);
    if (source == Source::OpenPanel) {
        Log::write(QStringLiteral("=======:::: |%1|").arg(first));
        logVolumeInfo(QStringLiteral("Result:%i Volume: %@, Removable:%i, W:%i, Unmountable:%i, Desc:%@, type:%@"),
                      first, desc);
    }
    if (descriptionIsNtfs(desc)) {
        if (source == Source::Drop)
            logVolumeInfo(QStringLiteral("viewDragAction : Result:%i Volume: %@, Removable:%i, W:%i, "
                                         "Unmountable:%i, Desc:%@, type:%@"),
                          first, desc);
        result.ntfsRefused = true;
        return result;
    }
    for (const QString &path : paths) {
        if (path == QLatin1String("/")) {
            result.stoppedAtRoot = true;
            break;
        }
        if (contains(path))
            continue;
        const bool isDir = FileObj::treatAsFolder(path);
        if (source == Source::Drop) {
            Log::write(QStringLiteral("--------------- : %1").arg(path));
            Log::write((isDir ? QStringLiteral("2--------------- : %1") : QStringLiteral("1--------------- : %1")).arg(path));
        }
        if (addFileToArr(path, isDir))
            ++result.added;
        else
            result.ntfsRefused = true;
    }
    return result;
}

bool FileList::addFileToArr(const QString &path, bool isDir)
{
    if (isOnNtfs(path))
        return false;
    m_entries.append(FileObj::fromPath(path, isDir));
    return true;
}

bool FileList::contains(const QString &path) const
{
    return std::any_of(m_entries.cbegin(), m_entries.cend(), [&](const FileObj &o) { return o.url == path; });
}

int FileList::selectedCount() const
{
    return int(std::count_if(m_entries.cbegin(), m_entries.cend(), [](const FileObj &o) { return o.isSelect; }));
}

FileList::SelectState FileList::returnSelectAllState() const
{
    const int selected = selectedCount();
    if (selected == 0)
        return SelectState::None;
    return selected == count() ? SelectState::All : SelectState::Some;
}

QString FileList::selectionText() const
{
    const int selected = selectedCount();
    if (selected > 0)
        return QStringLiteral("已选择: %1/%2 个文件").arg(selected).arg(count());
    return QStringLiteral("总: %1 个文件").arg(count());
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
    const bool select = returnSelectAllState() != SelectState::All;
    for (FileObj &o : m_entries)
        o.isSelect = select;
}

FileObjList FileList::sorted(FileObjList list, int key, bool descending)
{
    std::stable_sort(list.begin(), list.end(), [key, descending](const FileObj &a, const FileObj &b) {
        if (key == 0) {
            const int c = QString::compare(a.name, b.name, Qt::CaseSensitive);
            return descending ? c > 0 : c < 0;
        }
        return descending ? a.size > b.size : a.size < b.size;
    });
    return list;
}

FileObjList FileList::buildJobList() const
{
    return ::buildJobList(m_entries);
}

FileObjList FileList::takeSelectedWithResults()
{
    FileObjList done;
    FileObjList kept;
    for (FileObj o : m_entries) {
        if (!o.isSelect) {
            kept.append(o);
            continue;
        }
        const QFileInfo fi(o.url);
        o.failStr = (fi.exists() || fi.isSymLink()) ? QStringLiteral("擦除失败") : QStringLiteral("擦除成功");
        done.append(o);
    }
    m_entries = kept;
    return done;
}
