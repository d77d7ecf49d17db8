/*
 * Ties a standard's index to its name and its passes, and converts between that index and the two
 * preferences that hold the user's choice. Pass counts come from the length of sequence(), so
 * changing a sequence changes its count everywhere. stored() reconciles the two preferences when
 * they disagree, while store() and storePassCount() write them. Pass::fill and Pass::matches place
 * the pattern by file offset, not by buffer start, so a file can be handled in chunks of any size.
 */
#include "core/erasure/EraserStandards.h"

#include "core/settings/UserDefaults.h"
#include "core/settings/UserDefaultsKeys.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace EraserStandards {
namespace {

// The position in this table is what the preferences store, so reordering it would change the
// meaning of choices already saved. It must also stay in step with the cases in sequence().
const char *const kNames[kCount] = {
    "HMG Infosec Standard 5 (擦除1次)", "NIST 800-88 (擦除1次)",
    "Pelnor Secure Erase (擦除1次)",    "Peter Gutmann's algorithm 2 (擦除2次)",
    "DoD 5220.22-M (擦除3次)",          "U.S. Army AR380-19 (擦除3次)",
    "DoD 5220.22-M ECE (擦除7次)",      "Peter Gutmann's algorithm 35 (擦除35次)",
};

// The published sequences, the last pass as each prescribes it.
QList<Pass> sequence(int index)
{
    const Pass R = Pass::randomPass();
    const QList<Pass> dod3 = {Pass::byte(0x00), Pass::byte(0xFF), R};
    switch (index) {
    case 0: // HMG IS5 baseline: one pass of zeros
    case 1: // NIST 800-88 Clear: one pass of zeros
        return {Pass::byte(0x00)};
    case 2: // the house standard: one random pass
        return {R};
    case 3: // Gutmann's short variant: random, then zeros
        return {R, Pass::byte(0x00)};
    case 4: // DoD 5220.22-M: zeros, ones, random
        return dod3;
    case 5: // AR 380-19: random, a byte, its complement
        return {R, Pass::byte(0x55), Pass::byte(0xAA)};
    case 6: // DoD 5220.22-M ECE: the three passes, random, the three passes
        // Three passes, one and three again make the 7 that the name states.
        return dod3 + QList<Pass>{R} + dod3;
    case 7: {
        // Gutmann: four random passes, the 27 patterns aimed at MFM and RLL
        // encodings, four random passes.
        QList<Pass> p = {R,
                         R,
                         R,
                         R,
                         Pass::byte(0x55),
                         Pass::byte(0xAA),
                         Pass::bytes(0x92, 0x49, 0x24),
                         Pass::bytes(0x49, 0x24, 0x92),
                         Pass::bytes(0x24, 0x92, 0x49)};
        // b is an int so that the loop can end: an unsigned char would wrap from 0xFF to 0x10. The
        // 16 values make the total 4 + 5 + 16 + 6 + 4 = 35.
        for (int b = 0x00; b <= 0xFF; b += 0x11)
            p << Pass::byte(static_cast<unsigned char>(b));
        p << Pass::bytes(0x92, 0x49, 0x24) << Pass::bytes(0x49, 0x24, 0x92) << Pass::bytes(0x24, 0x92, 0x49)
          << Pass::bytes(0x6D, 0xB6, 0xDB) << Pass::bytes(0xB6, 0xDB, 0x6D) << Pass::bytes(0xDB, 0x6D, 0xB6);
        p << R << R << R << R;
        return p;
    }
    }
    return {Pass::byte(0x00)};
}

} // namespace

// For fixed passes only: a random pass carries a zeroed pattern of length 1, so this would write
// zeros for it.
void Pass::fill(unsigned char *buf, std::size_t n, long long offset) const
{
    if (patternLength == 1) {
        std::memset(buf, pattern[0], n);
        return;
    }
    // With the pattern 92 49 24, a chunk at offset 4 starts at 4 % 3 = 1, that is with 49. The
    // offset must not be negative, or the remainder would index outside the pattern.
    for (std::size_t i = 0; i < n; ++i)
        buf[i] = at(offset + (long long)i);
}

bool Pass::matches(const unsigned char *buf, std::size_t n, long long offset) const
{
    // Random bytes follow no pattern, so false here means that nothing can be compared, not that
    // the data differs.
    if (random)
        return false;
    // Must come before the next test, which reads buf[0] and computes n - 1.
    if (n == 0)
        return true;
    if (patternLength == 1) {
        // Every byte equals the first exactly when the buffer equals itself
        // moved by one: one memcmp, at the memory's speed.
        return buf[0] == pattern[0] && std::memcmp(buf, buf + 1, n - 1) == 0;
    }
    // If the buffer equals itself moved by three, it repeats with that period, and checking its
    // first three bytes then settles the rest. Buffers of one or two bytes rely on the loop alone.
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

Standard standard(int index)
{
    // Corrected before the result is built, so that index, name and passes all describe the same
    // standard.
    if (index < 0 || index >= kCount)
        index = 0;
    return {index, name(index), sequence(index)};
}

// Several standards share a count, and the lowest index wins: 1 gives index 0 and 3 gives index 4.
Standard forPassCount(int passes)
{
    for (int i = 0; i < kCount; ++i) {
        if (passCountForIndex(i) == passes)
            return standard(i);
    }
    return standard(0);
}

Standard stored()
{
    const qint64 tag = UserDefaults::eraserTimesTag();
    const int count = currentPassCount();
    const bool tagInTable = tag >= 0 && tag < kCount;
    // This test comes first because counts are not unique: tag 5 with count 3 stays index 5, where
    // the search below would give 4. Tag 5 with count 7 becomes index 6, and tag 5 with count 10
    // stays 5.
    if (tagInTable && passCountForIndex(int(tag)) == count)
        return standard(int(tag));
    for (int i = 0; i < kCount; ++i) {
        if (passCountForIndex(i) == count)
            return standard(i);
    }
    return standard(tagInTable ? int(tag) : 0);
}

QString name(int index)
{
    if (index < 0 || index >= kCount)
        return QString();
    return QString::fromUtf8(kNames[index]);
}

int passCountForIndex(int index)
{
    if (index < 0 || index >= kCount)
        return 1;
    return int(sequence(index).size());
}

QString nameForIndexString(const QString &indexText)
{
    for (int i = 0; i < kCount; ++i) {
        // The text must match exactly: "03" is not "3" and falls through to index 0.
        if (indexText == QString::number(i))
            return name(i);
    }
    return name(0);
}

void store(int index)
{
    UserDefaults::setEraserTimes(passCountForIndex(index));
    UserDefaults::setEraserTimesTag(index);
    UserDefaults::synchronize();
}

void storePassCount(qint64 passes)
{
    const qint64 tag = UserDefaults::eraserTimesTag();
    UserDefaults::setEraserTimes(passes);
    // A matching tag is left alone, so choosing 3 passes while index 5 is stored does not switch
    // to index 4. For a count that no standard has, the tag also stays and only the count changes.
    if (!(tag >= 0 && tag < kCount && passCountForIndex(int(tag)) == passes)) {
        for (int i = 0; i < kCount; ++i) {
            if (passCountForIndex(i) == passes) {
                UserDefaults::setEraserTimesTag(i);
                break;
            }
        }
    }
    UserDefaults::synchronize();
}

int currentPassCount()
{
    const qint64 v = UserDefaults::eraserTimes();
    if (v <= 0)
        return 1;
    // Held at INT_MAX so that the narrowing to int cannot wrap.
    return v > INT_MAX ? INT_MAX : int(v);
}

void writeFirstRunDefaults()
{
    // Any other value is left as it is, so repeated calls do not overwrite a choice.
    if (UserDefaults::eraserTimes() == 0) {
        UserDefaults::setEraserTimes(1);
        UserDefaults::setEraserTimesTag(0);
        UserDefaults::synchronize();
    }
}

bool verifyAfterErase()
{
    const QVariant v = UserDefaults::value(UserDefaultsKeys::EraserVerify);
    // A missing setting counts as on; only a stored value that converts to false turns
    // verification off.
    return !v.isValid() || v.toBool();
}

void setVerifyAfterErase(bool on)
{
    UserDefaults::setValue(UserDefaultsKeys::EraserVerify, on);
    UserDefaults::synchronize();
}

} // namespace EraserStandards
