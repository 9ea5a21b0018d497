#include "newfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QMutex>
#include <QMutexLocker>
#include <QTemporaryFile>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#ifdef Q_OS_LINUX
#include <sys/vfs.h>
#endif
#include <memory>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Renames without replacing where the file system can; false with errno set otherwise.
bool renameNoReplace(const QByteArray& from, const QByteArray& to)
{
#if defined(Q_OS_MACOS)
    return ::renamex_np(from.constData(), to.constData(), RENAME_EXCL) == 0;
#elif defined(Q_OS_LINUX)
    return ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0;
#else
    errno = ENOSYS;
    return false;
#endif
}

bool flushToDisk(int descriptor)
{
#ifdef Q_OS_MACOS
    return ::fsync(descriptor) == 0;
#else
    return ::fdatasync(descriptor) == 0;
#endif
}

// The kinds of file system whose syncfs writes back and waits for every file's data, commits and flushes the
// device, and whose failed write-backs mark each file's mapping (errseq), which its descriptors then report.
constexpr unsigned long flushKeepsErrors[] = {
    0xEF53,     // ext2, ext3, ext4
    0x58465342, // XFS
    0x9123683E, // Btrfs
    0xF2F52010, // F2FS
    0x01021994, // tmpfs: nothing to write back
};

} // namespace

bool fileSystemFlushKeepsFileErrors(int descriptor)
{
#if defined(Q_OS_LINUX) && defined(SYNC_FILE_RANGE_WAIT_AFTER)
    struct statfs kind;
    if (::fstatfs(descriptor, &kind) != 0)
        return false;
    return std::find(std::begin(flushKeepsErrors), std::end(flushKeepsErrors),
                     static_cast<unsigned long>(kind.f_type)) != std::end(flushKeepsErrors);
#else
    Q_UNUSED(descriptor);
    return false;
#endif
}

namespace {

// ext4's journal shows as /proc/fs/jbd2/<device>-<inode of the journal>.
bool hasJournal(int descriptor)
{
    struct stat status;
    if (::fstat(descriptor, &status) != 0)
        return false;
    const QString device =
        QFileInfo(QFile::symLinkTarget(
                      QStringLiteral("/sys/dev/block/%1:%2").arg(major(status.st_dev)).arg(minor(status.st_dev))))
            .fileName();
    return !device.isEmpty() &&
           !QDir(QStringLiteral("/proc/fs/jbd2")).entryList({device + QStringLiteral("-*")}, QDir::Dirs).isEmpty();
}

} // namespace

bool fileSystemWritesDataFirst(int descriptor)
{
#ifdef Q_OS_LINUX
    struct statfs kind;
    if (::fstatfs(descriptor, &kind) != 0)
        return false;
    switch (static_cast<unsigned long>(kind.f_type)) {
    case 0x58465342: // XFS: its log is flushed after the data it names
    case 0x9123683E: // Btrfs: copy on write, the new tree after its data
    case 0x01021994: // tmpfs: nothing to order
        return true;
    case 0xEF53: // ext4 when its journal commits after the data, not ext2 nor ext4 without one
        return hasJournal(descriptor);
    default:
        return false;
    }
#else
    Q_UNUSED(descriptor);
    return false;
#endif
}

bool flushAfterFileSystem(int descriptor)
{
    return flushAfterFileSystem(descriptor, fileSystemFlushKeepsFileErrors(descriptor));
}

bool flushAfterFileSystem(int descriptor, bool flushKeepsErrors)
{
#if defined(Q_OS_LINUX) && defined(SYNC_FILE_RANGE_WAIT_AFTER)
    // Waiting on the file's pages reports (once per descriptor) a write-back that failed since it was opened;
    // with nothing left to write this costs no device flush, unlike fdatasync on a journal.
    if (flushKeepsErrors)
        return ::sync_file_range(descriptor, 0, 0,
                                 SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER) == 0;
#else
    Q_UNUSED(flushKeepsErrors);
#endif
    return flushToDisk(descriptor);
}

namespace {

bool unsupported(int error)
{
    return error == EPERM || error == ENOTSUP || error == EOPNOTSUPP || error == EINVAL || error == ENOSYS ||
           error == EXDEV;
}

// Every publisher of this process takes this lock, so that on file systems with neither hard links nor an
// exclusive rename (exFAT through FUSE) the claim of a name and the rename over it never interleave here.
QMutex publishMutex;

bool failWith(QString* reason, int error)
{
    if (reason)
        *reason = QString::fromLocal8Bit(std::strerror(error));
    return false;
}

} // namespace

bool flushFolder(const QByteArray& folder, QString* reason)
{
    const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return failWith(reason, errno);
    int result = ::fsync(dir);
#ifdef Q_OS_LINUX
    // Some file systems have no flush of a folder (EINVAL); their whole flush then carries the names.
    if (result != 0 && (errno == EINVAL || errno == ENOTSUP || errno == ENOSYS))
        result = ::syncfs(dir);
#endif
    const int error = errno;
    ::close(dir);
    return result == 0 || failWith(reason, error);
}

bool flushFolder(const QString& folder, QString* reason)
{
    return flushFolder(QFile::encodeName(folder), reason);
}

PublishResult publishNoReplace(const QString& temporaryPath, const QString& path)
{
    return publishNoReplace(QFile::encodeName(temporaryPath), QFile::encodeName(path));
}

PublishResult publishNoReplace(const QByteArray& from, const QByteArray& to)
{
    QMutexLocker lock(&publishMutex);
    if (::link(from.constData(), to.constData()) == 0) {
        ::unlink(from.constData());
        return PublishResult::Published;
    }
    if (errno == EEXIST)
        return PublishResult::NameTaken;
    if (!unsupported(errno))
        return PublishResult::Failed;
    if (renameNoReplace(from, to))
        return PublishResult::Published;
    if (errno == EEXIST)
        return PublishResult::NameTaken;
    if (!unsupported(errno))
        return PublishResult::Failed;
    // The name is taken by an exclusive create, which every file system has, and the file moved over that
    // claim: a writer outside this process that creates the name at the same moment is refused, not replaced.
    const int claim = ::open(to.constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    if (claim < 0)
        return errno == EEXIST ? PublishResult::NameTaken : PublishResult::Failed;
    ::close(claim);
    if (::rename(from.constData(), to.constData()) != 0) {
        const int error = errno;
        ::unlink(to.constData());
        errno = error;
        return PublishResult::Failed;
    }
    return PublishResult::Published;
}

namespace {

// The content in a hidden file beside path (without the final extension, so that no listing of projects or
// templates picks it up), on the device before it gets any name; without flush the caller waits for the device.
bool writeBeside(QTemporaryFile& temporary, const QString& path, const QByteArray& content, QString* reason = nullptr,
                 bool flush = true)
{
    const QFileInfo info(path);
    temporary.setFileTemplate(info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".XXXXXX"));
    const auto failed = [&](const QString& why) {
        if (reason)
            *reason = why;
        return false;
    };
    if (!temporary.open())
        return failed(temporary.errorString());
    temporary.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                             QFileDevice::WriteUser | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    if (temporary.write(content) != content.size() || !temporary.flush())
        return failed(temporary.errorString());
    if (flush && !flushToDisk(temporary.handle()))
        return failed(QString::fromLocal8Bit(std::strerror(errno)));
    return true;
}

} // namespace

NewFileResult writeNewFile(const QString& path, const QByteArray& content, QString* reason)
{
    if (QFileInfo::exists(path))
        return NewFileResult::AlreadyExists;
    // After a crash the name holds the whole content or nothing.
    QTemporaryFile temporary;
    if (!writeBeside(temporary, path, content, reason))
        return NewFileResult::Failed;
    switch (publishNoReplace(temporary.fileName(), path)) {
    case PublishResult::Published:
        temporary.setAutoRemove(false); // its name is gone
        // Only a name on the device counts: after a crash an unflushed one may be gone.
        return flushFolder(QFileInfo(path).absolutePath(), reason) ? NewFileResult::Written : NewFileResult::Failed;
    case PublishResult::NameTaken:
        return NewFileResult::AlreadyExists;
    case PublishResult::Failed:
        if (reason)
            *reason = QString::fromLocal8Bit(std::strerror(errno));
        break;
    }
    return NewFileResult::Failed;
}

namespace {

// Files written before their flushes are waited for: few enough to keep open.
const int flushBatch = 256;
const int flushThreads = 32;

// All on one file system whose flush keeps each file's write-back error: then that one flush for all of them.
bool oneFlushForAll(const std::vector<int>& descriptors)
{
    struct stat first;
    if (descriptors.empty() || ::fstat(descriptors.front(), &first) != 0 ||
        !fileSystemFlushKeepsFileErrors(descriptors.front()))
        return false;
    return std::all_of(descriptors.begin(), descriptors.end(), [&first](int descriptor) {
        struct stat status;
        return ::fstat(descriptor, &status) == 0 && status.st_dev == first.st_dev;
    });
}

// The waits for the device run side by side, so that the file system commits them together.
void flushAll(const std::vector<int>& descriptors, std::vector<int>& errors)
{
#ifdef Q_OS_LINUX
    if (oneFlushForAll(descriptors)) {
        const int failed = ::syncfs(descriptors.front()) == 0 ? 0 : errno;
        // Each file's own write-back error, kept for its descriptor whether or not the flush failed: a failed
        // flush fails the files whose write-back failed, and all of them only when none of them accounts for it
        // (a folder's or another file's write may have failed).
        bool accounted = false;
        for (size_t i = 0; i < descriptors.size(); ++i) {
            errors[i] = flushAfterFileSystem(descriptors[i]) ? 0 : errno;
            accounted = accounted || errors[i] != 0;
        }
        if (failed != 0 && !accounted)
            std::fill(errors.begin(), errors.end(), failed);
        return;
    }
#endif
    std::atomic<size_t> next{0};
    const auto work = [&] {
        for (size_t i = next++; i < descriptors.size(); i = next++)
            errors[i] = flushToDisk(descriptors[i]) ? 0 : errno;
    };
    std::vector<std::thread> threads;
    for (int t = 1; t < std::min<int>(flushThreads, int(descriptors.size())); ++t)
        threads.emplace_back(work);
    work();
    for (std::thread& thread : threads)
        thread.join();
}

bool writeFully(int fd, const QByteArray& content)
{
    for (qsizetype done = 0; done < content.size();) {
        const ssize_t put = ::write(fd, content.constData() + done, size_t(content.size() - done));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0) {
            if (put == 0)
                errno = EIO;
            return false;
        }
        done += put;
    }
    return true;
}

// A file of the batch on its way to its name: an unnamed file in the folder of its path where the file system has
// them (no name to make and remove again), else a hidden temporary file beside it.
struct BatchFile {
    int descriptor = -1;
    std::unique_ptr<QTemporaryFile> temporary;
    ~BatchFile()
    {
        if (!temporary && descriptor >= 0)
            ::close(descriptor);
    }
};

// The content in an unnamed file in path's folder, not yet flushed: true with its descriptor; false with
// unsupportedHere set where the file system has no unnamed files, else with errno.
bool writeUnnamed(const QString& path, const QByteArray& content, int* descriptor, bool* unsupportedHere)
{
    *unsupportedHere = false;
#if defined(Q_OS_LINUX) && defined(O_TMPFILE)
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    const int fd = ::open(folder.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) {
        *unsupportedHere = errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL;
        return false;
    }
    // The same permissions as the hidden temporary files get, whatever the umask.
    if (::fchmod(fd, 0644) != 0 || !writeFully(fd, content)) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return false;
    }
    *descriptor = fd;
    return true;
#else
    Q_UNUSED(path);
    Q_UNUSED(content);
    Q_UNUSED(descriptor);
    *unsupportedHere = true;
    return false;
#endif
}

// Gives the unnamed file its name, never replacing one (a link fails on a name that exists).
PublishResult linkUnnamed(int descriptor, const QString& path)
{
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(descriptor);
    const QByteArray name = QFile::encodeName(path);
    if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, name.constData(), AT_SYMLINK_FOLLOW) == 0)
        return PublishResult::Published;
#ifdef AT_EMPTY_PATH
    if (errno != EEXIST && ::linkat(descriptor, "", AT_FDCWD, name.constData(), AT_EMPTY_PATH) == 0)
        return PublishResult::Published;
#endif
    return errno == EEXIST ? PublishResult::NameTaken : PublishResult::Failed;
}

void writeBatch(NewFile* files, int count)
{
    std::vector<BatchFile> batch(static_cast<size_t>(count));
    std::vector<int> descriptors, errors;
    std::vector<int> fileOf;
    bool unnamedFiles = true; // until a folder of the batch has none
    for (int i = 0; i < count; ++i) {
        NewFile& file = files[i];
        if (QFileInfo::exists(file.path)) {
            file.result = NewFileResult::AlreadyExists;
            continue;
        }
        BatchFile& pending = batch[size_t(i)];
        bool unsupportedHere = !unnamedFiles;
        if (unnamedFiles && !writeUnnamed(file.path, file.content, &pending.descriptor, &unsupportedHere) &&
            !unsupportedHere) {
            file.reason = QString::fromLocal8Bit(std::strerror(errno));
            continue;
        }
        if (unsupportedHere) {
            unnamedFiles = false;
            pending.temporary = std::make_unique<QTemporaryFile>();
            if (!writeBeside(*pending.temporary, file.path, file.content, &file.reason, false))
                continue;
            pending.descriptor = pending.temporary->handle();
        }
        struct stat status;
        if (::fstat(pending.descriptor, &status) == 0)
            file.modified = qint64(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
        descriptors.push_back(pending.descriptor);
        fileOf.push_back(i);
    }
    errors.assign(descriptors.size(), 0);
    flushAll(descriptors, errors);
    for (size_t d = 0; d < descriptors.size(); ++d) {
        NewFile& file = files[fileOf[d]];
        BatchFile& pending = batch[size_t(fileOf[d])];
        if (errors[d] != 0) {
            file.reason = QString::fromLocal8Bit(std::strerror(errors[d]));
            continue;
        }
        const PublishResult published = pending.temporary ? publishNoReplace(pending.temporary->fileName(), file.path)
                                                          : linkUnnamed(pending.descriptor, file.path);
        switch (published) {
        case PublishResult::Published:
            if (pending.temporary)
                pending.temporary->setAutoRemove(false); // its name is gone
            file.result = NewFileResult::Written;
            break;
        case PublishResult::NameTaken:
            file.result = NewFileResult::AlreadyExists;
            break;
        case PublishResult::Failed:
            file.reason = QString::fromLocal8Bit(std::strerror(errno));
            break;
        }
    }
    // The new names count once their folders are flushed, each folder once for the batch.
    QMap<QString, QString> folderProblems;
    for (int i = 0; i < count; ++i) {
        if (files[i].result != NewFileResult::Written)
            continue;
        const QString folder = QFileInfo(files[i].path).absolutePath();
        if (!folderProblems.contains(folder)) {
            QString reason;
            folderProblems.insert(folder, flushFolder(folder, &reason) ? QString() : reason);
        }
        if (!folderProblems.value(folder).isNull()) {
            files[i].result = NewFileResult::Failed;
            files[i].reason = folderProblems.value(folder);
        }
    }
}

} // namespace

void writeNewFiles(QVector<NewFile>& files)
{
    for (int start = 0; start < files.size(); start += flushBatch)
        writeBatch(files.data() + start, std::min(flushBatch, files.size() - start));
}

bool replaceFile(const QString& path, const QByteArray& content)
{
    QTemporaryFile temporary;
    if (!writeBeside(temporary, path, content) ||
        ::rename(QFile::encodeName(temporary.fileName()).constData(), QFile::encodeName(path).constData()) != 0)
        return false;
    temporary.setAutoRemove(false);
    return flushFolder(QFileInfo(path).absolutePath());
}
