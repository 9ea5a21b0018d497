#include "newfile.h"

#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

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
// templates picks it up), on the device before it gets any name.
bool writeBeside(QTemporaryFile& temporary, const QString& path, const QByteArray& content, QString* reason = nullptr)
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
    if (!flushToDisk(temporary.handle()))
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

bool replaceFile(const QString& path, const QByteArray& content)
{
    QTemporaryFile temporary;
    if (!writeBeside(temporary, path, content) ||
        ::rename(QFile::encodeName(temporary.fileName()).constData(), QFile::encodeName(path).constData()) != 0)
        return false;
    temporary.setAutoRemove(false);
    return flushFolder(QFileInfo(path).absolutePath());
}
