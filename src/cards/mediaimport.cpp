/*
 * Finds a free name for the copy of one card file, writes it and hands it to the batch, and puts a
 * picture beside a video copy. The import runs in a fixed order: name, folder, write, then batch,
 * and a copy whose write fails never reaches the batch. The picture functions work separately,
 * from the template's path and a fallback that is asked only when needed.
 */
#include "mediaimport.h"

#include "cardlog.h"
#include "filecopy.h"

#include <QFile>
#include <QFileInfo>

namespace {

// The length of the result also tells chooseImportNames how much to cut from the target path to
// get the stem.
QString extensionOf(MediaKind kind, const QString& sourcePath)
{
    if (kind == MediaKind::Video)
        return QStringLiteral(".MOV");
    return sourcePath.endsWith(QLatin1String(".DNG")) ? QStringLiteral(".DNG") : QStringLiteral(".JPG");
}

// Empty when path does not end in suffix.
QString replaceSuffix(const QString& path, const QString& suffix, const QString& replacement)
{
    if (!path.endsWith(suffix))
        return QString();
    return path.left(path.size() - suffix.size()) + replacement;
}

} // namespace

ImportNames chooseImportNames(MediaKind kind, const QString& sourcePath, int cardIndex, const QDir& sourceDirectory,
                              const QDir& targetDirectory, const QString& projectName,
                              const std::function<bool(const QString&)>& taken)
{
    // For the card folder /card and the destination /dst, /card/DCIM/A.MOV becomes
    // /dst/DCIM/A.MOV, with the stem /dst/DCIM/A.
    const QString targetPath = targetDirectory.filePath(sourceDirectory.relativeFilePath(sourcePath));
    const QString ext = extensionOf(kind, sourcePath);
    const QString stem = targetPath.left(targetPath.size() - ext.size());
    const QString camera = projectName.isEmpty()
                               ? QStringLiteral("_cam%1").arg(cardIndex)
                               : QStringLiteral("_%1_cam%2").arg(projectName, QString::number(cardIndex));

    ImportNames names{stem + camera + ext, targetPath};
    const auto isTaken = [&](const QString& path) { return QFileInfo::exists(path) || (taken && taken(path)); };
    // Only copyPath is tested; basePath just takes the same number. With project "trip" and camera
    // 2, a taken A_trip_cam2.MOV leads to A-1_trip_cam2.MOV and the base A-1.MOV.
    for (int i = 1; isTaken(names.copyPath); ++i) {
        const QString numbered = stem + QLatin1Char('-') + QString::number(i);
        names = {numbered + camera + ext, numbered + ext};
    }
    return names;
}

ImportResult importMediaFile(MediaKind kind, const QString& sourcePath, int cardIndex, const QDir& sourceDirectory,
                             const QDir& targetDirectory, const QString& projectName, CardBatch& batch)
{
    ImportResult result;
    // A copy waiting in the batch has no name on disk yet, so the batch must be asked too, or two
    // files could choose the same name.
    result.names = chooseImportNames(kind, sourcePath, cardIndex, sourceDirectory, targetDirectory, projectName,
                                     [&](const QString& path) { return batch.isPending(path); });
    const QString folder = QFileInfo(result.names.copyPath).absolutePath();
    if (!QFileInfo::exists(folder))
        QDir().mkpath(folder); // a failure shows up as a failed copy

    auto copy = std::make_unique<FileCopy>(sourcePath, result.names.copyPath);
    copy->setBlockProgress(batch.blockProgress());
    copy->setReader(batch.cardReader());
    QString reason;
    if (!copy->write(&reason)) {
        // write() returns false for a stop as well as for an error; only wasStopped() tells them
        // apart, and a stop is logged without an error report.
        if (copy->wasStopped()) {
            logCardInfo(cardText("Card %1: Abandoned the copy of %2.", cardIndex, sourcePath));
            result.abandoned = true;
            return result;
        }
        logCardWarning(
            QStringLiteral("Card %1: Could not copy %2: %3.").arg(QString::number(cardIndex), sourcePath, reason));
        batch.report(QStringLiteral("Error: Could not copy %1.").arg(sourcePath));
        return result;
    }
    // The batch owns the copy from here on, so the local pointer must not be used afterwards.
    batch.add(kind, std::move(copy));
    result.written = true;
    return result;
}

QString previewPicture(const QString& templatePath, const std::function<QString()>& fallbackPicture)
{
    // A template not named ".kava" has no picture beside it.
    QString picture = replaceSuffix(templatePath, QStringLiteral(".kava"), QStringLiteral(".jpg"));
    // An empty path covers a template with another suffix.
    if (picture.isEmpty() || !QFileInfo::exists(picture))
        return fallbackPicture();
    return picture;
}

void copyPreviewPicture(const QString& templatePath, const QString& videoCopyPath,
                        const std::function<QString()>& fallbackPicture)
{
    // QFile::copy refuses to overwrite, which is what keeps an existing picture. A video path not
    // ending in ".MOV" gives an empty target, and nothing is copied.
    QFile::copy(previewPicture(templatePath, fallbackPicture),
                replaceSuffix(videoCopyPath, QStringLiteral(".MOV"), QStringLiteral(".MOV.jpg")));
}
