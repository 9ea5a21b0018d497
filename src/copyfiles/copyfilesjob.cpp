#include "copyfilesjob.h"

#include "autopano.h"
#include "cardbatch.h"
#include "cardidentity.h"
#include "cardinventory.h"
#include "copyjob.h"
#include "copyjobstate.h"
#include "descriptor.h"
#include "freespace.h"
#include "jobchecks.h"
#include "ledger.h"
#include "mediaimport.h"
#include "paths.h"
#include "stitchsettings.h"
#include "templatecatalogue.h"
#include "unfinishedjob.h"
#include "xxh64.h"

#include <QDebug>
#include <QHash>
#include <QMutexLocker>
#include <QThreadPool>

#include <algorithm>
#include <limits>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A destination as the ledger's look-up takes it: its absolute path.
QString destinationFolder(const QString& folder)
{
    return QDir::cleanPath(QDir(folder).absolutePath());
}

// The ledger's copies of the card's videos and photos below the folders, in one look-up; null when the ledger cannot
// be read.
std::shared_ptr<const CardCopies> copiesOfCard(OffloadLedger& ledger, const QString& card,
                                               const QVector<CardEntry>& entries, const QStringList& folders)
{
    auto copies = std::make_shared<CardCopies>();
    qint64 first = std::numeric_limits<qint64>::max(), last = std::numeric_limits<qint64>::min();
    for (const CardEntry& entry : entries) {
        if (entry.kind == CardEntryKind::Video || entry.kind == CardEntryKind::Photo) {
            first = std::min(first, entry.modified);
            last = std::max(last, entry.modified);
        }
    }
    if (first <= last && !ledger.copiesOfCard(card, folders, first, last, copies.get()))
        return nullptr;
    return copies;
}

qint64 nanoseconds(const struct timespec& time)
{
    return qint64(time.tv_sec) * 1000000000 + time.tv_nsec;
}

// The latest verified copy in the ledger of this card file (path on the card, size, modification time) below
// targetDir that is still there as a file of its size, and the copy's modification time (as found).
bool findVerifiedCopy(const CardCopies& known, const CardEntry& entry, const QString& targetDir, LedgerCopy* found,
                      qint64* copyModified = nullptr)
{
    const QVector<LedgerCopy> copies = known.of(cardPathText(entry.relativePath), entry.size, entry.modified);
    const QString below = destinationFolder(targetDir) + QLatin1Char('/');
    for (const LedgerCopy& copy : copies) {
        struct stat status;
        if (copy.copyPath.startsWith(below) && ::lstat(cardPathBytes(copy.copyPath).constData(), &status) == 0 &&
            S_ISREG(status.st_mode) && status.st_size == copy.size) {
            *found = copy;
            if (copyModified)
                *copyModified = nanoseconds(status.st_mtim);
            return true;
        }
    }
    return false;
}

// Hashes what raw names, opened without following a link or waiting, when it is a regular file of size bytes; its
// cached pages dropped first, so that a copy is read from its device.
bool hashFile(const QByteArray& raw, qint64 size, quint64* xxh64, Xxh128Value* xxh128)
{
    const Descriptor in(::open(raw.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat status;
    if (in.fd < 0 || ::fstat(in.fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size != size)
        return false;
#ifdef POSIX_FADV_DONTNEED
    ::posix_fadvise(in.fd, 0, 0, POSIX_FADV_DONTNEED);
#endif
    constexpr std::size_t blockSize = std::size_t(1) << 20;
    const std::unique_ptr<char[]> buffer(new char[blockSize]);
    qint64 length = 0;
    return hashDescriptor(in.fd, buffer.get(), blockSize, xxh64, xxh128, &length) && length == size;
}

// A copy that a job killed before its record named: the card file's unnumbered name in the destination holds a file
// of its size and modification time (copies keep their card file's), and its bytes read now equal the card file's.
// It is recorded now as a verified copy, so that running the job again leaves no numbered second copy.
bool adoptNamedCopy(OffloadLedger& ledger, const QString& card, const CardEntry& entry, const ImportNames& names,
                    const QStringList& destinations, LedgerCopy* adopted)
{
    struct stat status;
    if (::lstat(names.rawCopyPath.constData(), &status) != 0 || !S_ISREG(status.st_mode) ||
        status.st_size != entry.size || nanoseconds(status.st_mtim) != entry.modified)
        return false;
    LedgerCopy copy{card,
                    cardPathText(entry.relativePath),
                    entry.size,
                    entry.modified,
                    0,
                    cardPathText(names.rawCopyPath),
                    QDateTime::currentDateTimeUtc(),
                    {},
                    true,
                    destinations};
    quint64 cardXxh64 = 0;
    Xxh128Value cardXxh128;
    if (!hashFile(names.rawCopyPath, entry.size, &copy.xxh64, &copy.xxh128) ||
        !hashFile(entry.path, entry.size, &cardXxh64, &cardXxh128) || cardXxh128 != copy.xxh128 ||
        cardXxh64 != copy.xxh64 || !ledger.record({copy}))
        return false;
    qInfo().noquote() << QStringLiteral("Recorded %1 as a verified copy of %2: it was named by an unfinished job.")
                             .arg(copy.copyPath, cardPathText(entry.path));
    *adopted = copy;
    return true;
}

} // namespace

namespace {

// A destination as the ledger's rows name it: its absolute path's lossless text.
QString destinationText(const QString& folder)
{
    return cardPathText(QFile::encodeName(destinationFolder(folder)));
}

QStringList destinationTexts(const CopyFilesJob::Inputs& in)
{
    QStringList texts = {destinationText(in.targetDir)};
    if (!in.backupDir.isEmpty())
        texts << destinationText(in.backupDir);
    return texts;
}

// The destinations as the ledger's look-up of a card takes them.
QStringList destinationFolders(const CopyFilesJob::Inputs& in)
{
    QStringList folders = {destinationFolder(in.targetDir)};
    if (!in.backupDir.isEmpty())
        folders << destinationFolder(in.backupDir);
    return folders;
}

} // namespace

CopyFilesJob::CopyFilesJob(Inputs inputs)
    : in(std::move(inputs)), state(std::make_shared<CopyJobState>()), destinations(destinationTexts(in))
{
    target.root = in.targetDir;
    backup.root = in.backupDir;
    // The reports cross to the command line's thread queued.
    qRegisterMetaType<Outcome>("Outcome");
    qRegisterMetaType<CopyJobSummary>("CopyJobSummary");
    for (auto card = in.cards.cbegin(); card != in.cards.cend(); ++card) {
        templateUnusable[card.key()] = false;
        lastOutcome[card.key()] = int(Outcome::Running);
        CardCopySummary& summary = summaries[card.key()];
        summary.card = card.key();
        summary.sourceDir = card.value();
    }
}

CopyFilesJob::~CopyFilesJob() = default;

void CopyFilesJob::start()
{
    qInfo() << "Start.";
    // Room for the open copies of every card's batches, with plenty to spare for the rest of the process.
    raiseOpenFileLimit(long(CardBatch::maxFiles) * 2 * 2 * 3 + 2048);
    const std::shared_ptr<CopyFilesJob> self = shared_from_this();
    const auto run = [](std::function<void()> work) { QThreadPool::globalInstance()->start(std::move(work)); };
    // Two cards from one folder would give two identical camera sets, and a backup in the destination no second
    // copy, a backup folder that cannot be written none at all: nothing is copied.
    QString refusal = sameCardFolders(in.cards);
    if (refusal.isEmpty())
        refusal = backupFolderProblem(in.targetDir, in.backupDir);
    if (!refusal.isEmpty()) {
        for (const int card : in.cards.keys())
            run([self, card, refusal] { self->refuse(card, refusal); });
        return;
    }
    if (!in.templatePath.isEmpty()) {
        const QString angles = cameraAngleWarning(readStitchSettings());
        if (!angles.isEmpty())
            qWarning().noquote() << angles;
    }
    // Held from here to the job's end; the first card records what a killed job left out of the manifests.
    QStringList roots = {in.targetDir};
    if (!in.backupDir.isEmpty())
        roots << in.backupDir;
    unfinished = std::make_shared<UnfinishedCopies>(roots);
    // Each card is listed once, for the folders of partial files, the space check and its copy.
    CardListings listings = listCards(in.cards.values());
    // Before any card writes, so that only what a killed job left behind can be taken for it; while another job
    // runs, the hidden copies may be its own, still to be named.
    if (unfinished->startedAlone()) {
        bool removed = false;
        for (const QString& root : qAsConst(roots))
            removed =
                removeUnfinishedCopies(in.cards.values(), root, QDateTime::currentDateTimeUtc(), listings) || removed;
        // A destination inside a card folder: its listing named what is gone now.
        if (removed)
            listings = listCards(in.cards.values());
    }
    // One look-up in the ledger per card, for the space check and the card's own files.
    OffloadLedger ledger;
    const bool ledgerOpen = !in.copyAgain && ledger.open();
    const QStringList folders = destinationFolders(in);
    QHash<QString, const CardCopies*> copiesOfFolder;
    for (auto card = in.cards.cbegin(); card != in.cards.cend(); ++card) {
        CardStart& start = cardStarts[card.key()];
        start.entries = listings.value(card.value());
        if (!ledgerOpen || !copyCardRefusal(card.value(), in.targetDir, QString()).isEmpty())
            continue;
        start.identity = cardIdentity(card.value());
        start.copies = copiesOfCard(ledger, start.identity, start.entries, folders);
        copiesOfFolder.insert(card.value(), start.copies.get());
    }
    // Nothing is written when the copies do not fit: each card that would copy ends with the reason.
    // What has a verified copy there already takes no room: a job run again after one that filled the destination
    // copies only the rest.
    const AlreadyCopiedFile alreadyCopied = [&](const QString& folder, const CardEntry& entry,
                                                const QString& destination) {
        const CardCopies* copies = copiesOfFolder.value(folder);
        LedgerCopy copy;
        return copies && findVerifiedCopy(*copies, entry, destination, &copy);
    };
    const QString noSpace = copyJobSpaceRefusal(in.cards.values(), in.targetDir, in.backupDir,
                                                copyJobAllowance(in.templatePath, findTemplateJpg, getLogFilePath()),
                                                alreadyCopied, listings);
    for (auto card = in.cards.cbegin(); card != in.cards.cend(); ++card) {
        const int number = card.key();
        if (!noSpace.isEmpty() && copyCardRefusal(card.value(), in.targetDir, in.projectName).isEmpty())
            run([self, number, noSpace] { self->refuse(number, noSpace); });
        else
            run([self, number, sourceDir = card.value()] { self->runCard(number, sourceDir); });
    }
}

void CopyFilesJob::cancel()
{
    if (state->isCancelled())
        return;
    {
        QMutexLocker locker(&mutex);
        if (endedCards == in.cards.size())
            return;
    }
    qInfo() << "Cancel requested: the cards stop after the file in flight.";
    state->cancel();
}

bool CopyFilesJob::isCancelled() const
{
    return state->isCancelled();
}

void CopyFilesJob::report(int card, int from, int to, int value, const QString& text, Outcome outcome)
{
    const auto last = lastOutcome.find(card);
    if (last != lastOutcome.end())
        last->second = int(outcome);
    emit cardReport(card, from, to, value, text, outcome);
}

void CopyFilesJob::noteRefusal(int card, const QString& reason)
{
    QMutexLocker locker(&mutex);
    summaries[card].warnings << reason;
}

void CopyFilesJob::refuse(int card, const QString& reason)
{
    noteRefusal(card, reason);
    refuseCard(
        card,
        [this, card](int from, int to, int value, const QString& text, Outcome outcome) {
            report(card, from, to, value, text, outcome);
        },
        reason);
    cardEnded(card, false);
}

void CopyFilesJob::runCard(int cardIndex, const QString& sourceDir)
{
    if (unfinished)
        unfinished->record(in.toolVersion);
    CardCopyHooks hooks;
    hooks.job = state;
    hooks.progress = [this, cardIndex](int from, int to, int value, const QString& text, Outcome outcome) {
        report(cardIndex, from, to, value, text, outcome);
    };
    hooks.jobProgress = [this](int percent) { emit progress(percent); };
    hooks.fileResult = [this, cardIndex](const QString& path, Outcome outcome, const QString& xxh64) {
        if (isShortfall(outcome)) {
            QMutexLocker locker(&mutex);
            summaries[cardIndex].failedFiles << path;
        }
        emit fileResult(cardIndex, path, outcome, xxh64);
    };
    hooks.refused = [this, cardIndex](const QString& reason) { noteRefusal(cardIndex, reason); };
    std::atomic_bool& unusable = templateUnusable.at(cardIndex);
    hooks.templateUnusable = [&unusable] { return bool(unusable); };
    hooks.importVideo = [this, cardIndex](const CardEntry& entry, const QVector<ImportTarget>& targets) {
        importMediaFile(entry, cardIndex, targets, in.projectName);
    };
    hooks.importPhoto = hooks.importVideo;
    // The ledger is opened at the card's first use of it; one that cannot be opened or written never holds up the
    // copies: it is told once in the log and on the card's bar at its end.
    OffloadLedger ledger;
    bool ledgerTried = false;
    const CardStart& start = cardStarts[cardIndex];
    hooks.entries = start.entries;
    QString card = start.identity, recordError;
    const auto openLedger = [&] {
        if (ledgerTried)
            return;
        ledgerTried = true;
        if (card.isEmpty())
            card = cardIdentity(sourceDir);
        ledger.open();
    };
    // The card's files are checked against the copies start() read; where it could not read them, the card reads
    // them once itself.
    std::shared_ptr<const CardCopies> copies = start.copies;
    bool lookedUp = bool(copies);
    const auto knownCopies = [&] {
        if (!lookedUp) {
            lookedUp = true;
            openLedger();
            copies = copiesOfCard(ledger, card, start.entries, destinationFolders(in));
        }
        return copies.get();
    };
    // The card's files are all looked up before it copies any: the photos already copied complete their takes'
    // projects with the rig's settings of that moment, read once for all of them.
    std::optional<QVariantMap> projectSettings;
    if (!in.copyAgain) {
        hooks.alreadyCopied = [&](const CardEntry& entry, QString* xxh64) {
            openLedger();
            if (entry.kind == CardEntryKind::Photo && !projectSettings)
                projectSettings = readStitchSettings();
            return alreadyIn(target, ledger, knownCopies(), card, cardIndex, entry,
                             entry.kind == CardEntryKind::Photo ? &*projectSettings : nullptr, xxh64);
        };
        hooks.alreadyBackedUp = [&](const CardEntry& entry) {
            openLedger();
            QString xxh64;
            return alreadyIn(backup, ledger, knownCopies(), card, cardIndex, entry, nullptr, &xxh64);
        };
    }
    const auto recordIn = [&](Destination& destination, const QVector<VerifiedCopy>& copies) {
        openLedger();
        if (!record(sourceDir, card, ledger, destination, copies) && recordError.isEmpty()) {
            recordError = ledger.errorText();
            qWarning().noquote() << QStringLiteral("Card %1: Could not record the verified copies: %2")
                                        .arg(QString::number(cardIndex), recordError);
        }
    };
    hooks.backupDir = in.backupDir;
    hooks.backupVerified = [&](const QVector<VerifiedCopy>& copies) { recordIn(backup, copies); };
    hooks.verified = [&](const QVector<VerifiedCopy>& copies) {
        recordIn(target, copies);
        // A take's Hugin project needs the three copies under their names, so it follows each batch's naming.
        QVector<CopiedPhoto> photos;
        photos.reserve(copies.size());
        qint64 bytes = 0;
        for (const VerifiedCopy& copy : copies)
            bytes += copy.size;
        {
            QMutexLocker locker(&mutex);
            summaries[cardIndex].copiedBytes += bytes;
        }
        for (const VerifiedCopy& copy : copies) {
            photos.append({copy.copyPath, copy.pictureSize});
            stitchingFiles(cardIndex, copy);
        }
        huginProjects.photosCopiedLater(cardIndex, photos, readStitchSettings());
    };
    hooks.recordError = [&recordError] { return recordError; };
    const bool ran = copyCard(cardIndex, sourceDir, in.targetDir, in.projectName, hooks);
    cardEnded(cardIndex, ran);
}

bool CopyFilesJob::alreadyIn(Destination& destination, OffloadLedger& ledger, const CardCopies* copies,
                             const QString& card, int cardIndex, const CardEntry& entry,
                             const QVariantMap* projectSettings, QString* xxh64)
{
    LedgerCopy copy;
    // An adopted copy has the card file's time.
    qint64 copyModified = entry.modified;
    if (!(copies && findVerifiedCopy(*copies, entry, destination.root, &copy, &copyModified)) &&
        !adoptNamedCopy(ledger, card, entry,
                        firstImportNames(entry.relativePath, cardIndex, QDir(destination.root), in.projectName),
                        destinations, &copy))
        return false;
    *xxh64 = hashText(copy.xxh64);
    // Listed in this job's manifest as before (its time in UTC, as found: no look at the file or the zone again); a
    // photo may complete its take's project.
    const QString copyPath = QFile::decodeName(cardPathBytes(copy.copyPath));
    {
        QMutexLocker locker(&mutex);
        destination.manifestEntries.append({QDir(destination.root).relativeFilePath(copyPath), copy.size,
                                            QDateTime::fromMSecsSinceEpoch(copyModified / 1000000, Qt::UTC), copy.xxh64,
                                            copy.copiedAt, copy.xxh128, copy.hasXxh128});
    }
    if (projectSettings && entry.kind == CardEntryKind::Photo)
        huginProjects.photosCopiedLater(cardIndex, {{copyPath, QSize()}}, *projectSettings);
    return true;
}

void CopyFilesJob::stitchingFiles(int card, const VerifiedCopy& copy)
{
    if (in.templatePath.isEmpty())
        return;
    // The take's base name is the copy's without the camera part: "CLIP0001-1_reef_cam2.MOV" -> "CLIP0001-1.MOV".
    const QString ext = QLatin1Char('.') + QFileInfo(copy.copyPath).suffix();
    const QString camera =
        (in.projectName.isEmpty() ? QStringLiteral("_cam%1").arg(card)
                                  : QStringLiteral("_%1_cam%2").arg(in.projectName, QString::number(card))) +
        ext;
    if (!copy.copyPath.endsWith(camera))
        return;
    const QString basePath = copy.copyPath.left(copy.copyPath.size() - camera.size()) + ext;
    const CardEntryKind kind = mediaKindOfName(QFile::encodeName(QFileInfo(copy.copyPath).fileName()));
    QString project;
    if (kind == CardEntryKind::Video) {
        if (copyPreviewPicture(in.templatePath, copy.copyPath, findTemplateJpg))
            wrote(copy.copyPath + QStringLiteral(".jpg"));
        if (!Autopano::createKava(card, in.templatePath, basePath, in.projectName, readStitchSettings(), &project))
            templateUnusable.at(card) = true;
    } else if (kind == CardEntryKind::Photo) {
        if (!Autopano::createPano(card, in.templatePath, basePath, in.projectName, readStitchSettings(), &project))
            templateUnusable.at(card) = true;
    }
    if (!project.isEmpty())
        wrote(project);
}

bool CopyFilesJob::record(const QString& sourceDir, const QString& card, OffloadLedger& ledger,
                          Destination& destination, const QVector<VerifiedCopy>& copies)
{
    const QDir folder(destination.root);
    // The card's path in the ledger is its raw name's lossless text, as the erase check lists it.
    const QByteArray root = QFile::encodeName(QDir::cleanPath(QDir(sourceDir).absolutePath())) + '/';
    QVector<LedgerCopy> records;
    QVector<ManifestEntry> entries;
    for (const VerifiedCopy& copy : copies) {
        const QByteArray relative =
            copy.rawSourcePath.startsWith(root) ? copy.rawSourcePath.mid(root.size()) : copy.rawSourcePath;
        records.append({card, cardPathText(relative), copy.size, copy.sourceModified, copy.hash,
                        cardPathText(copy.rawCopyPath), copy.verifiedAt, copy.strongHash, copy.hasStrongHash,
                        destinations});
        entries.append({folder.relativeFilePath(copy.copyPath), copy.size,
                        QDateTime::fromMSecsSinceEpoch(copy.copyModified / 1000000, Qt::UTC), copy.hash,
                        copy.verifiedAt, copy.strongHash, copy.hasStrongHash});
    }
    {
        QMutexLocker locker(&mutex);
        destination.manifestEntries += entries;
    }
    return ledger.record(records);
}

void CopyFilesJob::cardEnded(int card, bool ran)
{
    {
        QMutexLocker locker(&mutex);
        if (ran)
            ranCards << card;
        if (++endedCards < in.cards.size())
            return;
    }
    end(card);
}

void CopyFilesJob::wrote(const QString& path)
{
    QMutexLocker locker(&mutex);
    target.writtenFiles << path;
}

namespace {

// A file as the manifest lists it, hashed now; false when it cannot be read (it went meanwhile) or lies outside root.
bool writtenEntry(const QDir& root, const QString& path, ManifestEntry* entry)
{
    const QString relative = root.relativeFilePath(path);
    if (relative.startsWith(QLatin1String("../")) || QDir::isAbsolutePath(relative))
        return false;
    const Descriptor in(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    struct stat status;
    if (in.fd < 0 || ::fstat(in.fd, &status) != 0 || !S_ISREG(status.st_mode))
        return false;
    std::vector<char> buffer(std::size_t(1) << 20);
    qint64 size = 0;
    if (!hashDescriptor(in.fd, buffer.data(), buffer.size(), &entry->xxh64, &entry->xxh128, &size))
        return false;
    entry->path = relative;
    entry->size = size;
    // In UTC: the manifest writes them in local time without QDateTime's look at the zone for each.
    entry->lastModified = QDateTime::fromMSecsSinceEpoch(
        qint64(status.st_mtim.tv_sec) * 1000 + status.st_mtim.tv_nsec / 1000000, Qt::UTC);
    entry->hashDate = QDateTime::currentDateTimeUtc();
    entry->hasXxh128 = true;
    return true;
}

} // namespace

QString CopyFilesJob::writeManifest(Destination& destination)
{
    QVector<ManifestEntry> entries;
    QStringList written;
    {
        QMutexLocker locker(&mutex);
        entries.swap(destination.manifestEntries);
        written.swap(destination.writtenFiles);
    }
    // Everything the job wrote is in its generation, so that a check of the folder's completeness finds nothing of
    // it unreferenced; only with copies to list, as a job that verified nothing writes no generation.
    if (!entries.isEmpty()) {
        const QDir root(destination.root);
        written.removeDuplicates();
        for (const QString& path : qAsConst(written)) {
            ManifestEntry entry;
            if (writtenEntry(root, path, &entry))
                entries << entry;
        }
    }
    if (entries.isEmpty())
        return QString();
    const ManifestResult result =
        writeManifestGeneration(destination.root, entries, QDateTime::currentDateTime(), in.toolVersion);
    if (!result.manifestPath.isEmpty())
        qInfo().noquote() << QStringLiteral("Wrote the manifest %1 of %2 copies.")
                                 .arg(result.manifestPath, QString::number(entries.size()));
    if (!result.error.isEmpty())
        qWarning().noquote() << QStringLiteral("Could not write the manifest: %1").arg(result.error);
    return result.error;
}

CopyJobSummary CopyFilesJob::summary(const QList<int>& ran, const QString& manifestError,
                                     const QString& backupManifestError)
{
    CopyJobSummary job{in.targetDir, state->isCancelled(), {}, in.backupDir};
    QMutexLocker locker(&mutex);
    for (auto& [number, card] : summaries) {
        card.ran = ran.contains(number);
        card.outcome = Outcome(lastOutcome.at(number).load());
        if (card.ran) {
            const CardCopyCounts counts = state->cardCounts(number);
            card.videos = counts.videos;
            card.photos = counts.photos;
            card.copiedVideos = counts.copiedVideos;
            card.copiedPhotos = counts.copiedPhotos;
            card.alreadyCopied = counts.alreadyCopied;
            card.otherFiles = counts.others;
            card.notBackedUp = counts.notBackedUp;
            card.warnings += counts.warnings;
            if (!manifestError.isEmpty())
                card.warnings << QStringLiteral("Could not write the manifest: ") + manifestError;
            if (!backupManifestError.isEmpty())
                card.warnings << QStringLiteral("Could not write the manifest of the backup folder: ") +
                                     backupManifestError;
        }
        job.cards << card;
    }
    return job;
}

void CopyFilesJob::end(int lastCard)
{
    // Only cards that ran wrote anything: a job whose every card was refused leaves the destination as it was.
    QList<int> ran;
    {
        QMutexLocker locker(&mutex);
        ran = ranCards;
    }
    std::sort(ran.begin(), ran.end());
    QString manifestError, backupError;
    if (!ran.isEmpty()) {
        huginProjects.finishJob(lastCard, readStitchSettings());
        // Listed with the hashes of the bytes written: reading them again would find the same bytes.
        const QDir root(in.targetDir);
        QVector<ManifestEntry> projects;
        for (const WrittenProject& project : huginProjects.takeWritten())
            projects.append({root.relativeFilePath(project.path), project.size,
                             QDateTime::fromMSecsSinceEpoch(project.modified / 1000000, Qt::UTC), project.xxh64,
                             QDateTime::currentDateTimeUtc(), project.xxh128, true});
        {
            QMutexLocker locker(&mutex);
            target.manifestEntries += projects;
        }
        // The log copy comes before the manifest, which lists it.
        qInfo() << "Done.";
        // The backup folder gets the log copy too, so that it tells its own story.
        for (Destination* destination : {&target, &backup}) {
            if (destination->root.isEmpty())
                continue;
            QString logError;
            const QString logCopy = copyLogInto(getLogFilePath(), destination->root, &logError);
            if (logCopy.isEmpty()) {
                qWarning().noquote() << QStringLiteral("Could not copy the log into %1: %2")
                                            .arg(destination == &target ? QStringLiteral("the destination")
                                                                        : QStringLiteral("the backup folder"),
                                                 logError);
            } else {
                QMutexLocker locker(&mutex);
                destination->writtenFiles << logCopy;
            }
        }
        manifestError = writeManifest(target);
        if (!backup.root.isEmpty())
            backupError = writeManifest(backup);
        // Copies that no manifest lists cannot be verified later: every card that copied ends amber.
        const QString errors[2] = {manifestError, backupError};
        for (int i = 0; i < 2; ++i) {
            if (errors[i].isEmpty())
                continue;
            const QString where = i == 0 ? QString() : QStringLiteral(" of the backup folder");
            for (const int card : qAsConst(ran))
                report(card, 0, 1, 1,
                       QStringLiteral("Warning: Could not write the manifest%1: %2").arg(where, errors[i]),
                       Outcome::Partial);
        }
    }
    unfinished.reset(); // the job lets go of its hold before its end is told
    emit summarized(summary(ran, manifestError, backupError));
    if (ran.isEmpty()) {
        emit finished(QString(), in.targetDir);
        return;
    }
    int cards = 0;
    const CardCopyCounts counts = state->counts(&cards);
    const int files = counts.videos + counts.photos;
    QString summary =
        QStringLiteral("%1: %2 %3, %4 files, %5 not copied")
            .arg(state->isCancelled() ? QStringLiteral("Copy cancelled") : QStringLiteral("Copy finished"))
            .arg(cards)
            .arg(cards == 1 ? QStringLiteral("card") : QStringLiteral("cards"))
            .arg(files)
            .arg(files - counts.copiedVideos - counts.copiedPhotos);
    if (counts.notBackedUp > 0)
        summary += QStringLiteral(", %1 not copied to the backup folder").arg(counts.notBackedUp);
    emit finished(summary + QLatin1Char('.'), in.targetDir);
}
