#include "filecopy.h"

#include "cardinventory.h"
#include "cardlog.h"
#include "cardreader.h"
#include "descriptor.h"
#include "jpegsize.h"
#include "newfile.h"
#include "xxh64.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

const QString partialSuffix = QStringLiteral(".marovex-partial");

// Copies are read back in the blocks that the card is read in.
constexpr size_t blockSize = CardReader::blockSize;

char* blockBuffer()
{
    static thread_local std::unique_ptr<char[]> buffer(new char[blockSize]);
    return buffer.get();
}

bool fail(QString* errorText, const QString& text)
{
    if (errorText)
        *errorText = text;
    return false;
}

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QString readError(int error)
{
    return QStringLiteral("Could not read the card: ") + systemError(error);
}

QString writeFailure()
{
    return QStringLiteral("Could not write the copy: ");
}

QString writeError(int error)
{
    return writeFailure() + systemError(error);
}

qint64 nanoseconds(const struct timespec& time)
{
    return qint64(time.tv_sec) * 1000000000 + time.tv_nsec;
}

struct timespec timespecOf(qint64 nanoseconds)
{
    struct timespec time;
    time.tv_sec = time_t(nanoseconds / 1000000000);
    time.tv_nsec = long(nanoseconds % 1000000000);
    if (time.tv_nsec < 0) {
        time.tv_sec -= 1;
        time.tv_nsec += 1000000000;
    }
    return time;
}

bool writeFully(int fd, const char* buffer, size_t size)
{
    for (size_t done = 0; done < size;) {
        const ssize_t put = ::write(fd, buffer + done, size - done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put == 0)
            errno = EIO;
        if (put <= 0)
            return false;
        done += size_t(put);
    }
    return true;
}

#ifdef O_NOATIME
// The read back leaves the access time as the card's.
constexpr int noAccessTime = O_NOATIME;
#else
constexpr int noAccessTime = 0;
#endif

// open with O_NOATIME, and without it where it is refused.
int openOutputFile(const char* path, int flags, mode_t mode)
{
    const int fd = ::open(path, flags | noAccessTime, mode);
    if (fd >= 0 || errno != EPERM || noAccessTime == 0)
        return fd;
    return ::open(path, flags, mode);
}

// An unnamed file in folder where the file system has them; -1 with errno otherwise.
int openUnnamed(const QByteArray& folder, mode_t mode)
{
#ifdef O_TMPFILE
    // No name shows it: it gets the card file's mode at once.
    return openOutputFile(folder.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
#else
    Q_UNUSED(folder);
    Q_UNUSED(mode);
    errno = EOPNOTSUPP;
    return -1;
#endif
}

bool noUnnamedFiles(int error)
{
    return error == EOPNOTSUPP || error == EISDIR || error == EINVAL;
}

bool exists(const QByteArray& path)
{
    struct stat status;
    return ::lstat(path.constData(), &status) == 0;
}

// Each missing folder of path from the top down. Most copies go into a folder that is there already: one call
// finds that out.
void makeFolders(const QByteArray& path)
{
    if (::mkdir(path.constData(), 0777) == 0 || errno != ENOENT)
        return;
    for (int slash = path.indexOf('/', 1); slash > 0; slash = path.indexOf('/', slash + 1))
        ::mkdir(path.left(slash).constData(), 0777);
    ::mkdir(path.constData(), 0777);
}

// The file created with mode keeps it, else it is given: the umask or the folder's default ACL may have taken bits.
// A folder's files that got a mode as asked show that the next ones with it do too.
void keepMode(int fd, mode_t mode, CopyFolders::Folder* known)
{
    if (known && known->modeKept == int(mode))
        return;
    struct stat status;
    if ((!known || known->modeChanged != int(mode)) && ::fstat(fd, &status) == 0 && (status.st_mode & 07777) == mode) {
        if (known)
            known->modeKept = int(mode);
        return;
    }
    if (known)
        known->modeChanged = int(mode);
    ::fchmod(fd, mode); // some file systems (exFAT) keep no modes at all; that is no failure
}

} // namespace

CopyFolders::Folder& CopyFolders::make(const QByteArray& folder)
{
    const auto known = folders.find(folder);
    if (known != folders.end())
        return *known;
    makeFolders(folder);
    return folders[folder];
}

CopyFolders::Folder& CopyFolders::remake(const QByteArray& folder)
{
    makeFolders(folder);
    return folders[folder];
}

FileCopy::FileCopy(QByteArray sourcePath, QByteArray copyPath)
    : source(std::move(sourcePath)), copy(std::move(copyPath))
{
}

FileCopy::FileCopy(const QString& sourcePath, const QString& copyPath)
    : FileCopy(QFile::encodeName(sourcePath), QFile::encodeName(copyPath))
{
}

QString FileCopy::sourcePath() const
{
    return QFile::decodeName(source);
}

QString FileCopy::copyPath() const
{
    return QFile::decodeName(copy);
}

QString FileCopy::sourceText() const
{
    return cardPathText(source);
}

FileCopy::~FileCopy()
{
    discard();
}

void FileCopy::discard()
{
    if (out >= 0)
        ::close(out);
    out = -1;
    if (!partial.isEmpty())
        ::unlink(partial.constData());
    partial.clear();
}

bool FileCopy::failWrite(const QString& text)
{
    failure = text;
    discard();
    return false;
}

bool FileCopy::openOutput(mode_t mode)
{
    const int slash = copy.lastIndexOf('/');
    const QByteArray folder = slash > 0 ? copy.left(slash) : QByteArray("/");
    CopyFolders::Folder* known = folders ? &folders->make(folder) : nullptr;
    if (known && !known->unnamedFiles)
        return openPartial(folder, known);
    out = openUnnamed(folder, mode);
    if (out < 0 && errno == ENOENT && known) {
        // Removed since an earlier copy found it: made again, as before any copy.
        known = &folders->remake(folder);
        out = openUnnamed(folder, mode);
    }
    if (out < 0) {
        if (!noUnnamedFiles(errno))
            return failWrite(writeError(errno));
        if (known)
            known->unnamedFiles = false;
        return openPartial(folder, known);
    }
    keepMode(out, mode, known);
    if (known && known->flushKeepsErrors < 0)
        known->flushKeepsErrors = fileSystemFlushKeepsFileErrors(out) ? 1 : 0;
    if (known)
        flushKeepsErrors = known->flushKeepsErrors;
    return true;
}

bool FileCopy::openPartial(const QByteArray& folder, CopyFolders::Folder* known)
{
    // The hidden file bears the name it is published under, which the removal of an interrupted publish's claim goes
    // by: a name that is taken already moves on to the next one first.
    for (QByteArray next; exists(copy) && nextName && !(next = nextName()).isEmpty();)
        copy = next;
    const auto create = [&] {
        partial = folder + "/." + copy.mid(copy.lastIndexOf('/') + 1) + partialSuffix.toLatin1();
        out = openOutputFile(partial.constData(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
    };
    create();
    if (out < 0 && errno == ENOENT && known) {
        folders->remake(folder);
        create();
    }
    // Another job writes a copy of this name: this one takes the next name, as at its publication.
    for (QByteArray next; out < 0 && errno == EEXIST && nextName && !(next = nextName()).isEmpty();) {
        copy = next;
        create();
    }
    if (out < 0) {
        const int error = errno;
        partial.clear(); // not ours to remove
        return failWrite(writeError(error));
    }
    return true;
}

void FileCopy::finishWrite(const CardReader::FileStatus& status, quint64 xxh64, const CardReader::Block& end)
{
    // The reader hashed the same bytes with XXH3 128-bit on its own thread.
    strong = end.hasStrongHash;
    cardStrongHash = end.strongHash;
    cardHash = xxh64;
    // The hidden file gets the card file's mode once written (an unnamed one had it from the start).
    if (!partial.isEmpty())
        ::fchmod(out, status.mode & 0777);
    // The card file's times, as cp -p keeps them, set after the last write and before the batch's flush, so that
    // the name never shows the time of the copy: file managers sort a dive's takes by when they were shot. A file
    // system that cannot hold them keeps the copy's own.
    const struct timespec times[2] = {timespecOf(status.accessed), timespecOf(status.modified)};
    ::futimens(out, times);
    writtenWhole = true;
}

bool FileCopy::write(QString* errorText)
{
    // This copy and its twin, each written while it can be: a destination that fills up stops only its own copy.
    std::vector<FileCopy*> copies = {this};
    if (twin)
        copies.push_back(twin);
    const auto result = [&] {
        if (errorText && !failure.isEmpty())
            *errorText = failure;
        return writtenWhole;
    };
    const auto failAll = [&](const QString& text) {
        for (FileCopy* each : copies) {
            if (each->failure.isEmpty())
                each->failWrite(text);
        }
        return result();
    };
    // The card's reader when it has this file ahead, else one of its own for this one file.
    std::unique_ptr<CardReader> own;
    CardReader* from = reader;
    CardReader::FileStatus status;
    if (!from || !from->open(source, &status)) {
        own = std::make_unique<CardReader>(QList<QByteArray>{source});
        from = own.get();
        from->open(source, &status);
    }
    if (CardReader::notRegular(status))
        return failAll(QStringLiteral("not a regular file"));
    if (status.error != 0)
        return failAll(readError(status.error));
    const auto writing = [&copies] {
        return std::any_of(copies.begin(), copies.end(), [](const FileCopy* each) { return each->failure.isEmpty(); });
    };
    for (FileCopy* each : copies) {
        each->cardSize = status.size;
        each->cardTime = status.modified;
        // Only the permission bits: a card's set-user-ID, set-group-ID or sticky bit never reaches a copy.
        each->openOutput(status.mode & 0777);
    }

    // The bytes hashed are the bytes written: the reader's block serves both, no in-kernel copy.
    Xxh64 hash;
    for (qint64 done = 0; writing();) {
        const CardReader::Block block = from->next();
        if (block.error != 0)
            return failAll(readError(block.error));
        if (block.size == 0) {
            for (FileCopy* each : copies) {
                if (each->failure.isEmpty())
                    each->finishWrite(status, hash.digest(), block);
            }
            break;
        }
        if (done == 0) // a photo's size for its stitching project, from the bytes at hand
            frame = jpegFrameSize(block.data, qint64(block.size));
        hash.update(block.data, block.size);
        for (FileCopy* each : copies) {
            if (!each->failure.isEmpty())
                continue;
            if (!writeFully(each->out, block.data, block.size)) {
                each->failWrite(writeError(errno));
                continue;
            }
#ifdef SYNC_FILE_RANGE_WRITE
            // The device starts writing while the card is read on: the batch's flush then finds little left to do,
            // also for small copies, whose batch's flush would otherwise wait for the other cards' copies too.
            ::sync_file_range(each->out, each->written, off64_t(block.size), SYNC_FILE_RANGE_WRITE);
#endif
            each->written += qint64(block.size);
            each->readBackWritten();
        }
        done += qint64(block.size);
        if (blocks && !blocks(qint64(block.size))) {
            for (FileCopy* each : copies)
                each->stopped = true;
            return failAll(QStringLiteral("Stopped"));
        }
    }
    if (twin)
        twin->frame = frame;
    return result();
}

namespace {

// What a large copy's early read back takes at a time, once a card block more has been written after it: its
// write-back, started block by block, has had time to end, and what is left for the batch's end stays short.
constexpr qint64 readBackPart = qint64(16) << 20;
constexpr qint64 readBackLag = qint64(CardReader::blockSize);

} // namespace

void FileCopy::readBackWritten()
{
#ifdef SYNC_FILE_RANGE_WAIT_AFTER
    // Unnamed files only: their file systems tell a range's write-back error when its write-back is waited for.
    if (!partial.isEmpty() || !flushError.isEmpty() || written - readBackUpTo < readBackPart + readBackLag)
        return;
    if (::sync_file_range(out, readBackUpTo, readBackPart,
                          SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER) != 0) {
        flushError = writeError(errno);
        return;
    }
#ifdef POSIX_FADV_DONTNEED
    ::posix_fadvise(out, readBackUpTo, readBackPart, POSIX_FADV_DONTNEED); // read from the device
#endif
    if (!readBack64) {
        readBack64 = std::make_unique<Xxh64>();
        readBack128 = std::make_unique<Xxh128>();
    }
    int error = 0;
    if (!readBackFrom(readBackUpTo, readBackUpTo + readBackPart, &error))
        flushError = QStringLiteral("Could not read the copy back: ") + systemError(error);
    readBackUpTo += readBackPart;
#endif
}

bool FileCopy::readBackFrom(qint64 from, qint64 to, int* error)
{
    char* const buffer = blockBuffer();
    for (qint64 at = from; at < to;) {
        const ssize_t got = ::pread(out, buffer, size_t(std::min<qint64>(qint64(blockSize), to - at)), at);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            *error = got == 0 ? EIO : errno; // the copy is shorter than written
            return false;
        }
        readBack64->update(buffer, size_t(got));
        readBack128->update(buffer, size_t(got));
        // Once written, a copy is always checked to its end: the block progress is told, never asked.
        if (blocks)
            blocks(qint64(got));
        at += got;
    }
    return true;
}

bool FileCopy::sourceChanged() const
{
    struct stat now;
    return written != cardSize || (::lstat(source.constData(), &now) == 0 &&
                                   (now.st_size != cardSize || nanoseconds(now.st_mtim) != cardTime));
}

bool FileCopy::flush(QString* errorText)
{
    // The file's own write-back error, which the file system's flush tells only once for all files: read from the
    // file where that flush kept it, else the file's own flush.
    const bool keepsErrors = flushKeepsErrors < 0 ? fileSystemFlushKeepsFileErrors(out) : flushKeepsErrors == 1;
    if ((partial.isEmpty() ? !flushAfterFileSystem(out, keepsErrors) : ::fsync(out) != 0)) {
        flushError = writeError(errno);
        return fail(errorText, flushError);
    }
#ifdef POSIX_FADV_DONTNEED
    // Clean pages after the flush: dropping them makes the read back come from the device.
    ::posix_fadvise(out, 0, 0, POSIX_FADV_DONTNEED);
#endif
    flushed = true;
    return true;
}

bool FileCopy::flushToDevice()
{
    if (out < 0 || !flushError.isEmpty() || ::fdatasync(out) == 0)
        return flushError.isEmpty();
    flushError = writeError(errno);
    return false;
}

void FileCopy::startWriteBack()
{
#ifdef SYNC_FILE_RANGE_WRITE
    if (out >= 0)
        ::sync_file_range(out, 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
}

void FileCopy::prefetch()
{
#ifdef POSIX_FADV_WILLNEED
    if (flushed)
        ::posix_fadvise(out, 0, 0, POSIX_FADV_WILLNEED);
#endif
}

FileCopy::Outcome FileCopy::verifyAndPublish(QString* errorText)
{
    if (!flushed && !flush(errorText)) {
        discard();
        return Outcome::NotVerified;
    }
    if (!flushError.isEmpty()) {
        fail(errorText, flushError);
        discard();
        return Outcome::NotVerified;
    }
    qint64 length = 0;
    // Once written, a copy is always checked to its end: the block progress is told, never asked.
    const HashBlockCallback readBlock = [this](qint64 bytes) {
        if (blocks)
            blocks(bytes);
        return true;
    };
    // The strongest hash the write computed; the read back needs only one.
    bool equal = false, read = false;
    if (readBack64) {
        // Read back in parts while it was written: the rest now, after the destination's flush.
        int error = 0;
        read = readBackFrom(readBackUpTo, written, &error);
        struct stat status;
        length = read && ::fstat(out, &status) == 0 ? qint64(status.st_size) : -1;
        equal = strong ? readBack128->digest() == cardStrongHash : readBack64->digest() == cardHash;
        errno = error;
    } else if (strong) {
        Xxh128Value readBack;
        read = hashDescriptor(out, blockBuffer(), blockSize, &readBack, &length, readBlock);
        equal = readBack == cardStrongHash;
    } else {
        quint64 readBack = 0;
        read = hashDescriptor(out, blockBuffer(), blockSize, &readBack, &length, readBlock);
        equal = readBack == cardHash;
    }
    if (!read) {
        fail(errorText, QStringLiteral("Could not read the copy back: ") + systemError(errno));
        discard();
        return Outcome::NotVerified;
    }
    if (length != written || !equal) {
        fail(errorText, QStringLiteral("the copy read back from the destination differs from the card file"));
        discard();
        return Outcome::NotVerified;
    }
    // Checked again just before the name: a camera may still be writing to the card.
    if (sourceChanged()) {
        discard();
        return Outcome::SourceChanged;
    }
    verified = QDateTime::currentDateTimeUtc();

    int error = 0;
    bool published = publish(&error);
    // The claim of a name and its publication are one step: a name taken meanwhile moves on to the next one.
    for (QByteArray next; !published && error == EEXIST && nextName && !(next = nextName()).isEmpty();) {
        copy = next;
        published = publish(&error);
    }
    if (!published) {
        fail(errorText, error == EEXIST ? QStringLiteral("Destination file exists") : writeError(error));
        discard();
        return Outcome::NotNamed;
    }
    struct stat status;
    if (::fstat(out, &status) == 0)
        copyTime = nanoseconds(status.st_mtim);
    ::close(out);
    out = -1;
    return Outcome::Published;
}

void FileCopy::setStrongHashes(bool on)
{
    CardReader::setStrongHashes(on);
}

QString failureReason(const QString& errorText)
{
    return errorText.startsWith(writeFailure()) ? errorText.mid(writeFailure().size()) : errorText;
}

bool FileCopy::publish(int* error)
{
    bool published = false;
    if (partial.isEmpty()) {
        // linkat never replaces: a name that appeared meanwhile makes it fail with EEXIST.
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(out);
        published = ::linkat(AT_FDCWD, self.constData(), AT_FDCWD, copy.constData(), AT_SYMLINK_FOLLOW) == 0;
#ifdef AT_EMPTY_PATH
        if (!published && errno != EEXIST)
            published = ::linkat(out, "", AT_FDCWD, copy.constData(), AT_EMPTY_PATH) == 0;
#endif
        *error = errno;
    } else {
        const PublishResult result = publishNoReplace(partial, copy);
        *error = result == PublishResult::NameTaken ? EEXIST : errno;
        published = result == PublishResult::Published;
        if (published)
            partial.clear();
    }
    return published;
}

bool copyFileNoReplace(const QString& sourcePath, const QString& copyPath, QString* errorText)
{
    FileCopy copy(sourcePath, copyPath);
    if (!copy.write(errorText))
        return false;
    const QString folder = QFileInfo(copyPath).absolutePath();
    QString reason;
    if (!flushFileSystem(folder, &reason))
        return fail(errorText, QStringLiteral("Could not write the copy: ") + reason);
    if (copy.verifyAndPublish(errorText) != FileCopy::Outcome::Published)
        return false;
    if (!flushFolder(folder, &reason))
        return fail(errorText, QStringLiteral("Could not flush the folder: ") + reason);
    return true;
}

bool flushFileSystem(const QString& folder, QString* errorText)
{
#ifdef Q_OS_LINUX
    const Descriptor dir(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.fd < 0)
        return true; // a folder that is not there holds nothing to flush
    // syncfs reports write-back errors of the file system, so data that never reached the device is told.
    if (::syncfs(dir.fd) == 0)
        return true;
    return fail(errorText, systemError(errno));
#else
    Q_UNUSED(folder);
    Q_UNUSED(errorText);
    ::sync();
    return true;
#endif
}

QStringList removeUnfinishedCopies(const QString& folder, const QDateTime& before)
{
    QStringList removed;
    if (folder.isEmpty())
        return removed;
    const auto remove = [&](const QString& path) {
        if (!QFile::remove(path))
            return;
        logCardInfo(QStringLiteral("Removed an unfinished copy: %1").arg(path));
        removed << path;
    };
    QDirIterator it(folder, {QStringLiteral(".*") + partialSuffix}, QDir::Files | QDir::Hidden);
    while (it.hasNext()) {
        const QString path = it.next();
        // The change time, which every write and the card's times set on the copy move on, tells a running job's
        // partial file (its modification time is already the card's).
        if (it.fileInfo().metadataChangeTime() >= before)
            continue;
        // An empty file under the final name beside it is the claim of a publish that was cut short.
        const QString name = it.fileName().mid(1).chopped(partialSuffix.size());
        const QFileInfo claim(QDir(folder).filePath(name));
        if (claim.isFile() && claim.size() == 0)
            remove(claim.filePath());
        remove(path);
    }
    return removed;
}

qint64 modificationTime(const QString& path)
{
    struct stat status;
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return -1;
    return nanoseconds(status.st_mtim);
}
