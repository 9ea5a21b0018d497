#include "jobchecks.h"

#include "newfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Links resolve only for a path that exists; for others canonicalFilePath() is empty and the
// cleaned absolute path stands in.
QString folderIdentity(const QString& path)
{
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

QString failure(const QString& path, int error)
{
    return QDir::toNativeSeparators(path) + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error));
}

// The path itself where it exists, else its nearest existing parent.
QString nearestExisting(const QString& path)
{
    QString at = QDir::cleanPath(QDir(path).absolutePath());
    while (!QFileInfo::exists(at) && !QDir(at).isRoot())
        at = QFileInfo(at).absolutePath();
    return at;
}

// 0 when path is a folder that files can be made in, else why not (an errno value).
int folderWriteError(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat status = {};
    if (::stat(native.constData(), &status) != 0)
        return errno;
    if (!S_ISDIR(status.st_mode))
        return ENOTDIR;
    return ::access(native.constData(), W_OK | X_OK) != 0 ? errno : 0;
}

} // namespace

QString sameCardFolders(const QMap<int, QString>& cards)
{
    // A card folder that is missing is refused on its own, with its own reason.
    const auto comparable = [](const QString& card) { return !card.isEmpty() && QFileInfo(card).isDir(); };
    for (auto first = cards.cbegin(); first != cards.cend(); ++first) {
        if (!comparable(first.value()))
            continue;
        QStringList same{QStringLiteral("Card %1").arg(first.key())};
        for (auto other = std::next(first); other != cards.cend(); ++other) {
            if (comparable(other.value()) && folderIdentity(other.value()) == folderIdentity(first.value()))
                same << QStringLiteral("Card %1").arg(other.key());
        }
        // The list starts with the first card itself, so two entries mean one match: cards 1 and 3
        // alike give "Card 1 and Card 3".
        if (same.size() == 2)
            return QStringLiteral("%1 and %2 are the same folder.").arg(same[0], same[1]);
        if (same.size() > 2)
            return QStringLiteral("%1, %2 and %3 are the same folder.").arg(same[0], same[1], same[2]);
    }
    return QString();
}

namespace {

// The folder's absolute path after links, ending in "/": the nearest folder that is there, resolved, and the names
// below it still to be made.
QString pathAfterLinks(const QString& folder)
{
    QString at = QDir::cleanPath(QDir(folder).absolutePath());
    QString rest;
    while (!QFileInfo(at).isDir() && !QDir(at).isRoot()) {
        rest.prepend(QLatin1Char('/') + QFileInfo(at).fileName());
        at = QFileInfo(at).absolutePath();
    }
    const QString resolved = QFileInfo(at).canonicalFilePath();
    const QString path = QDir::cleanPath((resolved.isEmpty() ? at : resolved) + rest);
    return path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
}

} // namespace

QString backupFolderRefusal(const QString& targetDir, const QString& backupDir)
{
    if (targetDir.isEmpty() || backupDir.isEmpty())
        return QString();
    const QString target = pathAfterLinks(targetDir), backup = pathAfterLinks(backupDir);
    if (target.startsWith(backup) || backup.startsWith(target))
        return QStringLiteral("Please choose a backup folder apart from the destination");
    return QString();
}

bool makeDestinationFolder(const QString& path, QString* reason)
{
    const QString folder = QDir::cleanPath(QDir(path).absolutePath());
    // Each missing folder from the top down, so the one that fails is the one named.
    QStringList missing;
    for (QString at = folder; !QFileInfo::exists(at) && !QDir(at).isRoot(); at = QFileInfo(at).absolutePath())
        missing.prepend(at);
    for (const QString& at : missing) {
        if (::mkdir(QFile::encodeName(at).constData(), 0777) != 0 && errno != EEXIST) {
            *reason = failure(at, errno);
            return false;
        }
    }
    // A made folder's name is an entry of the folder above it: on the device before any copy counts.
    for (const QString& at : missing) {
        const QString above = QFileInfo(at).absolutePath();
        QString why;
        if (!flushFolder(above, &why)) {
            *reason = QDir::toNativeSeparators(above) + QStringLiteral(": ") + why;
            return false;
        }
    }
    if (const int error = folderWriteError(folder)) {
        *reason = failure(folder, error);
        return false;
    }
    return true;
}

QString backupFolderProblem(const QString& targetDir, const QString& backupDir)
{
    if (backupDir.isEmpty())
        return QString();
    QString refusal = backupFolderRefusal(targetDir, backupDir);
    if (!refusal.isEmpty())
        return refusal;
    // The folder itself where it exists, else the one it would be made in.
    const QString at = nearestExisting(backupDir);
    const int error = folderWriteError(at);
    return error == 0 ? QString() : QStringLiteral("The backup folder cannot be written: ") + failure(at, error);
}
