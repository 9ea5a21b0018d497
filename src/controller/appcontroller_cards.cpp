#include "appcontroller.h"

#include "autopano.h"
#include "cardidentity.h"
#include "cardpreparation.h"
#include "copyjob.h"
#include "copyjobstate.h"
#include "desktopnotification.h"
#include "drives.h"
#include "erasecheck.h"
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
    return [controller, cardNumber](int from, int to, int value, const QString& text, Outcome outcome) {
        emit controller->updateCardOutcome(cardNumber, outcomeName(outcome));
        emit controller->updateCardProgress(cardNumber, from, to, value, text);
    };
}

// The erase check's outcome as the window and the command line read it.
QVariantMap eraseCheckMap(const EraseCheckResult& result)
{
    QVariantList cards;
    for (const CardEraseCheck& card : result.cards) {
        cards.append(QVariantMap{{QStringLiteral("card"), card.card},
                                 {QStringLiteral("lines"), card.lines()},
                                 {QStringLiteral("folder"), card.folder},
                                 {QStringLiteral("erasable"), card.erasable},
                                 {QStringLiteral("verified"), card.allVerified()},
                                 {QStringLiteral("files"), card.files},
                                 {QStringLiteral("unverified"), card.unverified},
                                 {QStringLiteral("unreadable"), card.unreadableDestinations}});
    }
    return {{QStringLiteral("lines"), result.lines()},
            {QStringLiteral("confirm"), result.confirmNeeded()},
            {QStringLiteral("cancelled"), result.cancelled},
            {QStringLiteral("ledgerError"), result.ledgerError},
            {QStringLiteral("cards"), cards}};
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
    hooks.fileResult = [this, cardIndex](const QString& path, Outcome outcome, const QString& xxh64) {
        emit cardFileResult(cardIndex, path, outcomeName(outcome), xxh64);
    };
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
    const QString manifestError = writeJobManifest(targetDir);
    // Copies that no manifest lists cannot be verified later: every card of the job ends amber.
    if (!manifestError.isEmpty()) {
        for (const int card : qAsConst(copyJobCards))
            cardProgress(this, card)(0, 1, 1,
                                     QStringLiteral("Warning: Could not write the manifest: %1").arg(manifestError),
                                     Outcome::Partial);
    }
    qInfo() << "Done.";
    QString logError;
    if (copyLogInto(getLogFilePath(), targetDir, &logError).isEmpty())
        qWarning().noquote() << QStringLiteral("Could not copy the log into the destination: %1").arg(logError);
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
                        cardPathText(copy.rawCopyPath), copy.verifiedAt, copy.strongHash, copy.hasStrongHash});
        entries.append({target.relativeFilePath(copy.copyPath), copy.size,
                        QDateTime::fromMSecsSinceEpoch(copy.copyModified / 1000000), copy.hash, copy.verifiedAt,
                        copy.strongHash, copy.hasStrongHash});
    }
    {
        QMutexLocker locker(&manifestMutex);
        manifestEntries += entries;
    }
    return ledger.record(records);
}

QString AppController::writeJobManifest(const QString& targetDir)
{
    QVector<ManifestEntry> entries;
    {
        QMutexLocker locker(&manifestMutex);
        entries.swap(manifestEntries);
    }
    if (entries.isEmpty())
        return QString();
    const ManifestResult result =
        writeManifestGeneration(targetDir, entries, QDateTime::currentDateTime(),
                                version.isEmpty() ? QCoreApplication::applicationVersion() : version);
    if (!result.manifestPath.isEmpty())
        qInfo().noquote() << QStringLiteral("Wrote the manifest %1 of %2 copies.")
                                 .arg(result.manifestPath, QString::number(entries.size()));
    if (!result.error.isEmpty())
        qWarning().noquote() << QStringLiteral("Could not write the manifest: %1").arg(result.error);
    return result.error;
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
    prepareCards({{1, card1}, {2, card2}, {3, card3}}, eraseCards, createSyncConfig);
}

bool AppController::prepareCards(const QMap<int, QString>& cards, bool erase, bool createSyncConfig)
{
    if (eraseCheckBusy) {
        // The check reads the cards: nothing is erased under it.
        qWarning() << "Erase Cards waits for the check of the cards' copies: nothing was prepared.";
        return false;
    }
    bool prepared = true;
    for (auto card = cards.cbegin(); card != cards.cend(); ++card) {
        if (erase)
            logErase(card.key(), card.value());
        prepared =
            prepareCard(card.key(), card.value(), erase, createSyncConfig, cardProgress(this, card.key())) && prepared;
    }
    if (erase)
        lastEraseCheck.reset(); // what it found is gone
    return prepared;
}

// The log keeps what each erase lost: the files on the card without a verified copy, as the last check found.
void AppController::logErase(int cardNumber, const QString& folder) const
{
    const CardEraseCheck* checked = nullptr;
    for (int i = 0; lastEraseCheck && i < lastEraseCheck->cards.size(); ++i) {
        const CardEraseCheck& card = lastEraseCheck->cards.at(i);
        if (card.card == cardNumber && card.folder == folder && card.erasable && !card.cancelled)
            checked = &card;
    }
    const QString number = QString::number(cardNumber);
    if (!checked) {
        if (!folder.isEmpty())
            qInfo().noquote()
                << QStringLiteral("Card %1: erasing %2 without a check of its copies.").arg(number, folder);
    } else if (checked->ledgerReadable) {
        qInfo().noquote() << QStringLiteral("Card %1: erasing %2 with %3 of %4 files without a verified copy.")
                                 .arg(number, folder, QString::number(checked->unverified.size()),
                                      QString::number(checked->files));
    } else {
        qInfo().noquote() << QStringLiteral("Card %1: erasing %2 with %3 files; the record of earlier copies could "
                                            "not be read.")
                                 .arg(number, folder, QString::number(checked->files));
    }
}

void AppController::eraseCheckWorker(const QStringList& folders, const std::shared_ptr<CopyJobState>& job)
{
    EraseCheckHooks hooks;
    hooks.job = job;
    hooks.progress = [this](int card, int from, int to, int value, const QString& text, Outcome outcome) {
        emit updateEraseCheckOutcome(card, outcomeName(outcome));
        emit updateEraseCheckProgress(card, from, to, value, text);
    };
    const auto result = std::make_shared<const EraseCheckResult>(checkCardsBeforeErase(folders, hooks));
    // Queued behind the check's reports, and before the job counts as ended.
    QMetaObject::invokeMethod(
        this,
        [this, result] {
            lastEraseCheck = result;
            eraseCheckBusy = false;
            emit eraseCheckFinished(eraseCheckMap(*result));
        },
        Qt::QueuedConnection);
}

void AppController::cancelEraseCheck()
{
    if (eraseCheckBusy && eraseCheck)
        eraseCheck->cancel();
}
