#pragma once

// What a removal that a tool does (dpkg, flatpak) gives back on the disk,
// as the inodes it frees: measured before the removal, each inode once with
// the blocks it holds, and looked at again afterwards, so that what is said
// to be freed is what went.
//
// A package's footprint is the files its list names (its configuration files
// only when it is purged). A Flatpak's is its deployed folder, and the
// objects of the installation's repository that the deployment's files are
// hard links of when nothing else links them: those go with it, and each is
// counted once.

#include "core/jobs/CancelToken.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <sys/types.h>

class Footprint
{
public:
    static Footprint ofPackage(const QString &package, bool purge);
    // deployment: the Flatpak's folder of the installation (app/ID);
    // repository: the installation's repo/objects.
    static Footprint ofFlatpak(const QByteArray &deployment, const QByteArray &repository,
                               const CancelToken &cancel = {});

    uint64_t bytes() const { return m_bytes; }
    // Of those, what no name holds any more.
    uint64_t freedNow() const;

private:
    struct Inode {
        dev_t device = 0;
        ino_t inode = 0;
        uint64_t bytes = 0;
        QList<QByteArray> names;
    };
    QList<Inode> m_inodes;
    uint64_t m_bytes = 0;
};
