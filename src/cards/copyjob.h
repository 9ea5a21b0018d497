#pragma once

#include "cardbatch.h"
#include "cardinventory.h"
#include "cardprogress.h"
#include "copyjobstate.h"
#include "mediaimport.h"

#include <QDateTime>
#include <QDir>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>
#include <memory>
#include <optional>

// Imports one card file into each target's batch (importMediaFile), which verifies and names it later: the
// destination's first, then the backup folder's, or one of them alone.
using CardFileImport = std::function<void(const CardEntry& entry, const QVector<ImportTarget>& targets)>;

struct CardCopyHooks {
    CardProgress progress;
    CardFileImport importVideo; // CardEntryKind::Video: ".mov", ".mp4" in any case
    CardFileImport importPhoto; // CardEntryKind::Photo: ".jpg", ".jpeg", ".dng" in any case
    // Optional: true when the imports could write no stitching project because the chosen template was unusable.
    std::function<bool()> templateUnusable;
    VerifiedCopies verified; // optional: the verified copies of each batch
    // Optional, asked at the card's end: why the verified copies could not be recorded (empty when they were).
    std::function<QString()> recordError;
    // Optional: what the cards of the job share (Cancel, the bytes behind speeds and time left, the counts); a card
    // without one has its own.
    std::shared_ptr<CopyJobState> job;
    std::function<void(int percent)> jobProgress; // optional: the whole job's share done, when it changes
    CardFileResult fileResult;                    // optional: every file's result, none thinned
    // Optional: true when the card file already has a verified copy in the destination, whose XXH64 it gives; the
    // file is then neither read nor copied again, and counts as copied.
    std::function<bool(const CardEntry& entry, QString* xxh64)> alreadyCopied;
    // Optional: why the card was refused before anything was written, as its report tells it after "Error: ".
    std::function<void(const QString& reason)> refused;
    // Optional: a second destination (a backup folder) that every card file is written to from the same read, with
    // its own batches, names and checks; its verified copies go to backupVerified, and alreadyBackedUp tells a card
    // file that has a verified copy there already. A file is passed over only when both destinations hold it.
    QString backupDir;
    VerifiedCopies backupVerified;
    std::function<bool(const CardEntry& entry)> alreadyBackedUp;
    // Optional: the card's listing (listCardEntries of its folder) made at the job's start, which the card takes
    // instead of listing itself again.
    std::optional<QVector<CardEntry>> entries;
};

// The regular files below the card root that a copy job sees (listCardEntries: its media and its other files, not
// what it ignores), in the order it copies them.
QStringList listCardFiles(const QDir& sourceDirectory);

// Why a card of a copy job would be refused (empty when it would not): checked first and on
// every card, so that nothing at all is written for a job with a bad project name.
QString copyCardRefusal(const QString& sourceDir, const QString& targetDir, const QString& projectName);

// Ends a card before anything is written: logs the reason and reports "Error: <reason>" as (0, 0, 0).
// Returns false.
bool refuseCard(int cardIndex, const CardProgress& progress, const QString& reason);

// What a copy job copies: videos and photos by their extension in any case (mediaKindOfName).
bool isCardMediaFile(const QString& path);

// A media file that a copy job copies, and the folder its copy goes into.
struct PlannedCopy {
    QString sourcePath;
    QString copyFolder;
    MediaKind kind;
    qint64 size = 0;    // the card file's, as listed
    QString cardFolder; // the card it is on
    CardEntry entry;    // as the card lists it
};

// The media files of the cards of a job, in each card's listing order (from listings where it has the card's);
// cards that copyCardRefusal refuses (with any project name) are left out.
QVector<PlannedCopy> plannedCopies(const QStringList& sourceDirs, const QString& targetDir,
                                   const CardListings& listings = {});

// Before the cards of a job write: removes from every destination folder they will write into the hidden
// partial files that a killed job left there. True when it removed any.
bool removeUnfinishedCopies(const QStringList& sourceDirs, const QString& targetDir, const QDateTime& started,
                            const CardListings& listings = {});

// The job's log copied into the destination as "Marovex360.log", numbered like the other copies when the name is
// taken ("Marovex360-1.log", ...), so that every job leaves its own; never replacing a file. Returns the copy's path,
// or an empty one with the reason in error.
QString copyLogInto(const QString& logPath, const QString& targetDir, QString* error);

// One card of a copy job: checks its inputs, imports every video and photo in batches and ends with the
// summary, which counts the verified copies and the card's other files, each named in the log ("Not copied (not a
// video or photo)", "Skipped (not a regular file)"); what card preparation writes is passed over. The card is read
// ahead on a thread of its own (CardReader) and each full batch is checked on another while the card goes on. The
// reports run on the card's bytes (CardMeter); a file's result comes at the end of its batch. A cancelled job stops the
// card after the file in flight, which is abandoned, and ends with "Cancelled: copied ..."; a card that disappears ends
// with "Error: Card <n> was removed. Copied ...". A file that alreadyCopied says is copied is logged ("Already copied:
// <file>"), counted as copied and in the summary ("Copied x/y videos and a/b photos (N already copied)."). With a
// backup folder the summary names both ("Copied ... to both folders.") or what the backup lacks ("Copied ...; N not
// copied to the backup folder.", Partial). Returns true when the summary was reached, false when an input was refused.
bool copyCard(int cardIndex, const QString& sourceDir, const QString& targetDir, const QString& projectName,
              const CardCopyHooks& hooks);
