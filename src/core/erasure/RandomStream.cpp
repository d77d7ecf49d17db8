#include "core/erasure/RandomStream.h"

#include "platform/SecureRandom.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>

namespace erasure {

namespace {

constexpr std::size_t kBlock = 16;
// What the stream is made from when no data is given: zeros, read from a
// piece small enough to stay in the processor's cache.
constexpr std::size_t kZeroPiece = 64 * 1024;
const unsigned char g_zeros[kZeroPiece] = {};

// Fetched once: an implicit fetch at every initialisation would look the
// cipher up in the provider tables under a lock.
const EVP_CIPHER *cipher()
{
    static EVP_CIPHER *const c = EVP_CIPHER_fetch(nullptr, "AES-256-CTR", nullptr);
    return c;
}

struct ContextFree {
    void operator()(EVP_CIPHER_CTX *ctx) const { EVP_CIPHER_CTX_free(ctx); }
};

// One context per thread, initialised anew with each piece's key and counter.
EVP_CIPHER_CTX *threadContext()
{
    thread_local std::unique_ptr<EVP_CIPHER_CTX, ContextFree> ctx(EVP_CIPHER_CTX_new());
    return ctx.get();
}

} // namespace

RandomStream::RandomStream()
{
    m_valid = platform::secureRandom(m_key.data(), m_key.size()) && cipher() != nullptr;
}

RandomStream::~RandomStream()
{
    OPENSSL_cleanse(m_key.data(), m_key.size());
}

bool RandomStream::apply(unsigned char *dst, const unsigned char *src, std::size_t n, quint64 nonce,
                         quint64 offset) const
{
    if (!m_valid)
        return false;
    if (n == 0)
        return true;
    EVP_CIPHER_CTX *ctx = threadContext();
    if (!ctx)
        return false;
    // The counter block: the nonce in the high half, the block's number in
    // the low half. No file reaches 2^68 bytes, so the low half never
    // carries into the nonce and two files' streams never meet.
    unsigned char iv[kBlock];
    const quint64 block = offset / kBlock;
    for (int i = 0; i < 8; ++i) {
        iv[i] = static_cast<unsigned char>(nonce >> (8 * (7 - i)));
        iv[8 + i] = static_cast<unsigned char>(block >> (8 * (7 - i)));
    }
    if (EVP_EncryptInit_ex(ctx, cipher(), nullptr, m_key.data(), iv) != 1)
        return false;
    int out = 0;
    // A piece that starts inside a block skips the block's first bytes.
    if (const std::size_t skip = offset % kBlock) {
        unsigned char discard[kBlock];
        if (EVP_EncryptUpdate(ctx, discard, &out, g_zeros, int(skip)) != 1)
            return false;
    }
    std::size_t done = 0;
    while (done < n) {
        const std::size_t piece = std::min(n - done, src ? std::size_t(INT_MAX / 2) : kZeroPiece);
        if (EVP_EncryptUpdate(ctx, dst + done, &out, src ? src + done : g_zeros, int(piece)) != 1)
            return false;
        done += piece;
    }
    return true;
}

bool RandomStream::fill(unsigned char *buf, std::size_t n, quint64 nonce, quint64 offset) const
{
    return apply(buf, nullptr, n, nonce, offset);
}

bool RandomStream::matches(unsigned char *data, std::size_t n, quint64 nonce, quint64 offset) const
{
    if (!apply(data, data, n, nonce, offset))
        return false;
    // What was written, combined with the stream once more, is all zeros.
    if (n == 0)
        return true;
    return data[0] == 0 && std::memcmp(data, data + 1, n - 1) == 0;
}

} // namespace erasure
