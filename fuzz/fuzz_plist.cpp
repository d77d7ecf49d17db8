// Property lists arrive from the disk utility's answers, the settings file and
// the update description: XML or binary, any bytes at all.
#include "FuzzSupport.h"

#include "core/settings/Plist.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    ensureApplication();
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::optional<QVariant> value = Plist::parse(bytes);
    if (!value)
        return 0;
    // What was read must write back as a list that reads again.
    const QByteArray xml = Plist::toXml(*value);
    FUZZ_ASSERT(!xml.isEmpty());
    FUZZ_ASSERT(Plist::parse(xml).has_value());
    return 0;
}
