#include "appcontroller.h"

#include "autopano.h"
#include "cardpreparation.h"
#include "copyjob.h"
#include "drives.h"
#include "mediaimport.h"
#include "paths.h"

#include <QDebug>
#include <QException>
#include <QFile>
#include <QMutexLocker>

namespace {

CardProgress cardProgress(AppController* controller, int cardNumber)
{
    return [controller, cardNumber](int from, int to, int value, const QString& text) {
        emit controller->updateCardProgress(cardNumber, from, to, value, text);
    };
}

} // namespace

QVariantList AppController::getDrives()
{
    return listDrives();
}

void AppController::copyFilesWorker(int cardIndex, QString sourceDir, QString targetDir, QString templatePath,
                                    QString projectName)
{
    CardCopyHooks hooks;
    hooks.progress = cardProgress(this, cardIndex);
    cardTemplateUnusable[cardIndex - 1] = false;
    hooks.templateUnusable = [this, cardIndex] { return bool(cardTemplateUnusable[cardIndex - 1]); };
    hooks.importVideo = [&](const QString& path, int fileIndex, int totalFiles, const QDir& from, const QDir& to,
                            CardBatch& batch) {
        copyVideoFile(path, cardIndex, fileIndex, totalFiles, from, to, templatePath, projectName, batch);
    };
    hooks.importPhoto = [&](const QString& path, int fileIndex, int totalFiles, const QDir& from, const QDir& to,
                            CardBatch& batch) {
        copyPhotoFile(path, cardIndex, fileIndex, totalFiles, from, to, templatePath, projectName, batch);
    };
    hooks.verified = [this, cardIndex](const QVector<VerifiedCopy>& copies) { photosCopied(cardIndex, copies); };
    if (!copyCard(cardIndex, sourceDir, targetDir, projectName, hooks))
        return;

    bool last = false;
    {
        QMutexLocker locker(&finishedCardsMutex);
        last = ++finishedCards == cardsInJob;
    }
    if (!last)
        return;
    huginProjects.finishJob(cardIndex, getSettings());
    try {
        qInfo() << "Done.";
        QFile::copy(getLogFilePath(), QDir(targetDir).filePath(QStringLiteral("Marovex360.log")));
    } catch (const QException& e) {
        qWarning() << "Error copying log file:" << e.what();
    }
}

void AppController::refuseCopyCard(int cardIndex, const QString& reason)
{
    refuseCard(cardIndex, cardProgress(this, cardIndex), reason);
}

void AppController::copyVideoFile(const QString& sourcePath, int cardIndex, int fileIndex, int totalFiles,
                                  const QDir& sourceDirectory, const QDir& targetDirectory, const QString& templatePath,
                                  const QString& projectName, CardBatch& batch)
{
    const ImportResult result =
        importMediaFile(MediaKind::Video, sourcePath, cardIndex, fileIndex, totalFiles, sourceDirectory,
                        targetDirectory, projectName, cardProgress(this, cardIndex), batch);
    if (!templatePath.isEmpty()) {
        copyPreviewPicture(templatePath, result.names.copyPath, [this] { return getTemplateJpg(); });
        if (!Autopano::createKava(cardIndex, templatePath, result.names.basePath, projectName, getSettings()))
            cardTemplateUnusable[cardIndex - 1] = true;
    }
}

void AppController::copyPhotoFile(const QString& sourcePath, int cardIndex, int fileIndex, int totalFiles,
                                  const QDir& sourceDirectory, const QDir& targetDirectory, const QString& templatePath,
                                  const QString& projectName, CardBatch& batch)
{
    const ImportResult result =
        importMediaFile(MediaKind::Photo, sourcePath, cardIndex, fileIndex, totalFiles, sourceDirectory,
                        targetDirectory, projectName, cardProgress(this, cardIndex), batch);
    if (!templatePath.isEmpty() &&
        !Autopano::createPano(cardIndex, templatePath, result.names.basePath, projectName, getSettings()))
        cardTemplateUnusable[cardIndex - 1] = true;
}

void AppController::eraseCards(const QString& card1, const QString& card2, const QString& card3, bool eraseCards,
                               bool createSyncConfig)
{
    const QString cards[3] = {card1, card2, card3};
    for (int i = 0; i < 3; ++i)
        prepareCard(i + 1, cards[i], eraseCards, createSyncConfig, cardProgress(this, i + 1));
}
