#include "cardreader.h"

#include <QFile>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// How far beyond the block just read the kernel is asked to read on: the card stays busy while the reader waits
// for room in the queue or for its next call.
constexpr off_t readAhead = off_t(4 * CardReader::blockSize);

// Reads until the buffer is full or the file ends; -1 with errno on failure.
ssize_t readFully(int fd, char* buffer, size_t size)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t got = ::read(fd, buffer + done, size - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return -1;
        if (got == 0)
            break;
        done += size_t(got);
    }
    return ssize_t(done);
}

// The kernel reads at most its read-ahead window of what one call asks for, from its start: each call starts where
// the reader is.
void adviseAhead(int fd, off_t from)
{
#ifdef POSIX_FADV_WILLNEED
    ::posix_fadvise(fd, from, readAhead, POSIX_FADV_WILLNEED);
#else
    Q_UNUSED(fd);
    Q_UNUSED(from);
#endif
}

std::atomic_bool strongHashesOn{true};

} // namespace

CardReader::Source& CardReader::Source::operator=(Source&& other) noexcept
{
    if (this != &other) {
        close();
        index = other.index;
        fd = other.fd;
        status = other.status;
        other.index = -1;
        other.fd = -1;
    }
    return *this;
}

void CardReader::Source::close()
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

CardReader::CardReader(QList<QByteArray> paths, size_t queueBytes)
    : paths(std::move(paths)), queueBytes(std::max(queueBytes, blockSize)), strongHashes(strongHashesOn),
      reader([this] { run(); })
{
}

namespace {

QList<QByteArray> encodedPaths(const QStringList& paths)
{
    QList<QByteArray> encoded;
    encoded.reserve(paths.size());
    for (const QString& path : paths)
        encoded.append(QFile::encodeName(path));
    return encoded;
}

} // namespace

CardReader::CardReader(const QStringList& paths, size_t queueBytes) : CardReader(encodedPaths(paths), queueBytes)
{
}

bool CardReader::notRegular(const FileStatus& status)
{
    return status.error == ELOOP || (status.mode != 0 && !S_ISREG(status.mode));
}

CardReader::~CardReader()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
    }
    changed.notify_all();
    reader.join();
}

size_t CardReader::mostQueued() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return most;
}

bool CardReader::wanted(int index) const
{
    return !stopping && index >= current;
}

void CardReader::push(Entry entry)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (entry.file < current)
            queued -= entry.capacity; // read while the copy went past its file
        else
            queue.push_back(std::move(entry));
    }
    changed.notify_all();
}

void CardReader::dropFront()
{
    queued -= queue.front().capacity;
    queue.pop_front();
}

void CardReader::dropBefore(int index)
{
    frontTaken = false;
    while (!queue.empty() && queue.front().file < index)
        dropFront();
}

CardReader::Source CardReader::openSource(int index) const
{
    Source source;
    source.index = index;
    // Never through a link, and never waiting on a FIFO or device: the listing saw a regular file, but the card
    // may hold something else by now.
    source.fd = ::open(paths.at(index).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    struct stat status;
    if (source.fd < 0 || ::fstat(source.fd, &status) != 0) {
        source.status.error = errno;
        source.close();
        return source;
    }
    if (!S_ISREG(status.st_mode)) {
        source.status.error = EINVAL;
        source.status.mode = status.st_mode;
        source.close();
        return source;
    }
    source.status.size = status.st_size;
    source.status.modified = qint64(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
    source.status.accessed = qint64(status.st_atim.tv_sec) * 1000000000 + status.st_atim.tv_nsec;
    source.status.mode = status.st_mode;
#ifdef POSIX_FADV_SEQUENTIAL
    // A file that one read takes whole has no read-ahead to widen.
    if (status.st_size > off_t(CardReader::blockSize))
        ::posix_fadvise(source.fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
    adviseAhead(source.fd, 0);
    return source;
}

void CardReader::run()
{
    Source upcoming; // opened ahead while the file before was read
    for (int index = 0; index < paths.size(); ++index) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (stopping)
                return;
            if (!wanted(index))
                continue; // the copy has gone past it
        }
        Source source = upcoming.index == index ? std::move(upcoming) : openSource(index);
        upcoming = Source();
        readFile(source, &upcoming);
    }
}

void CardReader::readFile(Source& source, Source* upcoming)
{
    const int index = source.index;
    Entry opened;
    opened.file = index;
    opened.kind = Entry::Opened;
    opened.status = source.status;
    push(std::move(opened));
    if (source.status.error != 0)
        return;
    Xxh128 strongHash;

    for (off_t offset = 0;;) {
        // One byte more than the file holds, so that its end is seen in the block that reads its last bytes; past
        // that, the file holds more than it said (it grows) and is read on in whole blocks.
        const qint64 left = source.status.size - offset;
        const size_t capacity = left >= 0 ? size_t(std::min<qint64>(blockSize, left + 1)) : blockSize;
        {
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait(lock, [&] { return !wanted(index) || queued == 0 || queued + capacity <= queueBytes; });
            if (!wanted(index))
                break;
            queued += capacity; // the block being read counts as held
            most = std::max(most, queued);
        }
        // Before the file's last block the next file is opened and asked for, so that the card goes on from one
        // file to the next without waiting for the open and the first read.
        if (upcoming->index < 0 && index + 1 < paths.size() && left < qint64(capacity))
            *upcoming = openSource(index + 1);
        Entry block;
        block.file = index;
        block.capacity = capacity;
        ssize_t got = -1;
        try {
            block.data.reset(new char[capacity]);
            got = readFully(source.fd, block.data.get(), capacity);
        } catch (const std::bad_alloc&) {
            errno = ENOMEM;
        }
        if (got <= 0) {
            // The end, or the card's error; the block's room goes back with it.
            block.kind = Entry::End;
            block.error = got < 0 ? errno : 0;
            block.data.reset();
            block.hasStrongHash = strongHashes && got == 0;
            if (block.hasStrongHash)
                block.strongHash = strongHash.digest();
            push(std::move(block));
            break;
        }
        offset += got;
        // A file read to its end needs nothing more.
        if (offset < source.status.size)
            adviseAhead(source.fd, offset);
        block.size = size_t(got);
        if (strongHashes)
            strongHash.update(block.data.get(), block.size);
        const bool last = block.size < capacity;
        push(std::move(block));
        if (last) {
            Entry end;
            end.file = index;
            end.kind = Entry::End;
            end.hasStrongHash = strongHashes;
            if (strongHashes)
                end.strongHash = strongHash.digest();
            push(std::move(end));
            break;
        }
    }
    source.close();
}

void CardReader::setStrongHashes(bool on)
{
    strongHashesOn = on;
}

bool CardReader::open(const QString& path, FileStatus* status)
{
    return open(QFile::encodeName(path), status);
}

bool CardReader::open(const QByteArray& path, FileStatus* status)
{
    std::unique_lock<std::mutex> lock(mutex);
    const int index = paths.indexOf(path, std::max(current + 1, 0));
    if (index < 0)
        return false;
    current = index;
    ended = false;
    dropBefore(index);
    changed.notify_all(); // room, and the reader may leave a file the copy has gone past
    changed.wait(lock, [&] { return !queue.empty(); });
    // Everything before this file is gone and the reader goes in order: the front is this file's opening.
    *status = queue.front().status;
    queue.pop_front();
    ended = status->error != 0;
    return true;
}

CardReader::Block CardReader::next()
{
    std::unique_lock<std::mutex> lock(mutex);
    if (frontTaken) {
        dropFront();
        frontTaken = false;
        changed.notify_all();
    }
    if (current < 0 || ended)
        return {};
    changed.wait(lock, [&] { return !queue.empty(); });
    Entry& front = queue.front();
    if (front.kind == Entry::Data) {
        frontTaken = true;
        return {front.data.get(), front.size, 0};
    }
    const Block end{nullptr, 0, front.error, front.strongHash, front.hasStrongHash};
    dropFront();
    changed.notify_all();
    ended = true;
    return end;
}
