#include "core/settings/SizeText.h"

#include <cstdlib>

namespace SizeText {
namespace {

enum class Small { Bytes, IntegerBytes, Kilobytes };

// One ladder serves every variant; they differ only in what they do below
// 1000 bytes and whether terabytes exist. The quotient is computed in double
// precision and reduced to single precision before it is printed; that is what
// makes 999,999 bytes read "1000.00 KB".
QString format(double n, Small small, bool terabytes)
{
    auto unit = [n](double divisor, const char *fmt) { return QString::asprintf(fmt, double(float(n / divisor))); };
    if (n < 1e3) {
        switch (small) {
        case Small::Bytes: return QString::asprintf("%.0f 字节", double(float(n)));
        case Small::IntegerBytes: return QString::asprintf("%llu 字节", static_cast<unsigned long long>(n));
        case Small::Kilobytes: return unit(1e3, "%0.2f KB");
        }
    }
    if (n < 1e6)
        return unit(1e3, "%0.2f KB");
    if (n < 1e9)
        return unit(1e6, "%0.2f MB");
    if (n < 1e12 || !terabytes)
        return unit(1e9, "%0.2f GB");
    return unit(1e12, "%0.2f TB");
}

} // namespace

QString byteToSizeWithByte(uint64_t n)
{
    return format(double(n), Small::Bytes, true);
}

QString longlongDiskSize(int64_t n)
{
    return format(double(n), Small::Bytes, true);
}

QString convertVolSpace(uint64_t n)
{
    return format(double(n), Small::Kilobytes, false);
}

QString convertSize2String(uint64_t n)
{
    return format(double(n), Small::IntegerBytes, false);
}

uint64_t sizeFromText(const QString &text, SuffixForm form)
{
    const int cut = form == BlankAndUnit ? 3 : 2;
    if (text.size() < cut)
        return 0;
    const float value = std::strtof(text.left(text.size() - cut).toUtf8().constData(), nullptr);
    const QString unit = text.right(2);
    float factor = 0;
    if (unit == QLatin1String("KB"))
        factor = 1000.0f;
    else if (unit == QLatin1String("MB"))
        factor = 1000000.0f;
    else if (unit == QLatin1String("GB"))
        factor = 1000000000.0f;
    else if (unit == QLatin1String("TB"))
        factor = 1e12f;
    const float product = value * factor;
    return product > 0 ? uint64_t(product) : 0;
}

} // namespace SizeText
