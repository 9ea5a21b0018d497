#include "mediaimport.h"

#include "cardlog.h"
#include "filecopy.h"

#include <QFile>
#include <QFileInfo>

namespace {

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
                              const QDir& targetDirectory, const QString& projectName)
{
    const QString targetPath = targetDirectory.filePath(sourceDirectory.relativeFilePath(sourcePath));
    const QString ext = extensionOf(kind, sourcePath);
    const QString stem = targetPath.left(targetPath.size() - ext.size());
    const QString camera = projectName.isEmpty()
                               ? QStringLiteral("_cam%1").arg(cardIndex)
                               : QStringLiteral("_%1_cam%2").arg(projectName, QString::number(cardIndex));

    ImportNames names{stem + camera + ext, targetPath};
    for (int i = 1; QFileInfo::exists(names.copyPath); ++i) {
        const QString numbered = stem + QLatin1Char('-') + QString::number(i);
        names = {numbered + camera + ext, numbered + ext};
    }
    return names;
}

ImportResult importMediaFile(MediaKind kind, const QString& sourcePath, int cardIndex, int fileIndex, int totalFiles,
                             const QDir& sourceDirectory, const QDir& targetDirectory, const QString& projectName,
                             const CardProgress& progress)
{
    ImportResult result;
    result.names = chooseImportNames(kind, sourcePath, cardIndex, sourceDirectory, targetDirectory, projectName);
    const QString folder = QFileInfo(result.names.copyPath).absolutePath();
    if (!QFileInfo::exists(folder))
        QDir().mkpath(folder); // a failure shows up as a failed copy

    QString reason;
    if (!copyFileNoReplace(sourcePath, result.names.copyPath, &reason)) {
        logCardWarning(
            QStringLiteral("Card %1: Could not copy %2: %3.").arg(QString::number(cardIndex), sourcePath, reason));
        progress(0, totalFiles, fileIndex, QStringLiteral("Error: Could not copy %1.").arg(sourcePath));
        return result;
    }
    if (QFileInfo(sourcePath).size() != QFileInfo(result.names.copyPath).size()) {
        logCardWarning(cardText("Card %1: File size for %2 doesn't match after copy.", cardIndex, sourcePath));
        progress(0, totalFiles, fileIndex,
                 QStringLiteral("Warning: File size for %1 doesn't match after copy.").arg(sourcePath));
        return result;
    }
    logCardInfo(cardText("Card %1: copied file %2.", cardIndex, sourcePath));
    progress(0, totalFiles, fileIndex, QStringLiteral("Copied %1 correctly.").arg(sourcePath));
    result.verified = true;
    return result;
}

void copyPreviewPicture(const QString& templatePath, const QString& videoCopyPath,
                        const std::function<QString()>& fallbackPicture)
{
    // A template not named ".kava" has no picture beside it.
    QString picture = replaceSuffix(templatePath, QStringLiteral(".kava"), QStringLiteral(".jpg"));
    if (picture.isEmpty() || !QFileInfo::exists(picture))
        picture = fallbackPicture();
    QFile::copy(picture, replaceSuffix(videoCopyPath, QStringLiteral(".MOV"), QStringLiteral(".MOV.jpg")));
}
