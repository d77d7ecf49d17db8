#include "core/erasure/SelectionSize.h"

#include <QByteArray>
#include <QSet>

#include <ftw.h>
#include <sys/stat.h>

#include <map>
#include <utility>

namespace {

// A file with several names, and the names of it the choice holds.
struct Linked {
    qint64 size = 0;
    nlink_t links = 0;
    QSet<QByteArray> chosenNames;
};

struct Counting {
    SelectionSize *size = nullptr;
    std::map<std::pair<dev_t, ino_t>, Linked> linked;

    void file(const char *path, const struct stat &st)
    {
        // A link's own size, as the engine removes the link and not its target.
        if (!S_ISREG(st.st_mode) || st.st_nlink <= 1) {
            size->bytes += st.st_size;
            return;
        }
        Linked &l = linked[{st.st_dev, st.st_ino}];
        l.size = st.st_size;
        l.links = st.st_nlink;
        l.chosenNames.insert(QByteArray(path));
    }
};

// nftw offers no context pointer: one walk at a time per thread.
thread_local Counting *t_counting = nullptr;

int countEntry(const char *path, const struct stat *st, int kind, struct FTW *)
{
    switch (kind) {
    case FTW_F:
    case FTW_SL:
    case FTW_SLN:
        ++t_counting->size->filesInside;
        t_counting->file(path, *st);
        break;
    case FTW_DNR:
    case FTW_NS: t_counting->size->incomplete = true; break;
    default: break;
    }
    return 0;
}

} // namespace

SelectionSize SelectionSize::measure(const FileObjList &entries)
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
            counting.file(e.path.constData(), st);
            continue;
        }
        ++size.folders;
        t_counting = &counting;
        // FTW_PHYS: a link is counted as itself; FTW_MOUNT: another file
        // system mounted inside is not what the engine erases either.
        if (::nftw(e.path.constData(), countEntry, 32, FTW_PHYS | FTW_MOUNT) != 0)
            size.incomplete = true;
        t_counting = nullptr;
    }
    // The engine overwrites a content once its last name is reached; while
    // a name outside the choice remains, it only removes the chosen ones.
    for (const auto &[inode, l] : counting.linked) {
        if (nlink_t(l.chosenNames.size()) >= l.links) {
            size.bytes += l.size;
        } else {
            ++size.keptFiles;
            size.keptBytes += l.size;
        }
    }
    return size;
}
