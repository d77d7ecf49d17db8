#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <cstddef>

// The eight erasure standards. Each is a published sequence of passes; the
// index is what is stored (EraserTimesTag), its pass count is kept beside it
// (EraserTimes) for older readers of the preferences.
namespace EraserStandards {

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
    // Fills n bytes with the pattern as it stands at offset.
    void fill(unsigned char *buf, std::size_t n, long long offset) const;
    // True when the n bytes hold the pattern as it stands at offset.
    bool matches(const unsigned char *buf, std::size_t n, long long offset) const;
    bool operator==(const Pass &o) const = default;
};

// The standard a run carries out, resolved once when the run starts and
// handed as it is to the engine that writes and to the history that records.
struct Standard {
    int index = 0;      // the table's index, as EraserTimesTag stores it
    QString name;       // the display name, as the history records it
    QList<Pass> passes; // in the order they are written

    int passCount() const { return int(passes.size()); }
    const Pass &last() const { return passes.last(); }
};

// How a report names a pass: "random", or its pattern in hex ("0x00", "0x924924").
QString describe(const Pass &pass);
QStringList describe(const Standard &standard);

// The standard of index 0–7; an index outside the table gives index 0.
Standard standard(int index);
// The first standard that writes this many passes; index 0 when none does.
Standard forPassCount(int passes);
// The stored choice: EraserTimesTag names the standard. Preferences written
// by an older level panel may hold a pass count that the tag's standard does
// not write; the count was then the later choice, and the first standard with
// that count is carried out. A count no standard has falls back to the tag.
Standard stored();

// The display name of index 0–7; empty outside the table.
QString name(int index);
// 3 → 2, 4 → 3, 5 → 3, 6 → 7, 7 → 35; every other index → 1.
int passCountForIndex(int index);
// The confirmation dialogs' lookup of a "%d" index text: "0"…"7" give the
// table's names, anything else the name of index 0.
QString nameForIndexString(const QString &indexText);
// Stores a picker choice: EraserTimes, then EraserTimesTag, then synchronises.
void store(int index);
// Stores the level panel's choice of a pass count: EraserTimes and, unless
// the stored standard already writes that many passes, EraserTimesTag as the
// first standard that does, so the name recorded is the standard carried out.
void storePassCount(qint64 passes);
// EraserTimes, or 1 when it is 0 or less (no upper bound here).
int currentPassCount();
// First-run defaults: when EraserTimes reads 0, EraserTimes = 1 and EraserTimesTag = 0.
void writeFirstRunDefaults();

// "擦除后校验": read every erased file and fill back after the last pass.
// On unless the user turned it off.
bool verifyAfterErase();
void setVerifyAfterErase(bool on);

} // namespace EraserStandards
