/*
 * Computes XXH64 and XXH3 128-bit hashes of a descriptor's content and converts hashes to and from
 * hexadecimal text. The hashDescriptor overloads share one read loop, hashWith, which feeds each
 * block to a state object and takes the digest at the end. They differ in the state they choose:
 * BothHashes passes each block on to two, so the data is read once. Each hash object owns its
 * libxxhash state from constructor to destructor.
 */
#include "xxh64.h"

#include <xxhash.h>

#include <cerrno>
#include <unistd.h>
#include <utility>

Xxh64::Xxh64() : state(XXH64_createState())
{
    XXH64_reset(state, 0);
}

Xxh64::~Xxh64()
{
    XXH64_freeState(state);
}

void Xxh64::update(const void* data, std::size_t size)
{
    XXH64_update(state, data, size);
}

quint64 Xxh64::digest() const
{
    return XXH64_digest(state);
}

Xxh128::Xxh128() : state(XXH3_createState())
{
    XXH3_128bits_reset(state);
}

Xxh128::~Xxh128()
{
    XXH3_freeState(state);
}

void Xxh128::update(const void* data, std::size_t size)
{
    XXH3_128bits_update(state, data, size);
}

Xxh128Value Xxh128::digest() const
{
    const XXH128_hash_t hash = XXH3_128bits_digest(state);
    return {hash.high64, hash.low64};
}

namespace {

// State needs update and a digest that fits Value. hash and bytes are written only on success;
// after false they keep what the caller had.
template <typename State, typename Value>
bool hashWith(int fd, char* buffer, std::size_t bufferSize, Value* hash, qint64* bytes, const HashBlockCallback& block)
{
    State state;
    off_t offset = 0;
    for (;;) {
        std::size_t filled = 0;
        // A read may return less than asked, so the block is topped up until it is full or the
        // data ends.
        while (filled < bufferSize) {
            // pread takes its own offset, so hashing starts at byte 0 wherever the descriptor
            // stands and leaves that position alone.
            const ssize_t got = ::pread(fd, buffer + filled, bufferSize - filled, offset + off_t(filled));
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                return false;
            if (got == 0)
                break;
            filled += std::size_t(got);
        }
        if (filled == 0)
            break;
        state.update(buffer, filled);
        offset += off_t(filled);
        if (block && !block(qint64(filled))) {
            errno = ECANCELED;
            return false;
        }
        // A block that is not full is the last: 10 bytes with a buffer of 4 come as 4, 4 and 2. 8
        // bytes come as 4 and 4, and the next round stops with filled at 0.
        if (filled < bufferSize)
            break;
    }
    *hash = state.digest();
    *bytes = qint64(offset);
    return true;
}

// XXH64 and XXH128 of the same bytes.
struct BothHashes {
    Xxh64 xxh64;
    Xxh128 xxh128;
    void update(const void* data, std::size_t size)
    {
        xxh64.update(data, size);
        xxh128.update(data, size);
    }
    std::pair<quint64, Xxh128Value> digest() const { return {xxh64.digest(), xxh128.digest()}; }
};

} // namespace

bool hashDescriptor(int fd, char* buffer, std::size_t bufferSize, quint64* xxh64, Xxh128Value* xxh128, qint64* bytes,
                    const HashBlockCallback& block)
{
    std::pair<quint64, Xxh128Value> both;
    if (!hashWith<BothHashes>(fd, buffer, bufferSize, &both, bytes, block))
        return false;
    *xxh64 = both.first;
    *xxh128 = both.second;
    return true;
}

bool hashDescriptor(int fd, char* buffer, std::size_t bufferSize, quint64* hash, qint64* bytes,
                    const HashBlockCallback& block)
{
    return hashWith<Xxh64>(fd, buffer, bufferSize, hash, bytes, block);
}

bool hashDescriptor(int fd, char* buffer, std::size_t bufferSize, Xxh128Value* hash, qint64* bytes,
                    const HashBlockCallback& block)
{
    return hashWith<Xxh128>(fd, buffer, bufferSize, hash, bytes, block);
}

QString hashText(quint64 hash)
{
    // Zeros pad on the left: 255 gives 00000000000000ff.
    return QStringLiteral("%1").arg(hash, 16, 16, QLatin1Char('0'));
}

QString hashText(const Xxh128Value& hash)
{
    // The canonical form is big-endian: the high half first.
    return hashText(hash.high) + hashText(hash.low);
}

bool parseXxh128(const QString& text, Xxh128Value* hash)
{
    const QString digits = text.trimmed();
    if (digits.size() != 32)
        return false;
    // 32 digits exceed one 64-bit number, so each half is parsed alone.
    bool high = false, low = false;
    const quint64 highValue = digits.left(16).toULongLong(&high, 16);
    const quint64 lowValue = digits.mid(16).toULongLong(&low, 16);
    // toULongLong takes a sign or "0x"; a hash is digits only.
    for (const QChar c : digits) {
        if (!c.isDigit() && !(c.toLower() >= QLatin1Char('a') && c.toLower() <= QLatin1Char('f')))
            return false;
    }
    if (!high || !low)
        return false;
    *hash = {highValue, lowValue};
    return true;
}
