// The update description is downloaded from the maker's site: its dictionary
// feeds the version comparison and the what-is-new lines of the dialog.
#include "FuzzSupport.h"

#include "core/settings/Plist.h"
#include "core/update/UpdateCheck.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    ensureApplication();
    if (qint64(size) > UpdateCheck::kMaxDescriptionBytes)
        return 0; // the download stops there
    const std::optional<QVariant> root = Plist::parse(
        QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size)));
    if (!root || root->typeId() != QMetaType::QVariantMap)
        return 0;
    const std::optional<QVariantMap> description = root->toMap();
    (void)UpdateCheck::publishedVersion(description);
    (void)UpdateCheck::publishedVersionText(description);
    const QStringList lines = UpdateCheck::whatIsNewLines(*description);
    FUZZ_ASSERT(lines.size() <= description->size());
    return 0;
}
