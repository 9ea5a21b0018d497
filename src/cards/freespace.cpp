#include "freespace.h"

#include "bytesize.h"
#include "copyjob.h"
#include "mediaimport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QStorageInfo>

namespace {

// Room for one Hugin project (a few lines per camera).
constexpr qint64 huginProjectRoom = 16 * 1024;
// Room for what the job writes once besides the log copy (its record of the copies).
constexpr qint64 jobFilesRoom = 1024 * 1024;

qint64 fileSize(const QString& path)
{
    const QFileInfo info(path);
    return info.isFile() ? info.size() : 0;
}

qint64 roundUp(qint64 bytes, qint64 block)
{
    return block > 1 ? (bytes + block - 1) / block * block : bytes;
}

QString existingFolder(QString folder)
{
    while (!QFileInfo(folder).isDir()) {
        const QString parent = QFileInfo(folder).absolutePath();
        if (parent == folder)
            break;
        folder = parent;
    }
    return folder;
}

} // namespace

SpaceAllowance copyJobAllowance(const QString& templatePath, const std::function<QString()>& fallbackPicture,
                                const QString& logPath)
{
    SpaceAllowance allowance;
    allowance.perPhoto = huginProjectRoom;
    allowance.perJob = fileSize(logPath) + jobFilesRoom;
    if (templatePath.isEmpty())
        return allowance;
    const qint64 project = fileSize(templatePath);
    // A video take: its project, the templates copy, the photo template and the preview picture; a photo take:
    // its project. Counted for every copy although the cameras of one take share them.
    allowance.perVideo = 3 * project + fileSize(previewPicture(templatePath, fallbackPicture));
    allowance.perPhoto += project;
    return allowance;
}

QVector<DestinationSpace> copyJobSpace(const QStringList& sourceDirs, const QString& targetDir,
                                       const QString& backupDir, const SpaceAllowance& allowance,
                                       const AlreadyCopiedFile& alreadyCopied, const CardListings& listings)
{
    // QStorageInfo reads the mount table for every object: one per copy folder, not per file.
    QHash<QString, QStorageInfo> volumeOfFolder;
    const auto volumeOf = [&](const QString& folder) {
        auto found = volumeOfFolder.find(folder);
        if (found == volumeOfFolder.end())
            found = volumeOfFolder.insert(folder, QStorageInfo(existingFolder(folder)));
        return *found;
    };
    QMap<QString, DestinationSpace> spaces;
    const auto need = [&](const QStorageInfo& volume, qint64 bytes, bool backup) {
        DestinationSpace& space = spaces[volume.rootPath()];
        if (space.volume.isEmpty()) {
            space.volume = volume.rootPath();
            space.available = volume.bytesAvailable();
            space.backupOnly = backup;
        }
        space.backupOnly = space.backupOnly && backup;
        space.needed += roundUp(bytes, volume.blockSize());
    };
    // The cards that the destination takes; the backup folder gets the same files below the same folders.
    const QVector<PlannedCopy> copies = plannedCopies(sourceDirs, targetDir, listings);
    const auto into = [&](const QString& destination, bool backup) {
        if (destination.isEmpty())
            return;
        need(volumeOf(QFileInfo(destination).absoluteFilePath()), allowance.perJob, backup);
        const QDir folder(destination);
        for (const PlannedCopy& copy : copies) {
            if (alreadyCopied && alreadyCopied(copy.cardFolder, copy.entry, destination))
                continue;
            const QStorageInfo volume =
                volumeOf(backup ? QFileInfo(folder.filePath(QFile::decodeName(copy.entry.relativePath))).absolutePath()
                                : copy.copyFolder);
            need(volume, copy.size, backup);
            const qint64 extra = copy.kind == MediaKind::Video ? allowance.perVideo : allowance.perPhoto;
            if (extra > 0)
                need(volume, extra, backup);
        }
    };
    into(targetDir, false);
    into(backupDir, true);
    return spaces.values().toVector();
}

QString copyJobSpaceRefusal(const QStringList& sourceDirs, const QString& targetDir, const QString& backupDir,
                            const SpaceAllowance& allowance, const AlreadyCopiedFile& alreadyCopied,
                            const CardListings& listings)
{
    for (const DestinationSpace& space :
         copyJobSpace(sourceDirs, targetDir, backupDir, allowance, alreadyCopied, listings)) {
        if (space.needed > space.available)
            return (space.backupOnly ? QStringLiteral("Not enough space on the backup folder: %1 needed, %2 free.")
                                     : QStringLiteral("Not enough space on the destination: %1 needed, %2 free."))
                .arg(byteSizeText(space.needed), byteSizeText(space.available));
    }
    return QString();
}
