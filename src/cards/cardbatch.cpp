/*
 * Collects written copies into a batch, then flushes, reads back and names them together, so that
 * the destination is flushed once per batch. At most one batch is in check on its own thread while
 * the next one fills. The checking thread works on its own Check object; counts, the flush error
 * and the callbacks of a batch wait for tell, which runs on the caller's thread after the join.
 * The card's last batch goes through finish, which checks it on the caller's thread.
 */
#include "cardbatch.h"

#include "cardlog.h"

#include <QFileInfo>

#include <system_error>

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
    // Path and size are read before the move below leaves the pointer empty.
    pendingNames.insert(copy->copyPath());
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

void CardBatch::check(Check& batch, const QString& destination) const
{
    // Hides the member of the same name, which the card's thread may be filling meanwhile.
    std::vector<Entry>& pending = batch.entries;
    if (pending.empty())
        return;
    QString error;
    // A failed flush is only noted: the copies are still read back and judged one by one.
    if (!flushFileSystem(destination, &error))
        batch.flushFailure = error;

    // Every copy's own flush first, then the read backs, each asking a little ahead so that the device always has
    // work queued.
    for (const Entry& entry : pending)
        entry.copy->flush(nullptr);
    qint64 asked = 0;
    size_t next = 0;
    QSet<QString> folders;
    for (size_t i = 0; i < pending.size(); ++i) {
        const Entry& entry = pending[i];
        // asked holds the bytes requested beyond copy i. With copies of 10 MiB, the first round
        // requests copies 0 to 4 (40 MiB ahead); each later round drops to 30, below 32, and
        // requests one more.
        for (asked -= entry.copy->bytes(); next < pending.size() && (next <= i || asked < prefetchBytes); ++next) {
            pending[next].copy->prefetch();
            asked += pending[next].copy->bytes();
        }
        FileCopy& copy = *entry.copy;
        const QString& source = copy.sourcePath();
        switch (copy.verifyAndPublish(&error)) {
        case FileCopy::Outcome::NotVerified:
            logCardWarning(
                QStringLiteral("Card %1: Could not verify %2: %3.").arg(QString::number(cardIndex), source, error));
            report(QStringLiteral("Error: Could not verify %1.").arg(source));
            continue;
        case FileCopy::Outcome::NotNamed:
            logCardWarning(
                QStringLiteral("Card %1: Could not copy %2: %3.").arg(QString::number(cardIndex), source, error));
            report(QStringLiteral("Error: Could not copy %1.").arg(source));
            continue;
        case FileCopy::Outcome::Published:
            break;
        }
        // Noted before the size comparison, since a copy that fails it has its name in the folder
        // too.
        folders.insert(QFileInfo(copy.copyPath()).absolutePath());
        // The copy holds what was read, but the card file had another size when it was opened: the copy is
        // left for the user to judge and does not count.
        if (copy.bytes() != copy.sourceSize()) {
            logCardWarning(cardText("Card %1: File size for %2 doesn't match after copy.", cardIndex, source));
            report(QStringLiteral("Warning: File size for %1 doesn't match after copy.").arg(source));
            continue;
        }
        logCardInfo(cardText("Card %1: copied file %2.", cardIndex, source));
        report(QStringLiteral("Copied %1 correctly.").arg(source));
        ++(entry.kind == MediaKind::Video ? batch.videos : batch.photos);
        batch.good.append({source, copy.copyPath(), copy.bytes(), copy.sourceModified(), copy.copyModified(),
                           copy.hash(), copy.verifiedAt()});
    }
    // Makes the new names durable, once per folder, before tell passes the good copies on.
    for (const QString& folder : folders)
        flushFolder(folder);
    // The copies that were not named go now, on this thread, with their descriptors.
    pending.clear();
}
