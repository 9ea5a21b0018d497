#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>

enum class NewFileResult {
    Written,       // the file did not exist and now holds the whole content
    AlreadyExists, // another writer got there first; nothing was changed
    Failed,        // the folder is missing or not writable, or the write failed
};

enum class PublishResult {
    Published, // the file now has the name; the temporary name is gone
    NameTaken, // a file of that name exists and was left as it is
    Failed,    // errno says why
};

// Makes the names given in folder durable: the folder's own flush (fsync), or where the file system has none for
// folders, the flush of its whole file system (syncfs). False with the system's reason when the device reported a
// write error; a missing folder fails too, since the names in it cannot have been kept.
bool flushFolder(const QByteArray& folder, QString* reason = nullptr);
bool flushFolder(const QString& folder, QString* reason = nullptr);

// Whether one flush of the whole file system holding descriptor (syncfs) writes every file's data to the device and
// keeps each file's own write-back error for its descriptors (ext4, XFS, Btrfs, F2FS, tmpfs). Elsewhere (FUSE,
// network and FAT file systems) a file needs its own flush.
bool fileSystemFlushKeepsFileErrors(int descriptor);
// Whether the file system holding descriptor never lets a name or size written after a file's data reach the device
// before that data (a journal or log flushed after the data, or copy on write): ext4 with its journal, XFS, Btrfs,
// tmpfs. There one flush after a copy's name, once its data was written back, makes both durable; ext2 and ext4
// without a journal may write the name first.
bool fileSystemWritesDataFirst(int descriptor);
// A written file's own flush, beside its file system's flush (syncfs, before or after it): where that flush keeps
// the file's write-back error (fileSystemFlushKeepsFileErrors) the file's pages are written back and waited for,
// which tells that error, and the device is left to that flush; elsewhere the file is flushed (fdatasync). False
// with errno when its bytes may not be on the device.
bool flushAfterFileSystem(int descriptor);
// The same where the caller knows fileSystemFlushKeepsFileErrors of the descriptor's file system already.
bool flushAfterFileSystem(int descriptor, bool flushKeepsErrors);

// Gives the complete file at temporaryPath (in the same folder) the name path without ever replacing a file: a
// hard link or an exclusive rename where the file system has one; where it has neither (exFAT through FUSE),
// under a lock that every publisher in this process takes, the name is claimed by an exclusive create and the
// file renamed over the claim (for that instant the name shows an empty file).
PublishResult publishNoReplace(const QString& temporaryPath, const QString& path);
PublishResult publishNoReplace(const QByteArray& temporaryPath, const QByteArray& path); // the file system's bytes

// Creates path with content in one step: the content is written to a hidden temporary file in the same folder
// and only then published under path, never replacing a file that exists. Readers therefore see either no file
// or the complete one, even when several threads or processes create the same path at once. Written only once the
// folder holding the new name has been flushed too (flushFolder); a failed flush is Failed, the file keeps its name.
// On failure reason, when given, has the system's word for it ("No space left on device").
NewFileResult writeNewFile(const QString& path, const QByteArray& content, QString* reason = nullptr);

struct NewFile {
    QString path;
    QByteArray content;
    NewFileResult result = NewFileResult::Failed;
    QString reason;      // when Failed
    qint64 modified = 0; // when Written: the file's modification time, nanoseconds since the epoch
};

// writeNewFile for many files at once, with the same guarantees: all contents are written first (into unnamed files
// where the file system has them) and flushed to the device together, on several threads, before any gets its name;
// then each folder is flushed once. Many small files take a fraction of the time that flushing them one by one does.
// A failed flush of the file system fails only the files whose own write-back failed, when any did.
void writeNewFiles(QVector<NewFile>& files);

// Gives path the content in one step, replacing what it held: the content is written to a hidden temporary file in
// the same folder, flushed and renamed over path, so readers see the old file or the new one, never a part; true only
// once the folder has been flushed after the rename.
bool replaceFile(const QString& path, const QByteArray& content);
