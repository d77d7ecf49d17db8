#include "platform/linux/fs/FileSystem.h"

QString FileSystem::normaliseLabel(const QString &label) const
{
    // Cut on whole characters until the UTF-8 form fits.
    QString out = label;
    while (out.toUtf8().size() > maxLabelLength())
        out.chop(1);
    return out;
}
