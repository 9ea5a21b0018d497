#include "filecopy.h"

#include <QFile>
#include <QFileInfo>

#include <unistd.h>

#ifdef Q_OS_LINUX
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#endif

namespace {

bool fail(QString* errorText, const QString& text)
{
    if (errorText)
        *errorText = text;
    return false;
}

#ifdef Q_OS_LINUX

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

class Descriptor {
public:
    explicit Descriptor(int fd) : fd(fd) {}
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    const int fd;
};

enum class CopyFailure { None, Read, Write };

// In-kernel copy where the file systems allow it, else plain reads and writes. On failure errno
// holds the reason and the result names the side that failed.
CopyFailure copyContent(int in, int out)
{
    if (::ioctl(out, FICLONE, in) == 0)
        return CopyFailure::None;
    bool kernelCopy = true;
    for (;;) {
        if (kernelCopy) {
            const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
            if (n > 0)
                continue;
            if (n == 0)
                return CopyFailure::None;
            if (errno == EINTR)
                continue;
            // Whatever the reason, the plain loop goes on from the same offsets (the failing call
            // copied nothing) and tells which side fails, if one does.
            kernelCopy = false;
        }
        static thread_local char buffer[1 << 20];
        const ssize_t got = ::read(in, buffer, sizeof buffer);
        if (got == 0)
            return CopyFailure::None;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return CopyFailure::Read;
        }
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(out, buffer + done, size_t(got - done));
            if (put < 0 && errno == EINTR)
                continue;
            if (put == 0)
                errno = EIO;
            if (put <= 0)
                return CopyFailure::Write;
            done += put;
        }
    }
}

QString readError(int error)
{
    return QStringLiteral("Could not read the card: ") + systemError(error);
}

QString writeError(int error)
{
    return QStringLiteral("Could not write the copy: ") + systemError(error);
}

// 1: copied, 0: failed, -1: this file system has no unnamed files.
int copyThroughUnnamedFile(const QString& sourcePath, const QString& copyPath, QString* errorText)
{
    const Descriptor in(::open(QFile::encodeName(sourcePath).constData(), O_RDONLY | O_CLOEXEC));
    if (in.fd < 0)
        return fail(errorText, readError(errno));
    struct stat status;
    if (::fstat(in.fd, &status) != 0)
        return fail(errorText, readError(errno));

    const QByteArray folder = QFile::encodeName(QFileInfo(copyPath).absolutePath());
    const Descriptor out(::open(folder.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
    if (out.fd < 0) {
        if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)
            return -1;
        return fail(errorText, writeError(errno));
    }
    const CopyFailure failure = copyContent(in.fd, out.fd);
    if (failure != CopyFailure::None)
        return fail(errorText, failure == CopyFailure::Read ? readError(errno) : writeError(errno));
    // Only the permission bits: a card's set-user-ID, set-group-ID or sticky bit never reaches a copy.
    ::fchmod(out.fd, status.st_mode & 0777);

    // linkat never replaces: a name that appeared meanwhile makes it fail with EEXIST.
    const QByteArray target = QFile::encodeName(copyPath);
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(out.fd);
    if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, target.constData(), AT_SYMLINK_FOLLOW) == 0)
        return 1;
    if (errno == EEXIST)
        return fail(errorText, QStringLiteral("Destination file exists"));
    if (::linkat(out.fd, "", AT_FDCWD, target.constData(), AT_EMPTY_PATH) == 0)
        return 1;
    return fail(errorText, QStringLiteral("Cannot create ") + copyPath + QStringLiteral(": ") + systemError(errno));
}

#endif

} // namespace

bool copyFileNoReplace(const QString& sourcePath, const QString& copyPath, QString* errorText)
{
#ifdef Q_OS_LINUX
    const int result = copyThroughUnnamedFile(sourcePath, copyPath, errorText);
    if (result >= 0)
        return result == 1;
#endif
    // Elsewhere, and on file systems without unnamed files, QFile::copy gives the same
    // guarantees through a named temporary file (and flushes each file itself).
    QFile source(sourcePath);
    if (source.copy(copyPath))
        return true;
    return fail(errorText, source.errorString());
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
