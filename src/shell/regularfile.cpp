/*
 * Opens a path without waiting, then asks the open descriptor, not the path, what it is, so the
 * file judged is the very one read later. Failures found here report their text through refuse,
 * and readRegularFile adds a bounded read on top.
 */
#include "regularfile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString fileKind(mode_t mode)
{
    if (S_ISDIR(mode))
        return QStringLiteral("a directory");
    if (S_ISFIFO(mode))
        return QStringLiteral("a named pipe");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("a device");
    return QStringLiteral("not a file");
}

bool refuse(QString* reason, const QString& text)
{
    if (reason)
        *reason = text;
    return false;
}

} // namespace

bool openRegularFile(QFile& file, const QString& path, QString* reason)
{
    // O_NONBLOCK keeps open() from waiting for a pipe's writer; it changes nothing for a regular file.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return refuse(reason, qt_error_string(errno));
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        // Saved first, since close may overwrite errno.
        const int error = errno;
        ::close(fd);
        return refuse(reason, qt_error_string(error));
    }
    if (!S_ISREG(status.st_mode)) {
        ::close(fd);
        return refuse(reason, QStringLiteral("%1, not a regular file").arg(fileKind(status.st_mode)));
    }
    // On success the QFile owns the descriptor and closes it.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return refuse(reason, file.errorString());
    }
    return true;
}

bool readRegularFile(const QString& path, qint64 maxBytes, QByteArray& bytes, QString* reason)
{
    QFile file;
    if (!openRegularFile(file, path, reason))
        return false;
    // With maxBytes 10, up to 11 bytes are asked for; getting 11 means the file is longer.
    bytes = file.read(maxBytes + 1);
    // An empty result alone would not tell a failed read from an empty file.
    if (file.error() != QFileDevice::NoError)
        return refuse(reason, file.errorString());
    return true;
}
