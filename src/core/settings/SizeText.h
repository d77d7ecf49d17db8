#pragma once

#include <QString>

#include <cstdint>

// Byte counts as the decimal size texts the screens show ("1.50 GB").
namespace SizeText {

// The shared rule: 字节, KB, MB, GB, TB (unsigned input; the screens' form).
QString byteToSizeWithByte(uint64_t bytes);
// The same rule for signed counts (the browser cleaner's form).
QString longlongDiskSize(int64_t bytes);
// No byte form and no TB: the uninstaller's form.
QString convertVolSpace(uint64_t bytes);
// Bytes as an integer below 1000, no TB: the volume lists' form.
QString convertSize2String(uint64_t bytes);

// How a size text ends, for reading it back.
enum SuffixForm {
    BlankAndUnit, // "1.50 GB": the last three characters are cut off (the uninstaller's list)
    UnitOnly,     // the last two (the uninstaller's size menu)
};
// A size text back to bytes, in single precision as it was shown ("0.51 KB"
// is 510): KB, MB, GB and TB; anything unreadable, zero or of another unit
// gives 0.
uint64_t sizeFromText(const QString &text, SuffixForm form);

} // namespace SizeText
