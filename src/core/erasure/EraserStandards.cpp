/*
 * Turns a standard's id into the passes it writes, fills and checks buffers for fixed passes,
 * words passes for screens and reports, and keeps the user's choice in the preferences. Pass
 * counts, texts and lookups by count all derive from sequence(), so changing a sequence there also
 * changes which standard a stored count resolves to. The choice is kept as an index and a count;
 * store() writes both, and stored() reconciles them on each call, as nothing is cached here.
 */
#include "core/erasure/EraserStandards.h"

#include "core/settings/UserDefaults.h"
#include "core/settings/UserDefaultsKeys.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace EraserStandards {
namespace {

// Indexed by the id's value, so the order must follow StandardId.
const char *const kNames[kCount] = {
    "HMG Infosec Standard 5 (擦除1次)", "NIST 800-88 (擦除1次)",
    "Pelnor Secure Erase (擦除1次)",    "Peter Gutmann's algorithm 2 (擦除2次)",
    "DoD 5220.22-M (擦除3次)",          "U.S. Army AR380-19 (擦除3次)",
    "DoD 5220.22-M ECE (擦除7次)",      "Peter Gutmann's algorithm 35 (擦除35次)",
};

// The published sequences, the last pass as each prescribes it.
QList<Pass> sequence(StandardId id)
{
    const Pass R = Pass::randomPass();
    const QList<Pass> dod3 = {Pass::byte(0x00), Pass::byte(0xFF), R};
    switch (id) {
    case StandardId::HmgIs5:
    case StandardId::Nist80088: return {Pass::byte(0x00)};
    case StandardId::HouseRandom: return {R};
    case StandardId::GutmannShort: return {R, Pass::byte(0x00)};
    case StandardId::Dod522022M: return dod3;
    case StandardId::Ar38019: return {R, Pass::byte(0x55), Pass::byte(0xAA)};
    case StandardId::DodEce: return dod3 + QList<Pass>{R} + dod3;
    case StandardId::Gutmann: {
        // Four random passes, the 27 patterns aimed at MFM and RLL encodings,
        // four random passes.
        QList<Pass> p = {R,
                         R,
                         R,
                         R,
                         Pass::byte(0x55),
                         Pass::byte(0xAA),
                         Pass::bytes(0x92, 0x49, 0x24),
                         Pass::bytes(0x49, 0x24, 0x92),
                         Pass::bytes(0x24, 0x92, 0x49)};
        // Sixteen passes, 0x00, 0x11 up to 0xFF; with the five before and the six after they make
        // 27. The counter is an int because it must reach 0x110 to end the loop.
        for (int b = 0x00; b <= 0xFF; b += 0x11)
            p << Pass::byte(static_cast<unsigned char>(b));
        p << Pass::bytes(0x92, 0x49, 0x24) << Pass::bytes(0x49, 0x24, 0x92) << Pass::bytes(0x24, 0x92, 0x49)
          << Pass::bytes(0x6D, 0xB6, 0xDB) << Pass::bytes(0xB6, 0xDB, 0x6D) << Pass::bytes(0xDB, 0x6D, 0xB6);
        p << R << R << R << R;
        return p;
    }
    }
    // Reached only by a value outside the enumerators; the list is never empty, which
    // Standard::last() relies on.
    return {Pass::byte(0x00)};
}

int passCountOf(StandardId id)
{
    return int(sequence(id).size());
}

// A run of fixed passes longer than this is said as a count of patterns:
// Gutmann's 27 in hex would fill the picker's row.
constexpr int kPatternsListed = 3;

} // namespace

// For fixed passes only: the random flag is not looked at, and a random pass carries a zero
// pattern.
void Pass::fill(unsigned char *buf, std::size_t n, long long offset) const
{
    if (n == 0)
        return;
    if (patternLength == 1) {
        std::memset(buf, pattern[0], n);
        return;
    }
    const std::size_t first = std::min<std::size_t>(n, std::size_t(patternLength));
    for (std::size_t i = 0; i < first; ++i)
        buf[i] = at(offset + (long long)i);
    // Every copy starts on a whole number of patterns, so the phase holds.
    std::size_t have = first;
    // With a three-byte pattern and n = 10, the filled length goes 3, 6, 10: the last copy is cut
    // to the 4 bytes left.
    while (have < n) {
        const std::size_t copy = std::min(have, n - have);
        std::memcpy(buf + have, buf, copy);
        have += copy;
    }
}

bool Pass::matches(const unsigned char *buf, std::size_t n, long long offset) const
{
    // Random bytes leave nothing to compare with, so even an empty buffer does not match.
    if (random)
        return false;
    // Must precede the comparisons below, which read buf[0] and would wrap at n - 1.
    if (n == 0)
        return true;
    if (patternLength == 1) {
        // Every byte equals the first exactly when the buffer equals itself
        // moved by one: one memcmp, at the memory's speed.
        return buf[0] == pattern[0] && std::memcmp(buf, buf + 1, n - 1) == 0;
    }
    // Equality with itself moved by three proves only that the buffer repeats; the loop below then
    // ties its first three bytes to the offset's phase.
    if (n >= 3 && std::memcmp(buf + 3, buf, n - 3) != 0)
        return false;
    for (std::size_t i = 0; i < std::min<std::size_t>(n, 3); ++i) {
        if (buf[i] != at(offset + (long long)i))
            return false;
    }
    return true;
}

QString describe(const Pass &pass)
{
    if (pass.random)
        return QStringLiteral("random");
    QString hex = QStringLiteral("0x");
    // Two digits a byte keep leading zeros; only the digits are upper-cased, so the prefix stays
    // "0x".
    for (int i = 0; i < pass.patternLength; ++i)
        hex += QStringLiteral("%1").arg(pass.pattern[std::size_t(i)], 2, 16, QLatin1Char('0')).toUpper();
    return hex;
}

QStringList describe(const Standard &standard)
{
    QStringList out;
    for (const Pass &p : standard.passes)
        out << describe(p);
    return out;
}

QString Standard::summary() const
{
    return QStringLiteral("%1 次：%2").arg(passCount()).arg(passesText());
}

QString Standard::passesText() const
{
    QStringList parts;
    // Walks runs of passes of the same kind. DodEce gives "0x00、0xFF、2 次随机、0x00、0xFF、随机", its
    // third and fourth passes being one random run.
    for (qsizetype i = 0; i < passes.size();) {
        const bool random = passes.at(i).random;
        qsizetype end = i;
        while (end < passes.size() && passes.at(end).random == random)
            ++end;
        const qsizetype run = end - i;
        if (random) {
            parts << (run == 1 ? QStringLiteral("随机") : QStringLiteral("%1 次随机").arg(run));
        } else if (run > kPatternsListed) {
            parts << QStringLiteral("%1 种图案").arg(run);
        } else {
            for (qsizetype k = i; k < end; ++k)
                parts << describe(passes.at(k));
        }
        i = end;
    }
    return parts.join(QStringLiteral("、"));
}

Standard Standard::of(StandardId id)
{
    // An id out of range is pulled to the nearest end, 9 becoming 7, and the record carries the
    // corrected id.
    const int index = std::clamp(int(id), 0, kCount - 1);
    const StandardId known = StandardId(index);
    return {known, QString::fromUtf8(kNames[index]), sequence(known)};
}

QList<Standard> Standard::all()
{
    QList<Standard> out;
    for (int i = 0; i < kCount; ++i)
        out << of(StandardId(i));
    return out;
}

std::optional<StandardId> idForIndex(qint64 index)
{
    // Checked at 64 bits before narrowing, so a huge value cannot wrap into a valid index.
    if (index < 0 || index >= kCount)
        return std::nullopt;
    return StandardId(int(index));
}

std::optional<StandardId> firstWithPassCount(qint64 passes)
{
    // Ties go to the lowest index: 1 gives HmgIs5, and 3 gives Dod522022M although Ar38019 also
    // writes three.
    for (int i = 0; i < kCount; ++i) {
        if (passCountOf(StandardId(i)) == passes)
            return StandardId(i);
    }
    return std::nullopt;
}

std::optional<StandardId> forLevel(qint64 passes)
{
    // Asked first so that picking 3 while Ar38019 is stored keeps it.
    const Standard current = stored();
    if (current.passCount() == passes)
        return current.id;
    return firstWithPassCount(passes);
}

Standard stored()
{
    const std::optional<StandardId> tag = idForIndex(UserDefaults::eraserTimesTag());
    const qint64 times = UserDefaults::eraserTimes();
    const qint64 count = times <= 0 ? 1 : times;
    // With tag 5, a count of 3 keeps Ar38019, 7 gives DodEce, and 4, which no standard has, falls
    // back to Ar38019.
    if (tag && passCountOf(*tag) == count)
        return Standard::of(*tag);
    if (const std::optional<StandardId> first = firstWithPassCount(count))
        return Standard::of(*first);
    return Standard::of(tag.value_or(StandardId::HmgIs5));
}

void store(StandardId id)
{
    // Both keys must change together: a new tag beside an old count could be overruled by that
    // count in stored().
    UserDefaults::setEraserTimes(passCountOf(id));
    UserDefaults::setEraserTimesTag(int(id));
    UserDefaults::synchronize();
}

void writeFirstRunDefaults()
{
    // Any other count is left alone, so an existing choice survives later starts.
    if (UserDefaults::eraserTimes() == 0) {
        UserDefaults::setEraserTimes(1);
        UserDefaults::setEraserTimesTag(0);
        UserDefaults::synchronize();
    }
}

bool verifyAfterErase()
{
    // A missing key reads as an invalid variant, whose toBool() is false, so it is tested
    // separately to keep the default on.
    const QVariant v = UserDefaults::value(UserDefaultsKeys::EraserVerify);
    return !v.isValid() || v.toBool();
}

void setVerifyAfterErase(bool on)
{
    UserDefaults::setValue(UserDefaultsKeys::EraserVerify, on);
    UserDefaults::synchronize();
}

} // namespace EraserStandards
