#pragma once

#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include <array>
#include <cstddef>
#include <optional>

// The eight erasure standards, and the one place where the standard of a run
// is decided.
//
// A standard is chosen by its id: in the picker (any of the eight) or in the
// level panel (a pass count, which stands for the stored standard when it
// writes that many passes and otherwise for the first standard that does).
// Either way the id is stored through the two keys the preferences have
// always had: EraserTimesTag, the id's index, and EraserTimes, its pass count.
// When a run starts, its workflow resolves its StandardChoice once (the id
// chosen for that run, else the stored one) into a Standard, and hands that
// record unchanged to the engine or the fill that writes it, to the history
// row (its name), to the report and to the screens.
namespace EraserStandards {

// The value is the index the preferences, the picker's rows, the command
// line's --standard and the stored reports use: never renumbered.
enum class StandardId : int {
    HmgIs5 = 0,       // HMG Infosec Standard 5, baseline: zeros
    Nist80088 = 1,    // NIST 800-88 Clear: zeros
    HouseRandom = 2,  // the house standard: one random pass
    GutmannShort = 3, // Gutmann's short variant: random, zeros
    Dod522022M = 4,   // DoD 5220.22-M: zeros, ones, random
    Ar38019 = 5,      // U.S. Army AR 380-19: random, 0x55, 0xAA
    DodEce = 6,       // DoD 5220.22-M ECE: the three DoD passes, random, the three again
    Gutmann = 7,      // Gutmann: 4 random, 27 patterns, 4 random
};

constexpr int kCount = 8;

// One overwrite pass: fresh random bytes, or a pattern of one or three bytes
// repeated from offset 0 of the file (or of the fill file's body).
struct Pass {
    bool random = false;
    std::array<unsigned char, 3> pattern{};
    int patternLength = 1;

    static Pass randomPass() { return {true, {}, 1}; }
    static Pass byte(unsigned char b) { return {false, {b, b, b}, 1}; }
    static Pass bytes(unsigned char a, unsigned char b, unsigned char c) { return {false, {a, b, c}, 3}; }

    // The pattern's byte at a file offset (fixed passes only).
    unsigned char at(long long offset) const { return pattern[std::size_t(offset % patternLength)]; }
    // Fills n bytes with the pattern as it stands at offset: its first bytes,
    // then copies of what is already there, each twice as long as the last.
    void fill(unsigned char *buf, std::size_t n, long long offset) const;
    // True when the n bytes hold the pattern as it stands at offset.
    bool matches(const unsigned char *buf, std::size_t n, long long offset) const;
    bool operator==(const Pass &o) const = default;
};

// The standard a run carries out, resolved once when the run starts and
// handed as it is to the engine that writes and to the history that records.
struct Standard {
    StandardId id = StandardId::HmgIs5;
    QString name;       // the display name, as the history records it
    QList<Pass> passes; // in the order they are written

    int index() const { return int(id); }
    int passCount() const { return int(passes.size()); }
    const Pass &last() const { return passes.last(); }
    // What it writes, in Chinese, for the picker: "3 次：0x00、0xFF、随机",
    // "35 次：4 次随机、27 种图案、4 次随机".
    QString summary() const;
    // The same without the count, for the level panel, whose rows are
    // counts: "0x00、0xFF、随机".
    QString passesText() const;

    static Standard of(StandardId id);
    static Standard hmgIs5() { return of(StandardId::HmgIs5); }
    static Standard nist80088() { return of(StandardId::Nist80088); }
    static Standard houseRandom() { return of(StandardId::HouseRandom); }
    static Standard gutmannShort() { return of(StandardId::GutmannShort); }
    static Standard dod522022M() { return of(StandardId::Dod522022M); }
    static Standard ar38019() { return of(StandardId::Ar38019); }
    static Standard dodEce() { return of(StandardId::DodEce); }
    static Standard gutmann() { return of(StandardId::Gutmann); }
    // The eight, in the picker's order (their ids' order).
    static QList<Standard> all();
};

// How a report names a pass: "random", or its pattern in hex ("0x00", "0x924924").
QString describe(const Pass &pass);
QStringList describe(const Standard &standard);

// The standard a stored index or a command line's number names; none outside 0–7.
std::optional<StandardId> idForIndex(qint64 index);
// The first standard, in the table's order, that writes this many passes;
// none when no standard does.
std::optional<StandardId> firstWithPassCount(qint64 passes);
// The standard a pass count of the level panel stands for: the stored one
// when it writes that many passes, else the first that does; none when no
// standard writes that many.
std::optional<StandardId> forLevel(qint64 passes);

// The stored choice. EraserTimesTag names the standard; preferences written
// by an older level panel may hold a pass count (EraserTimes) that the tag's
// standard does not write, and that count was then the later choice: the
// first standard with that count is carried out. A count no standard has
// falls back to the tag, and a tag outside the table to HMG IS5.
Standard stored();
// Stores a choice: EraserTimes = its pass count, EraserTimesTag = its index,
// then synchronises. The picker stores what was clicked, the level panel the
// standard its count stands for.
void store(StandardId id);
// First-run defaults: when EraserTimes reads 0, EraserTimes = 1 and EraserTimesTag = 0.
void writeFirstRunDefaults();

// "擦除后校验": read every erased file and fill back after the last pass.
// On unless the user turned it off.
bool verifyAfterErase();
void setVerifyAfterErase(bool on);

// The standard of the next run of a workflow: the one chosen for that run
// (the command line's --standard), else the stored one, read when asked.
class StandardChoice
{
public:
    void choose(StandardId id) { m_chosen = id; }
    void useStored() { m_chosen.reset(); }
    Standard resolve() const { return m_chosen ? Standard::of(*m_chosen) : stored(); }

private:
    std::optional<StandardId> m_chosen;
};

} // namespace EraserStandards

Q_DECLARE_METATYPE(EraserStandards::Standard)
