#include "copyjob.h"

#include "cardlog.h"
#include "filecopy.h"
#include "projectname.h"

#include <QDirIterator>

namespace {

bool refuse(int cardIndex, const CardCopyHooks& hooks, const QString& reason)
{
    logCardWarning(QStringLiteral("Card %1: %2").arg(QString::number(cardIndex), reason));
    hooks.progress(0, 0, 0, QStringLiteral("Error: ") + reason);
    return false;
}

} // namespace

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

bool copyCard(int cardIndex, const QString& sourceDir, const QString& targetDir, const QString& projectName,
              const CardCopyHooks& hooks)
{
    const QString refusal = copyCardRefusal(sourceDir, targetDir, projectName);
    if (!refusal.isEmpty())
        return refuse(cardIndex, hooks, refusal);
    const QDir sourceDirectory(QDir(sourceDir).path());
    const QDir targetDirectory(targetDir);

    const QStringList files = listCardFiles(sourceDirectory);
    const int n = files.size();
    int videos = 0, copiedVideos = 0, photos = 0, copiedPhotos = 0;
    for (int k = 1; k <= n; ++k) {
        const QString& path = files.at(k - 1);
        hooks.progress(0, n + 1, k, QStringLiteral("Copying ") + path);
        // The file's result is reported in the range of its "Copying" message, so the card
        // stays busy until the summary.
        if (path.endsWith(QLatin1String(".MOV"))) {
            ++videos;
            copiedVideos += hooks.importVideo(path, k, n + 1, sourceDirectory, targetDirectory);
        } else if (path.endsWith(QLatin1String(".DNG")) || path.endsWith(QLatin1String(".JPG"))) {
            ++photos;
            copiedPhotos += hooks.importPhoto(path, k, n + 1, sourceDirectory, targetDirectory);
        }
    }

    // Copies are not flushed one by one (that doubles the time of many small files): the card's
    // summary, which tells the user the card is done, waits until they are on the device.
    QString flushError;
    const bool flushed = videos + photos == 0 || flushFileSystem(targetDirectory.absolutePath(), &flushError);

    const QString counts =
        QStringLiteral("%1/%2 videos and %3/%4 photos.").arg(copiedVideos).arg(videos).arg(copiedPhotos).arg(photos);
    logCardInfo(QStringLiteral("Card %1: copied ").arg(cardIndex) + counts);
    if (!flushed) {
        // The copies were checked, but the device failed to store them: never end on "Copied".
        logCardWarning(QStringLiteral("Card %1: Could not write the copies to the destination: %2")
                           .arg(QString::number(cardIndex), flushError));
        hooks.progress(0, 1, 1, QStringLiteral("Error: Could not write the copies to the destination: ") + flushError);
        return true;
    }
    QString summary = QStringLiteral("Copied ") + counts;
    if (hooks.templateUnusable && hooks.templateUnusable())
        summary += QStringLiteral(" No stitching projects: the template could not be used.");
    hooks.progress(0, 1, 1, summary);
    return true;
}
