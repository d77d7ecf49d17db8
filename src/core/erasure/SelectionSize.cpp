#include "core/erasure/SelectionSize.h"

#include <ftw.h>
#include <sys/stat.h>

namespace {

// nftw offers no context pointer: one walk at a time per thread.
thread_local SelectionSize *t_counting = nullptr;
thread_local const CancelToken *t_cancel = nullptr;

int countEntry(const char *, const struct stat *st, int kind, struct FTW *)
{
    if (t_cancel->isCancelled())
        return 1; // ends the walk
    switch (kind) {
    case FTW_F:
    case FTW_SL:
    case FTW_SLN:
        ++t_counting->filesInside;
        // A link's own size, as the engine removes the link and not its target.
        t_counting->bytes += st->st_size;
        t_counting->allocated += qint64(st->st_blocks) * 512; // st_blocks counts 512-byte units on Linux
        break;
    case FTW_DNR:
    case FTW_NS: t_counting->incomplete = true; break;
    default: break;
    }
    return 0;
}

} // namespace

SelectionSize SelectionSize::measure(const FileObjList &entries, const CancelToken &cancel)
{
    SelectionSize size;
    for (const FileObj &e : entries) {
        ++size.items;
        struct stat st {
        };
        if (::lstat(e.path.constData(), &st) != 0) {
            size.incomplete = true;
            continue;
        }
        if (!S_ISDIR(st.st_mode)) {
            size.bytes += st.st_size;
            size.allocated += qint64(st.st_blocks) * 512;
            continue;
        }
        ++size.folders;
        t_counting = &size;
        t_cancel = &cancel;
        // FTW_PHYS: a link is counted as itself; FTW_MOUNT: another file
        // system mounted inside is not what the engine erases either.
        if (::nftw(e.path.constData(), countEntry, 32, FTW_PHYS | FTW_MOUNT) != 0)
            size.incomplete = true;
        t_counting = nullptr;
        t_cancel = nullptr;
    }
    return size;
}

SelectionSize &SelectionSize::operator+=(const SelectionSize &other)
{
    items += other.items;
    folders += other.folders;
    filesInside += other.filesInside;
    bytes += other.bytes;
    allocated += other.allocated;
    incomplete = incomplete || other.incomplete;
    return *this;
}
