/*
 * Wraps a libxxhash state that lives exactly as long as its object, and uses it to hash a whole
 * open file block by block.
 */
#include "xxh64.h"

#include <xxhash.h>

#include <cerrno>
#include <unistd.h>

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

// hash and bytes are set only on success. bufferSize must be above 0, or any file would pass as
// empty.
bool hashDescriptor(int fd, char* buffer, std::size_t bufferSize, quint64* hash, qint64* bytes,
                    const HashBlockCallback& block)
{
    Xxh64 state;
    off_t offset = 0;
    for (;;) {
        std::size_t filled = 0;
        while (filled < bufferSize) {
            // pread leaves the descriptor's own file position untouched.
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
        // A partly filled buffer means the end was reached: 100 bytes with a 64-byte buffer give
        // blocks of 64 and 36.
        if (filled < bufferSize)
            break;
    }
    *hash = state.digest();
    *bytes = qint64(offset);
    return true;
}

QString hashText(quint64 hash)
{
    return QStringLiteral("%1").arg(hash, 16, 16, QLatin1Char('0'));
}
