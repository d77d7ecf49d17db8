// What the volume listings parse: the kernel's mount table (first byte odd) or
// a disk utility answer (first byte even), a property list read as one
// volume's description (a record of both listings) and as the disk listing.
#include "FuzzSupport.h"

#include "core/settings/Plist.h"
#include "core/volumes/DeviceDescription.h"
#include "core/volumes/VolumeObj.h"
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
    const std::optional<QVariantMap> answer = root->toMap();
    if (const std::optional<DeviceDescription> d = DeviceDescription::fromPlist(answer)) {
        for (const VolumeObj::Listing listing : {VolumeObj::Listing::WipeDisk, VolumeObj::Listing::DiskTools}) {
            const VolumeObj v = VolumeObj::fromDescription(*d, listing);
            (void)v.totalSizeText();
            (void)v.freeSizeText();
            (void)v.kindImageName();
        }
        (void)d->displayName();
    }
    (void)DiskListing::fromPlist(answer);
    return 0;
}
