#include "cardbatch.h"

#include "cardinventory.h"
#include "cardlog.h"

#include "descriptor.h"
#include "newfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

CardBatch::CardBatch(int cardIndex, CardMessage messages, VerifiedCopies verified, BlockProgress blocks)
    : cardIndex(cardIndex), messages(std::move(messages)), verified(std::move(verified)), blocks(std::move(blocks))
{
}

CardBatch::~CardBatch()
{
    // The thread uses this object, and destroying a joinable std::thread would end the program.
    if (checking && checking->thread.joinable())
        checking->thread.join();
}

void CardBatch::add(MediaKind kind, std::unique_ptr<FileCopy> copy)
{
    pendingNames.insert(copy->rawCopyPath());
    pendingBytes += copy->bytes();
    pending.push_back({kind, std::move(copy)});
}

namespace {

constexpr qint64 prefetchBytes = qint64(32) << 20;

} // namespace

std::unique_ptr<CardBatch::Check> CardBatch::take()
{
    auto batch = std::make_unique<Check>();
    batch->entries.swap(pending);
    batch->names.swap(pendingNames);
    pendingBytes = 0;
    return batch;
}

void CardBatch::handOn(const QString& destination, std::function<void()> told)
{
    // Comes first because checking holds a single batch: replacing one whose thread is still
    // joinable would terminate the program.
    waitForCheck();
    std::unique_ptr<Check> batch = take();
    batch->told = std::move(told);
    // Stays valid when batch is moved into checking: the pointer moves, the Check does not.
    Check* const started = batch.get();
    try {
        started->thread = std::thread([this, started, destination] {
            check(*started, destination);
            // Set last, so that whoever sees done also sees the complete results.
            started->done = true;
        });
    } catch (const std::system_error&) {
        check(*started, destination); // no thread to be had: checked here, as at the end
        started->done = true;
    }
    checking = std::move(batch);
}

bool CardBatch::tellChecked()
{
    if (!checking || !checking->done)
        return false;
    waitForCheck();
    return true;
}

void CardBatch::waitForCheck()
{
    if (!checking)
        return;
    if (checking->thread.joinable())
        checking->thread.join();
    // Taken out of checking before the callbacks run, so that they find no batch in check and its
    // names no longer pending.
    const std::unique_ptr<Check> batch = std::move(checking);
    tell(*batch);
}

void CardBatch::finish(const QString& destination)
{
    waitForCheck();
    const std::unique_ptr<Check> batch = take();
    check(*batch, destination);
    tell(*batch);
}

void CardBatch::tell(Check& batch)
{
    videos += batch.videos;
    photos += batch.photos;
    // The first flush error of the card is kept; later ones do not replace it.
    if (flushFailure.isEmpty())
        flushFailure = batch.flushFailure;
    if (!batch.good.isEmpty() && verified)
        verified(batch.good);
    if (batch.told)
        batch.told();
}

namespace {

// The folder holding path and each folder above it, up to and with destination: the names of the folders the job
// made are entries of the folder above them.
QVector<QByteArray> foldersUpTo(const QByteArray& path, const QByteArray& destination)
{
    QVector<QByteArray> folders;
    for (QByteArray at = path; at.size() > destination.size() && at.startsWith(destination);) {
        at.truncate(std::max(0, int(at.lastIndexOf('/'))));
        if (at.size() < destination.size())
            break;
        folders.append(at);
    }
    return folders;
}

// Whether one flush of the file system holding top makes every folder durable: all of them on its device, and its
// flush one that writes back every file and folder (fileSystemFlushKeepsFileErrors); with dataFirst, also one that
// never writes a name before the data written back ahead of it (fileSystemWritesDataFirst).
bool oneFlushForAll(const QByteArray& top, const QSet<QByteArray>& folders, bool dataFirst = false)
{
    const Descriptor dir(::open(top.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat status;
    if (dir.fd < 0 || ::fstat(dir.fd, &status) != 0 || !fileSystemFlushKeepsFileErrors(dir.fd) ||
        (dataFirst && !fileSystemWritesDataFirst(dir.fd)))
        return false;
    return std::all_of(folders.begin(), folders.end(), [&status](const QByteArray& folder) {
        struct stat each;
        return ::lstat(folder.constData(), &each) == 0 && each.st_dev == status.st_dev;
    });
}

// A named copy's own flush (its inode with its name's link and size); false with the reason. A copy that its mode
// keeps this user from opening (a card file without read permission) is flushed with its whole file system.
bool flushCopy(const QByteArray& path, QString* reason)
{
    const Descriptor copy(::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (copy.fd < 0 && errno == EACCES)
        return flushFileSystem(QFile::decodeName(path.left(path.lastIndexOf('/') + 1)), reason);
    if (copy.fd >= 0 && ::fsync(copy.fd) == 0)
        return true;
    *reason = QString::fromLocal8Bit(std::strerror(errno));
    return false;
}

// Up to this many copies, a batch's one flush is each copy's and each folder's own instead of the whole file
// system's, which waits for everything else written to the disk meanwhile: a large clip alone at a card's end.
constexpr size_t fewCopies = 4;

} // namespace

void CardBatch::check(Check& batch, const QString& destination) const
{
    std::vector<Entry>& pending = batch.entries;
    if (pending.empty())
        return;
    const QString in = label.isEmpty() ? QString() : QStringLiteral(" in ") + label;
    const QString to = label.isEmpty() ? QString() : QStringLiteral(" to ") + label;
    const auto notVerified = [this, &in](const FileCopy& copy, const QString& reason) {
        const QString source = copy.sourceText() + in;
        logCardWarning(
            QStringLiteral("Card %1: Could not verify %2: %3.").arg(QString::number(cardIndex), source, reason));
        reportFile(QStringLiteral("Error: Could not verify %1: %2.").arg(source, failureReason(reason)),
                   Outcome::Failed, copy.sourceText());
    };
    // Where one flush of the destination's file system writes every folder the copies go to, keeps each file's
    // write-back error and never writes a name before the data written ahead of it (oneFlushForAll), that flush
    // comes once, after the names: each copy's own flush before its read back writes its bytes to the device and
    // tells its own error, and the flush after the names makes the copies and their names durable together.
    // Elsewhere the destination is flushed before the copies too.
    const QByteArray top = QFile::encodeName(QDir::cleanPath(QDir(destination).absolutePath()));
    const auto addFolders = [&top](QSet<QByteArray>& folders, const FileCopy& copy) {
        for (const QByteArray& folder : foldersUpTo(copy.rawCopyPath(), top))
            folders.insert(folder);
    };
    QSet<QByteArray> copyFolders;
    for (const Entry& entry : pending)
        addFolders(copyFolders, *entry.copy);
    const bool oneFlush = !copyFolders.isEmpty() && oneFlushForAll(top, copyFolders, true);
    // A few copies (a large clip alone) on a file system that may write a name first are flushed each on its own
    // before their read back instead of the whole file system, which waits for everything else written meanwhile.
    const bool ownFlushes =
        !oneFlush && pending.size() <= fewCopies && !copyFolders.isEmpty() && oneFlushForAll(top, copyFolders);
    QString error;
    const bool flushed = oneFlush || ownFlushes || flushFileSystem(destination, &error);
    // Every copy's own flush, which tells its own write-back error: a failed flush of the destination fails the
    // copies whose write-back failed, and all of them only when none accounts for it.
    bool accounted = false;
    if (oneFlush || ownFlushes) {
        for (const Entry& entry : pending)
            entry.copy->startWriteBack();
    }
    for (const Entry& entry : pending)
        accounted = !entry.copy->flush(nullptr) || (ownFlushes && !entry.copy->flushToDevice()) || accounted;
    // A failed write-back is told to the file system's flush as well: that flush then comes now, excused by the copy
    // that told it, so that the flush after the names tells only what failed after.
    if ((oneFlush || ownFlushes) && accounted)
        flushFileSystem(destination);
    if (!flushed && !accounted) {
        // What was written may not be on the device: no copy of the batch is named.
        batch.flushFailure = error;
        for (const Entry& entry : pending)
            notVerified(*entry.copy, QStringLiteral("the destination could not be flushed: ") + error);
        pending.clear();
        return;
    }

    // Then the read backs, each asking a little ahead so that the device always has work queued.
    qint64 asked = 0;
    size_t next = 0;
    std::vector<const Entry*> named;
    for (size_t i = 0; i < pending.size(); ++i) {
        const Entry& entry = pending[i];
        for (asked -= entry.copy->bytes(); next < pending.size() && (next <= i || asked < prefetchBytes); ++next) {
            pending[next].copy->prefetch();
            asked += pending[next].copy->bytes();
        }
        FileCopy& copy = *entry.copy;
        const QString source = copy.sourceText();
        // A card file that changed while it was copied: the copy holds neither its old nor its new content, and
        // never gets a name.
        const auto changed = [&] {
            logCardWarning(cardText("Card %1: File size for %2 doesn't match after copy.", cardIndex, source + in));
            reportFile(QStringLiteral("Warning: File size for %1 doesn't match after copy.").arg(source + in),
                       Outcome::Partial, source);
        };
        // verifyAndPublish looks at the card file just before the name: the one look that tells.
        switch (copy.verifyAndPublish(&error)) {
        case FileCopy::Outcome::SourceChanged:
            changed();
            continue;
        case FileCopy::Outcome::NotVerified:
            notVerified(copy, error);
            continue;
        case FileCopy::Outcome::NotNamed:
            logCardWarning(
                QStringLiteral("Card %1: Could not copy %2: %3.").arg(QString::number(cardIndex), source + to, error));
            reportFile(QStringLiteral("Error: Could not copy %1: %2.").arg(source + to, failureReason(error)),
                       Outcome::Failed, source);
            continue;
        case FileCopy::Outcome::Published:
            break;
        }
        named.push_back(&entry);
    }

    // The names count once they are on the device: each folder that holds one, and those above up to the
    // destination, flushed once per batch; where the destination's file system flush writes them all (and keeps
    // each file's error), that one flush instead of one per folder, which also makes the copies durable.
    QSet<QByteArray> folders;
    for (const Entry* entry : named)
        addFolders(folders, *entry->copy);
    QHash<QByteArray, QString> flushFailures; // by folder, and by copy for a copy's own flush
    const bool wholeFileSystem = !folders.isEmpty() && (oneFlush || oneFlushForAll(top, folders));
    if (wholeFileSystem && named.size() > fewCopies) {
        QString reason;
        if (!flushFileSystem(QFile::decodeName(top), &reason)) {
            for (const QByteArray& folder : qAsConst(folders))
                flushFailures.insert(folder, reason);
            if (oneFlush) // the batch's one flush, of the copies' bytes too
                batch.flushFailure = reason;
        }
    } else {
        // The copies themselves too, with their names' links, which that flush would have written.
        for (const Entry* entry : named) {
            QString reason;
            if (wholeFileSystem && !flushCopy(entry->copy->rawCopyPath(), &reason))
                flushFailures.insert(entry->copy->rawCopyPath(), reason);
        }
        for (const QByteArray& folder : qAsConst(folders)) {
            QString reason;
            if (!flushFolder(folder, &reason))
                flushFailures.insert(folder, reason);
        }
    }
    for (const Entry* entry : named) {
        const FileCopy& copy = *entry->copy;
        QString failure;
        const QVector<QByteArray> above = foldersUpTo(copy.rawCopyPath(), top);
        const auto folder = std::find_if(above.begin(), above.end(),
                                         [&](const QByteArray& each) { return flushFailures.contains(each); });
        if (flushFailures.contains(copy.rawCopyPath()))
            failure = QStringLiteral("Could not write the copy: ") + flushFailures.value(copy.rawCopyPath());
        else if (folder != above.end())
            failure = QStringLiteral("the folder %1 could not be flushed: %2")
                          .arg(cardPathText(*folder), flushFailures.value(*folder));
        const QString source = copy.sourceText();
        if (!failure.isEmpty()) {
            notVerified(copy, failure);
            continue;
        }
        logCardInfo(cardText("Card %1: copied file %2.", cardIndex, source + in));
        if (label.isEmpty())
            reportFile(QStringLiteral("Copied %1 correctly.").arg(source), Outcome::Done, source,
                       hashText(copy.hash()));
        ++(entry->kind == MediaKind::Video ? batch.videos : batch.photos);
        batch.good.append({copy.sourcePath(), copy.copyPath(), copy.rawSourcePath(), copy.rawCopyPath(), copy.bytes(),
                           copy.sourceModified(), copy.copyModified(), copy.hash(), copy.verifiedAt(),
                           copy.strongHash(), copy.hasStrongHash(), copy.pictureSize()});
    }
    // The copies that were not named go now, on this thread, with their descriptors.
    pending.clear();
}
