#pragma once

#include <QString>

#include <cstdint>

// Byte counts as the decimal size texts the screens show ("1.50 GB").
namespace SizeText {

// The shared rule: byte, KB, MB, GB, TB (unsigned input; the screens' form).
QString byteToSizeWithByte(uint64_t bytes);
// The same rule for signed counts (the browser cleaner's form).
QString longlongDiskSize(int64_t bytes);
// No byte form and no TB: the uninstaller's form.
QString convertVolSpace(uint64_t bytes);
// Bytes as an integer below 1000, no TB: the volume lists' form.
QString convertSize2String(uint64_t bytes);

} // namespace SizeText
