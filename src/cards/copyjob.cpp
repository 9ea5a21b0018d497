#include "copyjob.h"

#include "cardlog.h"
#include "filecopy.h"
#include "projectname.h"

#include <QDirIterator>
#include <QSet>

bool refuseCard(int cardIndex, const CardProgress& progress, const QString& reason)
{
    logCardWarning(QStringLiteral("Card %1: %2").arg(QString::number(cardIndex), reason));
    progress(0, 0, 0, QStringLiteral("Error: ") + reason);
    return false;
}

QStringList listCardFiles(const QDir& sourceDirectory)
{
    QStringList files;
    QDirIterator it(sourceDirectory.absolutePath(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    return files;
}

QString copyCardRefusal(const QString& sourceDir, const QString& targetDir, const QString& projectName)
{
    if (!isSafeProjectName(projectName))
        return QStringLiteral("Invalid project name");
    if (sourceDir.isEmpty() || !QDir(sourceDir).exists())
        return QStringLiteral("Please choose source");
    if (sourceDir == QLatin1String("/") || sourceDir == QDir::rootPath())
        return QStringLiteral("Invalid source");
    if (targetDir.isEmpty())
        return QStringLiteral("Please choose destination");
    return QString();
}

bool isCardMediaFile(const QString& path)
{
    return path.endsWith(QLatin1String(".MOV")) || path.endsWith(QLatin1String(".DNG")) ||
           path.endsWith(QLatin1String(".JPG"));
}

QVector<PlannedCopy> plannedCopies(const QStringList& sourceDirs, const QString& targetDir)
{
    QVector<PlannedCopy> copies;
    const QDir targetDirectory(targetDir);
    for (const QString& sourceDir : sourceDirs) {
        if (!copyCardRefusal(sourceDir, targetDir, QString()).isEmpty())
            continue;
        const QDir sourceDirectory(QDir(sourceDir).path());
        for (const QString& path : listCardFiles(sourceDirectory)) {
            if (isCardMediaFile(path))
                copies.append(
                    {path, QFileInfo(targetDirectory.filePath(sourceDirectory.relativeFilePath(path))).absolutePath(),
                     path.endsWith(QLatin1String(".MOV")) ? MediaKind::Video : MediaKind::Photo});
        }
    }
    return copies;
}

void removeUnfinishedCopies(const QStringList& sourceDirs, const QString& targetDir, const QDateTime& started)
{
    if (targetDir.isEmpty())
        return;
    QSet<QString> folders = {QDir(targetDir).absolutePath()};
    for (const PlannedCopy& copy : plannedCopies(sourceDirs, targetDir))
        folders.insert(copy.copyFolder);
    for (const QString& folder : folders)
        removeUnfinishedCopies(folder, started);
}

bool copyCard(int cardIndex, const QString& sourceDir, const QString& targetDir, const QString& projectName,
              const CardCopyHooks& hooks)
{
    const QString refusal = copyCardRefusal(sourceDir, targetDir, projectName);
    if (!refusal.isEmpty())
        return refuseCard(cardIndex, hooks.progress, refusal);
    const QDir sourceDirectory(QDir(sourceDir).path());
    const QDir targetDirectory(targetDir);

    const QStringList files = listCardFiles(sourceDirectory);
    const int n = files.size();
    int videos = 0, photos = 0;
    CardBatch batch(cardIndex, hooks.progress, hooks.verified);
    for (int k = 1; k <= n; ++k) {
        const QString& path = files.at(k - 1);
        hooks.progress(0, n + 1, k, QStringLiteral("Copying ") + path);
        if (path.endsWith(QLatin1String(".MOV"))) {
            ++videos;
            hooks.importVideo(path, k, n + 1, sourceDirectory, targetDirectory, batch);
        } else if (isCardMediaFile(path)) {
            ++photos;
            hooks.importPhoto(path, k, n + 1, sourceDirectory, targetDirectory, batch);
        }
        if (batch.isFull())
            batch.finish(targetDirectory.absolutePath(), n + 1, k);
    }
    batch.finish(targetDirectory.absolutePath(), n + 1, n);

    const QString counts = QStringLiteral("%1/%2 videos and %3/%4 photos.")
                               .arg(batch.verifiedVideos())
                               .arg(videos)
                               .arg(batch.verifiedPhotos())
                               .arg(photos);
    logCardInfo(QStringLiteral("Card %1: copied ").arg(cardIndex) + counts);
    if (!batch.flushError().isEmpty()) {
        // The device reported a write error for the destination: never end on "Copied".
        logCardWarning(QStringLiteral("Card %1: Could not write the copies to the destination: %2")
                           .arg(QString::number(cardIndex), batch.flushError()));
        hooks.progress(0, 1, 1,
                       QStringLiteral("Error: Could not write the copies to the destination: ") + batch.flushError());
        return true;
    }
    QString summary = QStringLiteral("Copied ") + counts;
    if (hooks.templateUnusable && hooks.templateUnusable())
        summary += QStringLiteral(" No stitching projects: the template could not be used.");
    hooks.progress(0, 1, 1, summary);
    return true;
}
