// What the volume listings read from outside: the kernel's mount table, and
// what the disk service says of each device (labels, mount points, partition
// and file-system types, sizes, all of them the devices' own words). The
// input is a mount table, then after a NUL byte one device per line
// ("name|fsType|label|uuid|size|mountPoint,mountPoint|partitionType"), then
// after another NUL a word a user typed for dravoni-cli disk.
#include "FuzzSupport.h"

#include "core/volumes/VolumeManager.h"
#include "core/volumes/VolumeObj.h"
#include "core/volumes/WipeDiskVolumeScan.h"
#include "platform/DeviceLookup.h"
#include "platform/MountTable.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    ensureApplication();
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    const QList<QByteArray> parts = bytes.split('\0');
    const QList<platform::MountEntry> table = platform::parseMountInfo(parts.value(0));

    platform::DiskSnapshot s;
    const QString whole = QStringLiteral("/org/freedesktop/UDisks2/block_devices/disk");
    for (const QByteArray &line : parts.value(1).split('\n')) {
        const QStringList f = QString::fromUtf8(line).split(QLatin1Char('|'));
        platform::BlockDevice b;
        b.name = f.value(0);
        b.device = QStringLiteral("/dev/") + b.name;
        b.objectPath = QStringLiteral("/org/freedesktop/UDisks2/block_devices/") + b.name;
        b.fsType = f.value(1);
        b.hasFileSystem = !b.fsType.isEmpty();
        b.usage = b.hasFileSystem ? QStringLiteral("filesystem") : QString();
        b.label = f.value(2);
        b.uuid = f.value(3);
        b.size = f.value(4).toULongLong();
        b.mountPoints = f.value(5).split(QLatin1Char(','), Qt::SkipEmptyParts);
        if (f.size() > 6)
            b.partition = platform::BlockDevice::Partition{whole, f.value(6), QString(), int(s.blocks.size()), false};
        s.blocks << b;
    }
    for (const VolumeObj &v : VolumeManager::volumesOf(s)) {
        (void)v.totalSizeText();
        (void)v.freeSizeText();
        (void)v.whereText();
    }
    (void)WipeDiskVolumeScan::mountedVolumesOf(table, s);
    (void)platform::findDevice(s, QString::fromUtf8(parts.value(2)));
    return 0;
}
