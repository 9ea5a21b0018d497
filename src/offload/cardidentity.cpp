/*
 * Turns a card folder into a prefixed text key. The folder is resolved to its canonical path
 * first. If it is the root of a mounted volume, the file system's UUID is looked up, and the label
 * with the size in bytes stands in when there is none. A folder that is no such root is keyed by
 * its path.
 */
#include "cardidentity.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QStorageInfo>

namespace {

// udev's links first; without udev (containers, some live systems) blkid reads the file system itself.
QString fileSystemUuid(const QString& device)
{
    if (!device.startsWith(QLatin1String("/dev/")))
        return QString();
    // The by-uuid entries are links to device nodes, so both sides are resolved before they are
    // compared; QDir::System is needed to have device nodes listed.
    const QString canonicalDevice = QFileInfo(device).canonicalFilePath();
    QDirIterator links(QStringLiteral("/dev/disk/by-uuid"), QDir::System | QDir::Files);
    while (links.hasNext()) {
        links.next();
        if (links.fileInfo().canonicalFilePath() == canonicalDevice)
            return links.fileName();
    }
    QProcess blkid;
    blkid.start(QStringLiteral("blkid"),
                {QStringLiteral("-s"), QStringLiteral("UUID"), QStringLiteral("-o"), QStringLiteral("value"), device});
    if (!blkid.waitForFinished(3000)) {
        // This is also reached when blkid could not be started. After a timeout the second wait
        // lets the killed process end before the QProcess is destroyed.
        blkid.kill();
        blkid.waitForFinished();
        return QString();
    }
    return blkid.exitCode() == 0 ? QString::fromLocal8Bit(blkid.readAllStandardOutput()).trimmed() : QString();
}

} // namespace

QString cardIdentity(const QString& cardFolder)
{
    const QString folder = QFileInfo(cardFolder).canonicalFilePath();
    const QStorageInfo volume(folder);
    if (folder.isEmpty() || !volume.isValid() || QFileInfo(volume.rootPath()).canonicalFilePath() != folder ||
        volume.isRoot())
        return QStringLiteral("folder:") + (folder.isEmpty() ? cardFolder : folder);
    const QString uuid = fileSystemUuid(QString::fromLocal8Bit(volume.device()));
    if (!uuid.isEmpty())
        return QStringLiteral("uuid:") + uuid;
    const QString label = volume.name().isEmpty() ? QFileInfo(folder).fileName() : volume.name();
    return QStringLiteral("volume:%1:%2").arg(label).arg(volume.bytesTotal());
}
