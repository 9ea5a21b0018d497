#pragma once

#include "xxh64.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include <sys/types.h>

// A card's files read ahead on a thread of their own, in the order they will be copied, so that the card is read
// on while the blocks before are hashed and written: the card, not the copy, sets the pace. What is read and not
// yet taken is held in a queue of at most queueBytes; the reader waits while it is full.
//
// The copy takes the files in the list's order (open, then next until the end or an error); a file it opens
// further down drops the ones before it, and what is left of a file it leaves early is dropped at the next open.
// Going away stops the reader after the read in progress.
class CardReader {
public:
    static constexpr size_t blockSize = size_t(4) << 20;
    static constexpr size_t defaultQueueBytes = size_t(16) << 20;

    // Paths in the file system's own bytes.
    explicit CardReader(QList<QByteArray> paths, size_t queueBytes = defaultQueueBytes);
    explicit CardReader(const QStringList& paths, size_t queueBytes = defaultQueueBytes);
    ~CardReader();
    CardReader(const CardReader&) = delete;
    CardReader& operator=(const CardReader&) = delete;

    // How the file was found when it was opened; error is errno when it could not be opened. A link is never
    // followed (ELOOP) and a FIFO, socket or device is opened without waiting and never read (EINVAL, its mode).
    struct FileStatus {
        int error = 0;
        qint64 size = 0;
        qint64 modified = 0; // nanoseconds since the epoch
        qint64 accessed = 0; // nanoseconds since the epoch, before this read
        mode_t mode = 0;
    };
    static bool notRegular(const FileStatus& status);
    // Starts on path: false when it is not ahead in the list (nothing is dropped then).
    bool open(const QByteArray& path, FileStatus* status);
    bool open(const QString& path, FileStatus* status);

    // The opened file's next bytes, valid until the next call; size 0 at the end of the file. error is errno when
    // the card could not be read, and the file ends there. The end of a file read whole carries the XXH3 128-bit
    // hash of its bytes, computed on the reader's thread while the copy writes (hasStrongHash).
    struct Block {
        const char* data = nullptr;
        size_t size = 0;
        int error = 0;
        Xxh128Value strongHash = {};
        bool hasStrongHash = false;
    };
    Block next();

    // The most bytes the queue held at once (for the tests).
    size_t mostQueued() const;

    // Whether readers started after the call hash what they read with XXH3 128-bit; on unless turned off (the
    // benchmark's baseline of XXH64 alone).
    static void setStrongHashes(bool on);

private:
    struct Entry {
        int file = 0;
        enum Kind { Opened, Data, End } kind = Data;
        FileStatus status;            // Opened
        std::unique_ptr<char[]> data; // Data
        size_t size = 0;
        size_t capacity = 0;         // what it holds of the queue's room
        int error = 0;               // End
        Xxh128Value strongHash = {}; // End, of a file read whole
        bool hasStrongHash = false;
    };
    // A card file opened by the reader.
    struct Source {
        int index = -1; // in the list; -1 for none
        int fd = -1;
        FileStatus status;
        Source() = default;
        Source(Source&& other) noexcept : index(other.index), fd(other.fd), status(other.status)
        {
            other.index = -1;
            other.fd = -1;
        }
        Source& operator=(Source&& other) noexcept;
        ~Source() { close(); }
        void close();
    };
    Source openSource(int index) const;
    void run();
    void readFile(Source& source, Source* upcoming);
    void push(Entry entry);       // dropped when the copy has gone past its file
    bool wanted(int index) const; // under lock
    void dropFront();             // under lock
    void dropBefore(int index);   // under lock

    const QList<QByteArray> paths;
    const size_t queueBytes;
    const bool strongHashes;
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::deque<Entry> queue;
    size_t queued = 0, most = 0;
    int current = -1;        // the file the copy has opened
    bool ended = false;      // its end or error was handed out
    bool frontTaken = false; // the front entry is the block handed out last
    bool stopping = false;
    std::thread reader;
};
