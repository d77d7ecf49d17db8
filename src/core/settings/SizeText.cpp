#include "core/settings/SizeText.h"

namespace SizeText {
namespace {

// The quotient is computed in double precision and reduced to single precision
// before it is printed; that is what makes 999,999 bytes read "1000.00 KB".
QString unit(double bytes, double divisor, const char *format)
{
    const float q = float(bytes / divisor);
    return QString::asprintf(format, double(q));
}

} // namespace

QString byteToSizeWithByte(uint64_t n)
{
    if (n < 1000ULL)
        return QString::asprintf("%.0f byte", double(float(n)));
    if (n <= 999999ULL)
        return unit(double(n), 1e3, "%.2f KB");
    if (n <= 999999999ULL)
        return unit(double(n), 1e6, "%.2f MB");
    if (n <= 999999999999ULL)
        return unit(double(n), 1e9, "%.2f GB");
    return unit(double(n), 1e12, "%.2f TB");
}

QString longlongDiskSize(int64_t n)
{
    if (n < 1000LL)
        return QString::asprintf("%.0f byte", double(float(n)));
    if (n <= 999999LL)
        return unit(double(n), 1e3, "%0.2f KB");
    if (n <= 999999999LL)
        return unit(double(n), 1e6, "%0.2f MB");
    if (n <= 999999999999LL)
        return unit(double(n), 1e9, "%0.2f GB");
    return unit(double(n), 1e12, "%0.2f TB");
}

QString convertVolSpace(uint64_t n)
{
    if (n <= 999999ULL)
        return unit(double(n), 1e3, "%0.2f KB");
    if (n <= 999999999ULL)
        return unit(double(n), 1e6, "%0.2f MB");
    return unit(double(n), 1e9, "%0.2f GB");
}

QString convertSize2String(uint64_t n)
{
    if (n < 1000ULL)
        return QString::asprintf("%llu byte", static_cast<unsigned long long>(n));
    if (n <= 999999ULL)
        return unit(double(n), 1e3, "%0.2f KB");
    if (n <= 999999999ULL)
        return unit(double(n), 1e6, "%0.2f MB");
    return unit(double(n), 1e9, "%0.2f GB");
}

} // namespace SizeText
