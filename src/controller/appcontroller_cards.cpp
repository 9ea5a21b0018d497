#include "appcontroller.h"

#include "autopano.h"
#include "cardidentity.h"
#include "cardpreparation.h"
#include "copyjob.h"
#include "copyjobstate.h"
#include "desktopnotification.h"
#include "drives.h"
#include "filecopy.h"
#include "ledger.h"
#include "mediaimport.h"
#include "paths.h"

#include <QCoreApplication>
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

// What erasing the card would lose: its media files (those a copy job copies) and how many of them have no
// verified copy in the ledger; {-1, -1} for a folder that is not erased at all.
QPair<int, int> mediaWithoutCopies(OffloadLedger& ledger, const QString& cardFolder)
{
    if (!copyCardRefusal(cardFolder, QStringLiteral("-"), QString()).isEmpty() || isProtectedFolder(cardFolder))
        return {-1, -1};
    const QDir card(QDir(cardFolder).path());
    QVector<CardFile> files;
    for (const QString& path : listCardFiles(card)) {
        if (isCardMediaFile(path))
            files.append({card.relativeFilePath(path), QFileInfo(path).size(), modificationTime(path)});
    }
    return {files.size(), ledger.countUnverified(cardIdentity(cardFolder), files)};
}

} // namespace

QVariantList AppController::getDrives()
{
    return listDrives();
}

void AppController::copyFilesWorker(int cardIndex, QString sourceDir, QString targetDir, QString templatePath,
                                    QString projectName, const std::shared_ptr<CopyJobState>& job)
{
    CardCopyHooks hooks;
    hooks.job = job;
    hooks.progress = cardProgress(this, cardIndex);
    hooks.jobProgress = [this](int percent) { emit updateCopyProgress(percent); };
    cardTemplateUnusable[cardIndex - 1] = false;
    hooks.templateUnusable = [this, cardIndex] { return bool(cardTemplateUnusable[cardIndex - 1]); };
    hooks.importVideo = [&](const CardEntry& entry, const QDir& to, CardBatch& batch) {
        copyVideoEntry(entry, cardIndex, to, templatePath, projectName, batch);
    };
    hooks.importPhoto = [&](const CardEntry& entry, const QDir& to, CardBatch& batch) {
        copyPhotoEntry(entry, cardIndex, to, templatePath, projectName, batch);
    };
    // The ledger is opened at the card's first verified batch; one that cannot be opened or written never holds up
    // the copies: it is told once in the log and on the card's bar at its end.
    OffloadLedger ledger;
    bool ledgerTried = false;
    QString card, recordError;
    hooks.verified = [&](const QVector<VerifiedCopy>& copies) {
        if (!ledgerTried) {
            ledgerTried = true;
            card = cardIdentity(sourceDir);
            ledger.open();
        }
        if (!recordVerifiedCopies(sourceDir, targetDir, card, ledger, copies) && recordError.isEmpty()) {
            recordError = ledger.errorText();
            qWarning().noquote() << QStringLiteral("Card %1: Could not record the verified copies: %2")
                                        .arg(QString::number(cardIndex), recordError);
        }
        photosCopied(cardIndex, copies);
    };
    hooks.recordError = [&recordError] { return recordError; };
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
    writeJobManifest(targetDir);
    try {
        qInfo() << "Done.";
        QFile::copy(getLogFilePath(), QDir(targetDir).filePath(QStringLiteral("Marovex360.log")));
    } catch (const QException& e) {
        qWarning() << "Error copying log file:" << e.what();
    }
    int cards = 0;
    const CardCopyCounts counts = job->counts(&cards);
    const int files = counts.videos + counts.photos;
    const QString summary =
        QStringLiteral("%1: %2 %3, %4 files, %5 not copied.")
            .arg(job->isCancelled() ? QStringLiteral("Copy cancelled") : QStringLiteral("Copy finished"))
            .arg(cards)
            .arg(cards == 1 ? QStringLiteral("card") : QStringLiteral("cards"))
            .arg(files)
            .arg(files - counts.copiedVideos - counts.copiedPhotos);
    QMetaObject::invokeMethod(
        this, [this, summary, targetDir] { notifyIfInactive(summary, targetDir); }, Qt::QueuedConnection);
}

void AppController::notifyIfInactive(const QString& summary, const QString& body)
{
    // Only the window tells the user where to look; the command line has its terminal.
    if (appWindow && !appWindow->isActive())
        sendDesktopNotification(summary, body);
}

void AppController::refuseCopyCard(int cardIndex, const QString& reason)
{
    refuseCard(cardIndex, cardProgress(this, cardIndex), reason);
}

bool AppController::recordVerifiedCopies(const QString& sourceDir, const QString& targetDir, const QString& card,
                                         OffloadLedger& ledger, const QVector<VerifiedCopy>& copies)
{
    const QDir target(targetDir);
    // The card's path in the ledger is its raw name's lossless text, as the erase check lists it.
    const QByteArray root = QFile::encodeName(QDir::cleanPath(QDir(sourceDir).absolutePath())) + '/';
    QVector<LedgerCopy> records;
    QVector<ManifestEntry> entries;
    for (const VerifiedCopy& copy : copies) {
        const QByteArray relative =
            copy.rawSourcePath.startsWith(root) ? copy.rawSourcePath.mid(root.size()) : copy.rawSourcePath;
        records.append({card, cardPathText(relative), copy.size, copy.sourceModified, copy.hash,
                        cardPathText(copy.rawCopyPath), copy.verifiedAt});
        entries.append({target.relativeFilePath(copy.copyPath), copy.size,
                        QDateTime::fromMSecsSinceEpoch(copy.copyModified / 1000000), copy.hash, copy.verifiedAt});
    }
    {
        QMutexLocker locker(&manifestMutex);
        manifestEntries += entries;
    }
    return ledger.record(records);
}

void AppController::writeJobManifest(const QString& targetDir)
{
    QVector<ManifestEntry> entries;
    {
        QMutexLocker locker(&manifestMutex);
        entries.swap(manifestEntries);
    }
    if (entries.isEmpty())
        return;
    const ManifestResult result =
        writeManifestGeneration(targetDir, entries, QDateTime::currentDateTime(),
                                version.isEmpty() ? QCoreApplication::applicationVersion() : version);
    if (!result.manifestPath.isEmpty())
        qInfo().noquote() << QStringLiteral("Wrote the manifest %1 of %2 copies.")
                                 .arg(result.manifestPath, QString::number(entries.size()));
    if (!result.error.isEmpty())
        qWarning().noquote() << QStringLiteral("Could not write the manifest: %1").arg(result.error);
}

void AppController::copyVideoFile(const QString& sourcePath, int cardIndex, const QDir& sourceDirectory,
                                  const QDir& targetDirectory, const QString& templatePath, const QString& projectName,
                                  CardBatch& batch)
{
    copyVideoEntry(cardEntryOf(CardEntryKind::Video, sourcePath, sourceDirectory), cardIndex, targetDirectory,
                   templatePath, projectName, batch);
}

void AppController::copyPhotoFile(const QString& sourcePath, int cardIndex, const QDir& sourceDirectory,
                                  const QDir& targetDirectory, const QString& templatePath, const QString& projectName,
                                  CardBatch& batch)
{
    copyPhotoEntry(cardEntryOf(CardEntryKind::Photo, sourcePath, sourceDirectory), cardIndex, targetDirectory,
                   templatePath, projectName, batch);
}

void AppController::copyVideoEntry(const CardEntry& entry, int cardIndex, const QDir& targetDirectory,
                                   const QString& templatePath, const QString& projectName, CardBatch& batch)
{
    const ImportResult result = importMediaFile(entry, cardIndex, targetDirectory, projectName, batch);
    if (result.abandoned)
        return; // the job was cancelled: nothing beside a copy that will not be
    if (!templatePath.isEmpty()) {
        copyPreviewPicture(templatePath, result.names.copyPath, [this] { return getTemplateJpg(); });
        if (!Autopano::createKava(cardIndex, templatePath, result.names.basePath, projectName, getSettings()))
            cardTemplateUnusable[cardIndex - 1] = true;
    }
}

void AppController::copyPhotoEntry(const CardEntry& entry, int cardIndex, const QDir& targetDirectory,
                                   const QString& templatePath, const QString& projectName, CardBatch& batch)
{
    const ImportResult result = importMediaFile(entry, cardIndex, targetDirectory, projectName, batch);
    if (result.abandoned)
        return;
    if (!templatePath.isEmpty() &&
        !Autopano::createPano(cardIndex, templatePath, result.names.basePath, projectName, getSettings()))
        cardTemplateUnusable[cardIndex - 1] = true;
}

void AppController::eraseCards(const QString& card1, const QString& card2, const QString& card3, bool eraseCards,
                               bool createSyncConfig)
{
    const QString cards[3] = {card1, card2, card3};
    // The log keeps what each erase lost: the media files on the card without a verified copy.
    OffloadLedger ledger;
    if (eraseCards)
        ledger.open();
    for (int i = 0; i < 3; ++i) {
        if (eraseCards) {
            const QPair<int, int> media = mediaWithoutCopies(ledger, cards[i]);
            if (media.first >= 0 && media.second >= 0)
                qInfo().noquote() << QStringLiteral(
                                         "Card %1: erasing %2 with %3 of %4 media files without a verified copy.")
                                         .arg(QString::number(i + 1), cards[i], QString::number(media.second),
                                              QString::number(media.first));
            else if (media.first >= 0)
                qInfo().noquote() << QStringLiteral("Card %1: erasing %2 with %3 media files; the record of earlier "
                                                    "copies could not be read.")
                                         .arg(QString::number(i + 1), cards[i], QString::number(media.first));
        }
        prepareCard(i + 1, cards[i], eraseCards, createSyncConfig, cardProgress(this, i + 1));
    }
}

QVariantMap AppController::checkCardCopies(const QString& card1, const QString& card2, const QString& card3)
{
    OffloadLedger ledger;
    const bool readable = ledger.open();
    if (!readable)
        qWarning().noquote()
            << QStringLiteral("The record of earlier copies could not be read: %1").arg(ledger.errorText());
    QStringList lines;
    bool confirm = !readable;
    const QString cards[3] = {card1, card2, card3};
    for (int i = 0; readable && i < 3; ++i) {
        const QPair<int, int> media = mediaWithoutCopies(ledger, cards[i]);
        if (media.first < 0)
            continue;
        if (media.second < 0) {
            lines = QStringList();
            confirm = true;
            break;
        }
        confirm = confirm || media.second > 0;
        lines << (media.second == 0
                      ? QStringLiteral("Card %1: all %2 media files have verified copies.")
                            .arg(QString::number(i + 1), QString::number(media.first))
                      : QStringLiteral("Card %1: %2 of %3 media files have no verified copy.")
                            .arg(QString::number(i + 1), QString::number(media.second), QString::number(media.first)));
    }
    if (confirm && lines.isEmpty())
        lines << QStringLiteral("The record of earlier copies could not be read.");
    return {{QStringLiteral("lines"), lines}, {QStringLiteral("confirm"), confirm}};
}
