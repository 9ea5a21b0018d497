#pragma once

#include <QString>
#include <QtGlobal>

#include <cstddef>
#include <functional>

struct XXH64_state_s;
struct XXH3_state_s;

// XXH64 (seed 0) through libxxhash's streaming API: the hash of every copy as it is written, read back and checked
// again later, and the one the manifests and the ledger list.
class Xxh64 {
public:
    Xxh64();
    ~Xxh64();
    Xxh64(const Xxh64&) = delete;
    Xxh64& operator=(const Xxh64&) = delete;

    void update(const void* data, std::size_t size);
    quint64 digest() const;

private:
    XXH64_state_s* const state;
};

// An XXH3 128-bit hash (the manifests' "xxh128"), its two halves as libxxhash gives them.
struct Xxh128Value {
    quint64 high = 0;
    quint64 low = 0;
    bool operator==(const Xxh128Value& other) const { return high == other.high && low == other.low; }
    bool operator!=(const Xxh128Value& other) const { return !(*this == other); }
};

// XXH3 128-bit (seed 0) through libxxhash's streaming API, computed beside XXH64 in the same read.
class Xxh128 {
public:
    Xxh128();
    ~Xxh128();
    Xxh128(const Xxh128&) = delete;
    Xxh128& operator=(const Xxh128&) = delete;

    void update(const void* data, std::size_t size);
    Xxh128Value digest() const;

private:
    XXH3_state_s* const state;
};

// Told the bytes of each block read; returning false abandons the read.
using HashBlockCallback = std::function<bool(qint64 bytes)>;

// Hashes what the descriptor holds from its start to its end, read with pread in blocks of bufferSize; bytes gets
// the length read. False with errno set when a read failed, or with errno ECANCELED when block abandoned it.
bool hashDescriptor(int fd, char* buffer, std::size_t bufferSize, quint64* hash, qint64* bytes,
                    const HashBlockCallback& block = {});
// The same with the XXH3 128-bit hash.
bool hashDescriptor(int fd, char* buffer, std::size_t bufferSize, Xxh128Value* hash, qint64* bytes,
                    const HashBlockCallback& block = {});

// Both hashes in one read.
bool hashDescriptor(int fd, char* buffer, std::size_t bufferSize, quint64* xxh64, Xxh128Value* xxh128, qint64* bytes,
                    const HashBlockCallback& block = {});

// A hash as 16 lower-case hexadecimal digits, most significant first.
QString hashText(quint64 hash);
// A 128-bit hash as 32 lower-case hexadecimal digits in libxxhash's canonical order (as `xxhsum -H128` prints it).
QString hashText(const Xxh128Value& hash);
// The reverse of hashText for 128 bits: false unless text is 32 hexadecimal digits (surrounding spaces aside).
bool parseXxh128(const QString& text, Xxh128Value* hash);
