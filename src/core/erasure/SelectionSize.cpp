#include "core/erasure/SelectionSize.h"

#include <ftw.h>
#include <sys/stat.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <utility>

namespace {

using Key = std::pair<quint64, quint64>;

struct Counting {
    SelectionSize *size = nullptr;
    std::map<Key, SelectionSize::Linked> linked;

    void file(const struct stat &st)
    {
        // A link's own size, as the engine removes the link and not its target.
        if (!S_ISREG(st.st_mode) || st.st_nlink <= 1) {
            size->bytes += st.st_size;
            size->allocated += qint64(st.st_blocks) * 512; // st_blocks counts 512-byte units on Linux
            return;
        }
        SelectionSize::Linked &l = linked[{quint64(st.st_dev), quint64(st.st_ino)}];
        l.device = quint64(st.st_dev);
        l.inode = quint64(st.st_ino);
        l.size = st.st_size;
        l.allocated = qint64(st.st_blocks) * 512;
        l.links = quint64(st.st_nlink);
        ++l.chosenNames;
    }
};

// nftw offers no context pointer: one walk at a time per thread.
thread_local Counting *t_counting = nullptr;
thread_local const CancelToken *t_cancel = nullptr;

int countEntry(const char *, const struct stat *st, int kind, struct FTW *)
{
    if (t_cancel->isCancelled())
        return 1; // ends the walk
    switch (kind) {
    case FTW_F:
    case FTW_SL:
    case FTW_SLN:
        ++t_counting->size->filesInside;
        t_counting->file(*st);
        break;
    case FTW_DNR:
    case FTW_NS: t_counting->size->incomplete = true; break;
    default: break;
    }
    return 0;
}

// What the files with several names add: the engine overwrites a content
// once its last name is reached; while a name outside the entries remains,
// it only removes the chosen ones.
struct LinkedPart {
    qint64 bytes = 0;
    qint64 allocated = 0;
    qint64 keptFiles = 0;
    qint64 keptBytes = 0;
};

LinkedPart linkedPart(const std::vector<SelectionSize::Linked> &linked)
{
    LinkedPart p;
    for (const SelectionSize::Linked &l : linked) {
        if (l.chosenNames >= l.links) {
            p.bytes += l.size;
            p.allocated += l.allocated;
        } else {
            ++p.keptFiles;
            p.keptBytes += l.size;
        }
    }
    return p;
}

void settle(SelectionSize &size, const LinkedPart &before)
{
    const LinkedPart now = linkedPart(size.linked);
    size.bytes += now.bytes - before.bytes;
    size.allocated += now.allocated - before.allocated;
    size.keptFiles = now.keptFiles;
    size.keptBytes = now.keptBytes;
}

} // namespace

SelectionSize SelectionSize::measure(const FileObjList &entries, const CancelToken &cancel)
{
    SelectionSize size;
    Counting counting;
    counting.size = &size;
    for (const FileObj &e : entries) {
        ++size.items;
        struct stat st {
        };
        if (::lstat(e.path.constData(), &st) != 0) {
            size.incomplete = true;
            continue;
        }
        if (!S_ISDIR(st.st_mode)) {
            counting.file(st);
            continue;
        }
        ++size.folders;
        t_counting = &counting;
        t_cancel = &cancel;
        // FTW_PHYS: a link is counted as itself; FTW_MOUNT: another file
        // system mounted inside is not what the engine erases either.
        if (::nftw(e.path.constData(), countEntry, 32, FTW_PHYS | FTW_MOUNT) != 0)
            size.incomplete = true;
        t_counting = nullptr;
        t_cancel = nullptr;
    }
    size.linked.reserve(counting.linked.size());
    for (const auto &[key, l] : counting.linked)
        size.linked.push_back(l);
    settle(size, LinkedPart{});
    return size;
}

SelectionSize &SelectionSize::operator+=(const SelectionSize &other)
{
    const LinkedPart mine = linkedPart(linked);
    const LinkedPart theirs = linkedPart(other.linked);
    items += other.items;
    folders += other.folders;
    filesInside += other.filesInside;
    bytes += other.bytes - theirs.bytes;
    allocated += other.allocated - theirs.allocated;
    incomplete = incomplete || other.incomplete;
    // One content met in both counts all the names of it they hold.
    std::vector<Linked> merged;
    merged.reserve(linked.size() + other.linked.size());
    const auto byInode = [](const Linked &a, const Linked &b) {
        return std::pair(a.device, a.inode) < std::pair(b.device, b.inode);
    };
    std::merge(linked.cbegin(), linked.cend(), other.linked.cbegin(), other.linked.cend(), std::back_inserter(merged),
               byInode);
    linked.clear();
    for (const Linked &l : merged) {
        if (!linked.empty() && linked.back().device == l.device && linked.back().inode == l.inode)
            linked.back().chosenNames += l.chosenNames;
        else
            linked.push_back(l);
    }
    settle(*this, mine);
    return *this;
}
