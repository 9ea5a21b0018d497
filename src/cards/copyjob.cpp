#include "copyjob.h"

#include "cardlog.h"
#include "cardmeter.h"
#include "cardreader.h"
#include "filecopy.h"
#include "jobchecks.h"
#include "newfile.h"
#include "projectname.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QSet>

#include <sys/stat.h>

bool refuseCard(int cardIndex, const CardProgress& progress, const QString& reason)
{
    logCardWarning(QStringLiteral("Card %1: %2").arg(QString::number(cardIndex), reason));
    progress(0, 0, 0, QStringLiteral("Error: ") + reason, Outcome::Refused);
    return false;
}

namespace {

bool isMedia(const CardEntry& entry)
{
    return entry.kind == CardEntryKind::Video || entry.kind == CardEntryKind::Photo;
}

} // namespace

QStringList listCardFiles(const QDir& sourceDirectory)
{
    QStringList files;
    for (const CardEntry& entry : listCardEntries(sourceDirectory.absolutePath())) {
        if (isMedia(entry) || entry.kind == CardEntryKind::Other)
            files << QFile::decodeName(entry.path);
    }
    return files;
}

// The first check that fails gives the reason. The destination need not exist yet, because
// copyCard creates it after these checks.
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
    return mediaKindOfName(QFile::encodeName(QFileInfo(path).fileName())) != CardEntryKind::Other;
}

QVector<PlannedCopy> plannedCopies(const QStringList& sourceDirs, const QString& targetDir,
                                   const CardListings& listings)
{
    QVector<PlannedCopy> copies;
    const QDir targetDirectory(targetDir);
    for (const QString& sourceDir : sourceDirs) {
        if (!copyCardRefusal(sourceDir, targetDir, QString()).isEmpty())
            continue;
        for (const CardEntry& entry : cardEntriesOf(listings, sourceDir)) {
            if (!isMedia(entry))
                continue;
            const QString relative = QFile::decodeName(entry.relativePath);
            copies.append({QFile::decodeName(entry.path), QFileInfo(targetDirectory.filePath(relative)).absolutePath(),
                           entry.kind == CardEntryKind::Video ? MediaKind::Video : MediaKind::Photo, entry.size,
                           sourceDir, entry});
        }
    }
    return copies;
}

bool removeUnfinishedCopies(const QStringList& sourceDirs, const QString& targetDir, const QDateTime& started,
                            const CardListings& listings)
{
    if (targetDir.isEmpty())
        return false;
    QSet<QString> folders = {QDir(targetDir).absolutePath()};
    for (const PlannedCopy& copy : plannedCopies(sourceDirs, targetDir, listings))
        folders.insert(copy.copyFolder);
    bool removed = false;
    for (const QString& folder : folders)
        removed = !removeUnfinishedCopies(folder, started).isEmpty() || removed;
    return removed;
}

QString copyLogInto(const QString& logPath, const QString& targetDir, QString* error)
{
    QFile log(logPath);
    if (!log.open(QIODevice::ReadOnly)) {
        *error = log.errorString();
        return QString();
    }
    const QByteArray content = log.readAll();
    const QDir target(targetDir);
    for (int number = 0; number < 100000; ++number) {
        QString path = target.filePath(number == 0 ? QStringLiteral("Marovex360.log")
                                                   : QStringLiteral("Marovex360-%1.log").arg(number));
        switch (writeNewFile(path, content, error)) {
        case NewFileResult::Written:
            return path;
        case NewFileResult::AlreadyExists:
            continue;
        case NewFileResult::Failed:
            return QString();
        }
    }
    *error = QStringLiteral("Destination file exists");
    return QString();
}

namespace {

// The card's root as the job found it: gone, or showing another file system (its volume unmounted), means that
// the card was removed.
class CardPresence {
public:
    explicit CardPresence(const QString& root) : path(QFile::encodeName(root))
    {
        struct stat status;
        device = ::stat(path.constData(), &status) == 0 ? status.st_dev : 0;
    }
    bool removed() const
    {
        struct stat status;
        return ::stat(path.constData(), &status) != 0 || status.st_dev != device;
    }
    // The same at most once per interval: between many small files the root is not looked at for each.
    bool removedLately()
    {
        if (lastLook.isValid() && !lastLook.hasExpired(interval))
            return false;
        lastLook.start();
        return removed();
    }

private:
    static constexpr qint64 interval = 20; // milliseconds
    const QByteArray path;
    dev_t device = 0;
    QElapsedTimer lastLook;
};

} // namespace

bool copyCard(int cardIndex, const QString& sourceDir, const QString& targetDir, const QString& projectName,
              const CardCopyHooks& hooks)
{
    const auto refuse = [&](const QString& reason) {
        if (hooks.refused)
            hooks.refused(reason);
        return refuseCard(cardIndex, hooks.progress, reason);
    };
    const QString refusal = copyCardRefusal(sourceDir, targetDir, projectName);
    if (!refusal.isEmpty())
        return refuse(refusal);
    const QDir sourceDirectory(QDir(sourceDir).path());
    const QDir targetDirectory(targetDir);
    QString destinationError;
    if (!makeDestinationFolder(targetDir, &destinationError))
        return refuse(QStringLiteral("Could not create the destination folder: ") + destinationError);
    CardPresence presence(sourceDirectory.absolutePath());

    // The bar runs on the media files' bytes: bytesUpTo[k] is what the first k entries hold. Every other file is
    // named, never passed over in silence.
    const QVector<CardEntry> entries = hooks.entries ? *hooks.entries : listCardEntries(sourceDirectory.absolutePath());
    const int n = entries.size();
    QVector<qint64> bytesUpTo(n + 1, 0);
    CardCopyCounts counts;
    int others = 0;
    // Files with a verified copy in the destination already are neither read nor copied: a job run again after an
    // interrupted one copies only the rest. With a backup folder a file is passed over only when both hold it; where
    // one does, it is read and written to the other.
    const bool backup = !hooks.backupDir.isEmpty();
    QVector<bool> inDestination(n, false), inBackup(n, !backup);
    int alreadyVideos = 0, alreadyPhotos = 0;
    QList<QByteArray> media;
    for (int k = 0; k < n; ++k) {
        const CardEntry& entry = entries.at(k);
        bytesUpTo[k + 1] = bytesUpTo[k];
        const QString text = cardPathText(entry.path);
        QString xxh64;
        switch (entry.kind) {
        case CardEntryKind::Video:
        case CardEntryKind::Photo:
            ++(entry.kind == CardEntryKind::Video ? counts.videos : counts.photos);
            if (hooks.alreadyCopied && hooks.alreadyCopied(entry, &xxh64)) {
                inDestination[k] = true;
                ++(entry.kind == CardEntryKind::Video ? alreadyVideos : alreadyPhotos);
                logCardInfo(cardText("Card %1: Already copied: %2", cardIndex, text));
                if (hooks.fileResult)
                    hooks.fileResult(text, Outcome::Done, xxh64);
            }
            if (backup && hooks.alreadyBackedUp && hooks.alreadyBackedUp(entry))
                inBackup[k] = true;
            if (inDestination[k] && inBackup[k])
                break;
            bytesUpTo[k + 1] += entry.size;
            media << entry.path;
            break;
        case CardEntryKind::Other:
            ++others;
            logCardWarning(cardText("Card %1: Not copied (not a video or photo): %2", cardIndex, text));
            break;
        case CardEntryKind::NotRegular:
            ++others;
            logCardWarning(cardText("Card %1: Skipped (not a regular file): %2", cardIndex, text));
            break;
        case CardEntryKind::Ignored:
            break;
        }
    }

    const std::shared_ptr<CopyJobState> job = hooks.job ? hooks.job : std::make_shared<CopyJobState>();
    CardMeter meter(cardIndex, hooks.progress, job, bytesUpTo[n], hooks.jobProgress);
    // The card is read on its own thread while the copies are written on this one and the batches checked on a
    // third (a fourth for the backup folder's, on its own device).
    auto reader = std::make_unique<CardReader>(media);
    // The card files whose copies each destination's batches verified.
    QSet<QByteArray> verifiedHere, verifiedInBackup;
    const auto collect = [](QSet<QByteArray>& into, const VerifiedCopies& then) {
        return [&into, then](const QVector<VerifiedCopy>& copies) {
            for (const VerifiedCopy& copy : copies)
                into.insert(copy.rawSourcePath);
            if (then)
                then(copies);
        };
    };
    CardBatch batch(cardIndex, meter.messages(), collect(verifiedHere, hooks.verified), meter.blocks());
    batch.setReader(reader.get());
    batch.setFileResults(hooks.fileResult);
    // The backup's copies count on the bar only where they are the file's one copy: a copy written beside the
    // destination's shares its blocks.
    CardBatch backupBatch(cardIndex, meter.messages(), collect(verifiedInBackup, hooks.backupVerified), meter.blocks());
    backupBatch.setReader(reader.get());
    backupBatch.setDestinationName(QStringLiteral("the backup folder"));
    const QString destination = targetDirectory.absolutePath();
    const QString backupDestination = backup ? QDir(hooks.backupDir).absolutePath() : QString();
    bool removed = false;
    int k = 0; // entries taken so far
    for (; k < n && !meter.isCancelled(); ++k) {
        const CardEntry& entry = entries.at(k);
        if (!isMedia(entry) || (inDestination[k] && inBackup[k]))
            continue;
        batch.tellChecked();
        backupBatch.tellChecked();
        if (presence.removedLately()) {
            removed = true;
            break;
        }
        // A file that fills a batch alone takes long to read: the copies before it are checked meanwhile instead of
        // after it, when nothing else of the card is left to overlap their check.
        if (entry.size >= CardBatch::maxBytes / 2) {
            if (!batch.isEmpty())
                batch.handOn(destination, [&meter, done = bytesUpTo[k]] { meter.settle(done); });
            if (!backupBatch.isEmpty())
                backupBatch.handOn(backupDestination);
        }
        meter.beginFile(cardPathText(entry.path));
        QVector<ImportTarget> targets;
        if (!inDestination[k])
            targets.append({targetDirectory, &batch});
        if (!inBackup[k])
            targets.append({QDir(hooks.backupDir), &backupBatch});
        (entry.kind == CardEntryKind::Video ? hooks.importVideo : hooks.importPhoto)(entry, targets);
        if (batch.isFull())
            batch.handOn(destination, [&meter, done = bytesUpTo[k + 1]] { meter.settle(done); });
        if (backupBatch.isFull())
            backupBatch.handOn(backupDestination);
    }
    // The card is let go (a removed one's files closed) before the last check.
    batch.setReader(nullptr);
    backupBatch.setReader(nullptr);
    reader.reset();
    // Written copies are checked and named also when the job stops early: the file in flight was abandoned. The
    // backup's last batch is checked on its own device meanwhile; both are told on this thread, which records them.
    if (backup)
        backupBatch.handOn(backupDestination);
    batch.finish(destination);
    backupBatch.finish(backupDestination);
    meter.settle(bytesUpTo[k]);
    counts.copiedVideos = batch.verifiedVideos() + alreadyVideos;
    counts.copiedPhotos = batch.verifiedPhotos() + alreadyPhotos;
    const int already = alreadyVideos + alreadyPhotos;
    counts.alreadyCopied = already;
    counts.others = others;
    if (backup) {
        for (int i = 0; i < n; ++i) {
            const QByteArray& path = entries.at(i).path;
            if (isMedia(entries.at(i)) && (inDestination[i] || verifiedHere.contains(path)) && !inBackup[i] &&
                !verifiedInBackup.contains(path))
                ++counts.notBackedUp;
        }
        if (!backupBatch.flushError().isEmpty()) {
            counts.warnings << QStringLiteral("Could not write the copies to the backup folder: ") +
                                   backupBatch.flushError();
            logCardWarning(QStringLiteral("Card %1: ").arg(cardIndex) + counts.warnings.last());
        }
    }
    // A card pulled out during its last files, or a job cancelled then, shows in what was not copied.
    const bool missing = counts.copiedVideos < counts.videos || counts.copiedPhotos < counts.photos;
    removed = removed || (missing && presence.removed());
    const bool cancelled = !removed && meter.isCancelled() && (k < n || missing);
    // What the backup folder holds of it, after the counts.
    const QString backupText = !backup ? QString()
                               : counts.notBackedUp > 0
                                   ? QStringLiteral("; %1 not copied to the backup folder").arg(counts.notBackedUp)
                                   : QStringLiteral(" to both folders");
    const QString copiedText = QStringLiteral("%1/%2 videos and %3/%4 photos")
                                   .arg(counts.copiedVideos)
                                   .arg(counts.videos)
                                   .arg(counts.copiedPhotos)
                                   .arg(counts.photos) +
                               (already > 0 ? QStringLiteral(" (%1 already copied)").arg(already) : QString()) +
                               backupText;
    const QString countsText = copiedText + QLatin1Char('.');
    logCardInfo(QStringLiteral("Card %1: copied ").arg(cardIndex) + countsText);
    if (removed) {
        counts.warnings << QStringLiteral("Card %1 was removed.").arg(cardIndex);
        logCardWarning(counts.warnings.last());
        meter.finish(QStringLiteral("Error: Card %1 was removed. Copied ").arg(cardIndex) + countsText, counts,
                     Outcome::Failed);
        return true;
    }
    if (!batch.flushError().isEmpty()) {
        // The device reported a write error for the destination: never end on "Copied".
        logCardWarning(QStringLiteral("Card %1: Could not write the copies to the destination: %2")
                           .arg(QString::number(cardIndex), batch.flushError()));
        counts.warnings << QStringLiteral("Could not write the copies to the destination: ") + batch.flushError();
        meter.finish(QStringLiteral("Error: ") + counts.warnings.last(), counts, Outcome::Failed);
        return true;
    }
    if (cancelled) {
        logCardInfo(QStringLiteral("Card %1: cancelled.").arg(cardIndex));
        meter.finish(QStringLiteral("Cancelled: copied ") + countsText, counts,
                     missing || counts.notBackedUp > 0 ? Outcome::Partial : Outcome::Done);
        return true;
    }
    // Every video and photo copied: what the card holds besides is only told.
    Outcome outcome = missing || counts.notBackedUp > 0 ? Outcome::Partial
                      : others > 0                      ? Outcome::Warned
                                                        : Outcome::Done;
    QString summary = QStringLiteral("Copied ") + countsText;
    if (others > 0)
        summary = QStringLiteral("Copied %1; %2 other files not copied.").arg(copiedText).arg(others);
    if (hooks.templateUnusable && hooks.templateUnusable()) {
        counts.warnings << QStringLiteral("No stitching projects: the template could not be used.");
        summary += QLatin1Char(' ') + counts.warnings.last();
        outcome = worseOutcome(outcome, Outcome::Warned);
    }
    // Copies that are on the device but not in the ledger: an erase would find them unproven.
    const QString recordError = hooks.recordError ? hooks.recordError() : QString();
    if (!recordError.isEmpty()) {
        counts.warnings << QStringLiteral("Could not record the verified copies: ") + recordError;
        // The bar is the card's own, and the command line names the card before it.
        summary = counts.warnings.last() + QLatin1Char(' ') + summary;
        outcome = Outcome::Partial;
    }
    meter.finish(summary, counts, outcome);
    return true;
}
