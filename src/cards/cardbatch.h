#pragma once

#include "cardprogress.h"
#include "filecopy.h"

#include <QDateTime>
#include <QSet>
#include <QString>
#include <QVector>

#include <functional>
#include <memory>
#include <vector>

enum class MediaKind { Video, Photo };

// A copy that was read back from the destination equal to the card file, and named.
struct VerifiedCopy {
    QString sourcePath;
    QString copyPath;
    qint64 size = 0;
    qint64 sourceModified = 0; // nanoseconds since the epoch
    qint64 copyModified = 0;
    quint64 hash = 0; // XXH64 of the bytes
    QDateTime verifiedAt;
};

// Told once per batch, with the copies of that batch that were verified.
using VerifiedCopies = std::function<void(const QVector<VerifiedCopy>&)>;

// The copies of one card that wait for the end of their batch: written, but not yet flushed, verified and named.
// Flushing the destination once per batch instead of once per file keeps many small files quick.
class CardBatch {
public:
    static constexpr int maxFiles = 64;
    static constexpr qint64 maxBytes = qint64(1) << 30;

    // Each copy's result goes to messages; blocks is told every block written and read back.
    CardBatch(int cardIndex, CardMessage messages, VerifiedCopies verified, BlockProgress blocks = {});

    void add(MediaKind kind, std::unique_ptr<FileCopy> copy);
    bool isPending(const QString& copyPath) const { return pendingNames.contains(copyPath); }
    bool isFull() const { return int(pending.size()) >= maxFiles || pendingBytes >= maxBytes; }

    // Flushes the destination once, then verifies and names each copy and tells its result.
    void finish(const QString& destination);

    void report(const QString& text) const { messages(text); }
    const BlockProgress& blockProgress() const { return blocks; }

    int verifiedVideos() const { return videos; }
    int verifiedPhotos() const { return photos; }
    // The destination's flush reported a write error (empty when none did).
    QString flushError() const { return flushFailure; }

private:
    struct Entry {
        MediaKind kind;
        std::unique_ptr<FileCopy> copy;
    };
    const int cardIndex;
    const CardMessage messages;
    const VerifiedCopies verified;
    const BlockProgress blocks;
    std::vector<Entry> pending;
    QSet<QString> pendingNames;
    qint64 pendingBytes = 0;
    int videos = 0, photos = 0;
    QString flushFailure;
};
