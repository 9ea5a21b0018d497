#pragma once

#include "cardprogress.h"
#include "filecopy.h"

#include <QDateTime>
#include <QSet>
#include <QSize>
#include <QString>
#include <QVector>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

enum class MediaKind { Video, Photo };

// A copy that was read back from the destination equal to the card file, named, and its folders flushed.
struct VerifiedCopy {
    QString sourcePath; // as Qt's file functions take it
    QString copyPath;
    QByteArray rawSourcePath; // the file system's own bytes
    QByteArray rawCopyPath;
    qint64 size = 0;
    qint64 sourceModified = 0; // nanoseconds since the epoch
    qint64 copyModified = 0;
    quint64 hash = 0; // XXH64 of the bytes
    QDateTime verifiedAt;
    Xxh128Value strongHash = {}; // XXH3 128-bit of the bytes, when hasStrongHash
    bool hasStrongHash = false;
    QSize pictureSize; // a JPEG's, as its frame header states it; empty when not known
};

// Told once per batch, with the copies of that batch that were verified.
using VerifiedCopies = std::function<void(const QVector<VerifiedCopy>&)>;

// The copies of one card that wait for the end of their batch: written, but not yet flushed, verified and named.
// Flushing the destination once per batch instead of once per file keeps many small files quick. A full batch is
// handed on to be checked on a thread of its own while the card's next batch is read and written (the destination
// reads back while the card is read); its results are told as they come, its counts and verified copies on the
// card's thread once its check has ended.
class CardBatch {
public:
    // Each copy of a batch stays open until its check: a job keeps up to maxFiles x 2 (the batch being checked) x 2
    // (a backup folder) x 3 cards open, which CopyFilesJob makes room for (raiseOpenFileLimit).
    static constexpr int maxFiles = 128;
    // Small enough that the check of the card's last batch, which nothing overlaps, is short.
    static constexpr qint64 maxBytes = qint64(128) << 20;

    // Each copy's result goes to messages; blocks is told every block written and read back. messages and blocks
    // are called from the checking thread too.
    CardBatch(int cardIndex, CardMessage messages, VerifiedCopies verified, BlockProgress blocks = {});
    // Waits for a batch still being checked (its counts and copies are not told then).
    ~CardBatch();
    CardBatch(const CardBatch&) = delete;
    CardBatch& operator=(const CardBatch&) = delete;

    void add(MediaKind kind, std::unique_ptr<FileCopy> copy);
    // A copy waiting for its name: in this batch or in the one being checked.
    bool isPending(const QByteArray& copyPath) const
    {
        return pendingNames.contains(copyPath) || (checking && checking->names.contains(copyPath));
    }
    bool isEmpty() const { return pending.empty(); }
    bool isFull() const { return int(pending.size()) >= maxFiles || pendingBytes >= maxBytes; }

    // Hands the batch on to be checked while the card goes on, once the batch handed on before has been checked
    // and told; `told` runs on this thread when this one's counts and copies have been told.
    void handOn(const QString& destination, std::function<void()> told = {});
    // Tells the batch handed on when its check has ended; true when it did.
    bool tellChecked();
    // Flushes the destination once, then verifies and names each copy, flushes the folders that hold the names (up to
    // the destination) and tells each result; after the batch handed on before. A copy counts only when all of that
    // succeeded; a failed flush makes the copies it concerns "Could not verify".
    void finish(const QString& destination);

    void report(const QString& text, Outcome outcome) const { messages(text, outcome); }
    // A file's result: its report, and the file's own record for whoever asked for every one (setFileResults).
    void reportFile(const QString& text, Outcome outcome, const QString& path, const QString& xxh64 = QString()) const
    {
        messages(text, outcome);
        if (fileResults)
            fileResults(path, outcome, xxh64);
    }
    // Optional; called from the checking thread too.
    void setFileResults(CardFileResult results) { fileResults = std::move(results); }
    const BlockProgress& blockProgress() const { return blocks; }
    // The card's reader, which the copies take their bytes from (none: each copy reads its file itself).
    void setReader(CardReader* cardReader) { reader = cardReader; }
    CardReader* cardReader() const { return reader; }
    // What the card's copies into the destination learnt of its folders (on the card's thread).
    CopyFolders& copyFolders() { return folders; }

    // Optional: how the reports name the batch's destination when it is not the job's own ("the backup folder"):
    // "Could not copy <file> to the backup folder: ...". Its verified copies are then logged, not reported.
    void setDestinationName(const QString& name) { label = name; }
    const QString& destinationName() const { return label; }

    int verifiedVideos() const { return videos; }
    int verifiedPhotos() const { return photos; }
    // The destination's flush reported a write error (empty when none did).
    QString flushError() const { return flushFailure; }

private:
    struct Entry {
        MediaKind kind;
        std::unique_ptr<FileCopy> copy;
    };
    // A batch on its way through its check, and what it found.
    struct Check {
        std::vector<Entry> entries;
        QSet<QByteArray> names;
        std::function<void()> told;
        QVector<VerifiedCopy> good;
        int videos = 0, photos = 0;
        QString flushFailure;
        std::thread thread;
        std::atomic_bool done{false};
    };
    std::unique_ptr<Check> take();
    void check(Check& batch, const QString& destination) const;
    void tell(Check& batch);
    void waitForCheck();

    const int cardIndex;
    const CardMessage messages;
    const VerifiedCopies verified;
    const BlockProgress blocks;
    CardFileResult fileResults;
    CardReader* reader = nullptr;
    CopyFolders folders;
    QString label; // the destination's name in the reports; empty for the job's own
    std::vector<Entry> pending;
    QSet<QByteArray> pendingNames;
    qint64 pendingBytes = 0;
    std::unique_ptr<Check> checking;
    int videos = 0, photos = 0;
    QString flushFailure;
};
