#pragma once

#include <QtGlobal>

#include <array>
#include <cstddef>

namespace erasure {

// The bytes of a random pass: the keystream of AES-256 in counter mode under
// a key drawn for the pass from the secure random generator, made by
// OpenSSL's EVP with the processor's AES instructions at several GB/s, far
// above what a disk takes. A piece of the stream is named by a nonce (one
// per file the pass writes) and its offset in that file, so the read-back
// after the pass makes exactly what was written again and compares it;
// nothing of the written data is kept or hashed. The key stays in this
// object's memory only, never on the disk or in a log.
class RandomStream
{
public:
    // Draws a fresh key; isValid() is false when the generator failed.
    RandomStream();
    ~RandomStream();
    RandomStream(const RandomStream &) = default;
    RandomStream &operator=(const RandomStream &) = default;

    bool isValid() const { return m_valid; }

    // Writes the n bytes of the stream of nonce that start at offset.
    bool fill(unsigned char *buf, std::size_t n, quint64 nonce, quint64 offset) const;
    // True when data holds exactly those n bytes. data is changed on the way
    // (it is left combined with the stream): the caller reads it no more.
    bool matches(unsigned char *data, std::size_t n, quint64 nonce, quint64 offset) const;

private:
    // dst = src XOR stream (src nullptr: the stream itself).
    bool apply(unsigned char *dst, const unsigned char *src, std::size_t n, quint64 nonce, quint64 offset) const;

    std::array<unsigned char, 32> m_key{};
    bool m_valid = false;
};

} // namespace erasure
