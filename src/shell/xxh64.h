#pragma once

#include <QString>
#include <QtGlobal>

#include <cstddef>
#include <functional>

struct XXH64_state_s;

// XXH64 (seed 0) through libxxhash's streaming API: the hash of every copy as it is written, read back and checked
// again later, and the one the manifests list.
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

// Told the bytes of each block read; returning false abandons the read.
using HashBlockCallback = std::function<bool(qint64 bytes)>;

// Hashes what the descriptor holds from its start to its end, read with pread in blocks of bufferSize; bytes gets
// the length read. False with errno set when a read failed, or with errno ECANCELED when block abandoned it.
bool hashDescriptor(int fd, char* buffer, std::size_t bufferSize, quint64* hash, qint64* bytes,
                    const HashBlockCallback& block = {});

// A hash as 16 lower-case hexadecimal digits, most significant first.
QString hashText(quint64 hash);
