#pragma once

#include "cardreader.h"
#include "xxh64.h" // hashText, for the callers

#include <QByteArray>

#include <QDateTime>
#include <QHash>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

#include <sys/types.h>

// What the copies into one destination learn of its folders once instead of once per file: that a folder is there
// (made or found), whether its file system has unnamed files and whether its flush keeps each file's write-back
// error, and which card modes its new files get as asked. Used on the thread that writes the copies.
class CopyFolders {
public:
    struct Folder {
        bool unnamedFiles = true;
        int flushKeepsErrors = -1; // not known yet
        int modeKept = -1;         // a mode that a new file here was seen to get as asked
        int modeChanged = -1;      // one that the umask or a default ACL changed
    };
    // Makes folder and each missing folder above it, unless an earlier copy found it there; a failure shows up as a
    // failed copy.
    Folder& make(const QByteArray& folder);
    // A copy found folder gone: made again.
    Folder& remake(const QByteArray& folder);

private:
    QHash<QByteArray, Folder> folders;
};

// Told the bytes of each block a copy writes and of each block it reads back; returning false while the copy is
// written abandons it.
using BlockProgress = std::function<bool(qint64 bytes)>;

// One card file on its way to its copy; every media copy goes through here.
//
// write() takes the card file in large blocks from the card's reader (which hashes them with XXH3 128-bit) and hashes
// the bytes (XXH64) as they go into an unnamed file in the copy's folder or, where the file system has no unnamed
// files, into a hidden
// ".<name>.marovex-partial" created exclusively. Once the destination has been flushed, verifyAndPublish() flushes the
// file, drops its cached pages, reads it back from the device (hashed with the strongest hash) and, only when the
// hashes agree, gives it its name
// without ever replacing a file. Until then no name shows the copy: after a crash or a pulled cable only unnamed files
// (freed by the kernel) or hidden partial files (removed by the next copy job) can be left.
class FileCopy {
public:
    // Paths in the file system's own bytes, so that a name that is no valid text is copied as it is.
    FileCopy(QByteArray sourcePath, QByteArray copyPath);
    FileCopy(const QString& sourcePath, const QString& copyPath);
    ~FileCopy(); // an unpublished copy is discarded
    FileCopy(const FileCopy&) = delete;
    FileCopy& operator=(const FileCopy&) = delete;

    // False with "Could not read the card: ...", "Could not write the copy: ..." or "not a regular file" in
    // errorText, or when the block progress stopped it (wasStopped()); a copy that is not written is discarded. A
    // card file that is no regular file (a link, FIFO, socket or device) is never followed nor read.
    bool write(QString* errorText);
    // Optional, before write: another copy of the same card file (into another destination) that write fills from
    // the same read, so that the card file is read once. Each copy has its own name, flush, check and publication;
    // one that cannot be written is discarded while the other goes on (the twin's own result: writeFailure()).
    void setTwin(FileCopy* other) { twin = other; }
    // Why write failed for this copy (empty when it was written or not tried).
    QString writeFailure() const { return failure; }
    bool isWritten() const { return writtenWhole; }
    // The card file has another size or time now than when it was opened, or the copy read another length (it grew
    // while it was copied): the copy is not what the card holds. A card file that cannot be looked at (the card is
    // gone) is left to the card's removal.
    bool sourceChanged() const;
    void setBlockProgress(BlockProgress progress) { blocks = std::move(progress); }
    // The card's reader, which has read the file ahead; without one (or when it does not have the file) the copy
    // reads the file on its own.
    void setReader(CardReader* cardReader) { reader = cardReader; }
    bool wasStopped() const { return stopped; }
    // Optional, before write: what the copies into this destination found out already (its folders are made there).
    void setFolders(CopyFolders* known) { folders = known; }
    // Optional: the name to try next when the copy's name was taken by the time it is given (another job's copy),
    // an empty name for none; the copy then takes that name, so that a race for a name ends in the next free one.
    void setNextName(std::function<QByteArray()> next) { nextName = std::move(next); }

    // Before the read back: the file's bytes written to the device with its own write-back error
    // (flushAfterFileSystem; where the file system's one flush keeps each file's error, that flush may come after
    // the read back and the name, the batch's one flush) and its cached pages dropped. verifyAndPublish does it when
    // it has not been done, and reports its failure.
    bool flush(QString* errorText);
    // Asks the device for the flushed file ahead of its read back, so that small files queue up.
    void prefetch();
    // After flush: the copy's bytes and size flushed to the device on their own (fdatasync), for a batch of a few
    // copies instead of the flush of the whole file system; false with the reason, which the read back then tells.
    bool flushToDevice();
    // Starts writing the copy to its device, so that the flushes of a batch's copies, one after the other, wait for
    // writes that were asked for together.
    void startWriteBack();

    enum class Outcome {
        Published,     // read back equal and named
        NotVerified,   // the flush failed or the bytes read back differ; discarded
        NotNamed,      // verified, but the name could not be given (taken, and no next name); discarded
        SourceChanged, // the card file changed while it was copied and checked (sourceChanged); discarded
    };
    Outcome verifyAndPublish(QString* errorText);

    QString sourcePath() const; // as Qt's file functions take it
    QString copyPath() const;
    QString sourceText() const; // lossless, for reports and the log (cardPathText)
    const QByteArray& rawSourcePath() const { return source; }
    const QByteArray& rawCopyPath() const { return copy; }
    qint64 bytes() const { return written; }           // what was read from the card and written
    qint64 sourceSize() const { return cardSize; }     // the card file's size when it was opened
    qint64 sourceModified() const { return cardTime; } // nanoseconds since the epoch
    quint64 hash() const { return cardHash; }          // XXH64
    // XXH3 128-bit, computed in the same read (hasStrongHash false when the copies compute XXH64 alone).
    Xxh128Value strongHash() const { return cardStrongHash; }
    bool hasStrongHash() const { return strong; }
    qint64 copyModified() const { return copyTime; } // once published
    // The pixel size a JPEG's frame header states (jpegFrameSize of the first block read); empty for other files.
    QSize pictureSize() const { return frame; }
    QDateTime verifiedAt() const { return verified; }

    // Whether copies also compute the XXH3 128-bit hash (their card reader does), which their read back then checks;
    // on unless turned off (the benchmark's baseline of XXH64 alone). For readers started after the call.
    static void setStrongHashes(bool on);

private:
    void discard();
    bool failWrite(const QString& text); // discards the copy, false
    bool openOutput(mode_t mode);        // the unnamed or hidden file; false with failure set
    bool openPartial(const QByteArray& folder, CopyFolders::Folder* known); // the hidden file
    void finishWrite(const CardReader::FileStatus& status, quint64 xxh64, const CardReader::Block& end);
    // A large copy is read back from the device in parts while the card is read on, each part once its write-back
    // has ended, so that its check at the batch's end reads only the rest.
    void readBackWritten();
    bool readBackFrom(qint64 from, qint64 to, int* error); // hashes the bytes of [from, to) read from the copy

    QByteArray source, copy, partial; // partial: empty for an unnamed file
    QString flushError;
    bool flushed = false;
    bool publish(int* error); // false with errno's value in error
    BlockProgress blocks;
    std::function<QByteArray()> nextName;
    CardReader* reader = nullptr;
    CopyFolders* folders = nullptr;
    FileCopy* twin = nullptr;
    int flushKeepsErrors = -1; // decided per folder; -1: asked at the flush
    QString failure;
    bool writtenWhole = false;
    bool stopped = false;
    int out = -1;
    qint64 written = 0, cardSize = 0, cardTime = 0, copyTime = 0;
    quint64 cardHash = 0;
    Xxh128Value cardStrongHash;
    bool strong = false;
    QDateTime verified;
    QSize frame;
    qint64 readBackUpTo = 0; // the bytes read back so far into readBack64 and readBack128
    std::unique_ptr<Xxh64> readBack64;
    std::unique_ptr<Xxh128> readBack128;
};

// A copy's failure as the user reads it on the bar: the system's word for a write to the destination ("No space left
// on device"), the card's side named ("Could not read the card: Input/output error") and any other reason as it is.
QString failureReason(const QString& errorText);

// A whole copy at once: write, flush the destination, verify and publish, flush the folder. On failure errorText says
// why.
bool copyFileNoReplace(const QString& sourcePath, const QString& copyPath, QString* errorText);

// Writes everything still cached for the file system holding folder to its device; false (with the reason)
// when the device reported a write error. A missing folder has nothing to write.
bool flushFileSystem(const QString& folder, QString* errorText = nullptr);

// Removes from folder the hidden partial files that a copy job killed before its end left there, when they
// were last changed before `before` (another running job's are newer); logs and returns their paths.
QStringList removeUnfinishedCopies(const QString& folder, const QDateTime& before);

// A file's modification time in nanoseconds since the epoch, as the copies record it; -1 when it cannot be read.
qint64 modificationTime(const QString& path);
