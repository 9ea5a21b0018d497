#include "cardbatch.h"

#include "cardlog.h"

#include <QFileInfo>

CardBatch::CardBatch(int cardIndex, CardMessage messages, VerifiedCopies verified, BlockProgress blocks)
    : cardIndex(cardIndex), messages(std::move(messages)), verified(std::move(verified)), blocks(std::move(blocks))
{
}

void CardBatch::add(MediaKind kind, std::unique_ptr<FileCopy> copy)
{
    pendingNames.insert(copy->copyPath());
    pendingBytes += copy->bytes();
    pending.push_back({kind, std::move(copy)});
}

namespace {

constexpr qint64 prefetchBytes = qint64(32) << 20;

} // namespace

void CardBatch::finish(const QString& destination)
{
    if (pending.empty())
        return;
    QString error;
    if (!flushFileSystem(destination, &error) && flushFailure.isEmpty())
        flushFailure = error;

    // Every copy's own flush first, then the read backs, each asking a little ahead so that the device always has
    // work queued.
    for (const Entry& entry : pending)
        entry.copy->flush(nullptr);
    qint64 asked = 0;
    size_t next = 0;
    QVector<VerifiedCopy> good;
    QSet<QString> folders;
    for (size_t i = 0; i < pending.size(); ++i) {
        const Entry& entry = pending[i];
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
        ++(entry.kind == MediaKind::Video ? videos : photos);
        good.append({source, copy.copyPath(), copy.bytes(), copy.sourceModified(), copy.copyModified(), copy.hash(),
                     copy.verifiedAt()});
    }
    for (const QString& folder : folders)
        flushFolder(folder);
    pending.clear();
    pendingNames.clear();
    pendingBytes = 0;
    if (!good.isEmpty() && verified)
        verified(good);
}
