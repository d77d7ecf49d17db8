// What the volume listings parse: the kernel's mount table (first byte odd) or
// a disk utility answer (first byte even), a property list whose dictionary
// becomes a volume record of both listings.
#include "FuzzSupport.h"

#include "core/settings/Plist.h"
#include "core/volumes/VolumeManager.h"
#include "core/volumes/VolumeObj.h"
#include "core/volumes/WipeDiskVolumeScan.h"
#include "platform/MountTable.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    ensureApplication();
    if (size == 0)
        return 0;
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    if (data[0] & 1) {
        (void)platform::parseMountInfo(bytes);
        return 0;
    }
    const std::optional<QVariant> root = Plist::parse(bytes);
    if (!root || root->typeId() != QMetaType::QVariantMap)
        return 0;
    const QVariantMap description = root->toMap();
    (void)WipeDiskVolumeScan::volumeFromDescription(description);
    (void)VolumeObj::fromVolumeInfo(VolumeManager::MakeVolumeInfo(description));
    return 0;
}
