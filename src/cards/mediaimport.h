#pragma once

#include "cardbatch.h"
#include "cardinventory.h"
#include "cardprogress.h"

#include <QDir>
#include <QString>
#include <QVector>

#include <functional>

// Where one card file lands. copyPath carries project name and camera number; basePath is
// the same place without them (numbered alike), which the stitching projects are named from. The raw paths are the
// file system's own bytes (the card's name as it is), the texts what Qt's file functions take.
struct ImportNames {
    QString copyPath;
    QString basePath;
    QByteArray rawCopyPath;
    QByteArray rawBasePath;
};

struct ImportResult {
    // The names the copy is written for; a name that is taken by the time the copy is named (an existing entry)
    // moves on to the next number then, which the verified copy's path tells.
    ImportNames names;
    bool written = false;   // the copy waits in the batch for its flush, check and name
    bool abandoned = false; // the job was cancelled while the copy was written
};

// The card's folder structure repeated below the destination, the card's own name with "_<project>_cam<N>" before
// its extension (kept as the card has it); a taken name (an existing entry, or one that taken() reports, such as a
// copy still waiting in its batch) moves on to "-1", "-2", ... so that nothing is ever overwritten or skipped.
ImportNames chooseImportNames(const QByteArray& relativePath, int cardIndex, const QDir& targetDirectory,
                              const QString& projectName, const std::function<bool(const QByteArray&)>& taken = {});
// The names a card file's copy gets when nothing is in their way (no "-1"), whether taken or not.
ImportNames firstImportNames(const QByteArray& relativePath, int cardIndex, const QDir& targetDirectory,
                             const QString& projectName);

// Makes the folders (once per folder and batch), names the copy and writes it into the batch, which checks and names
// it at its end.
// A failed write is told at once through the batch; a write that the batch's block progress stopped is not.
ImportResult importMediaFile(const CardEntry& entry, int cardIndex, const QDir& targetDirectory,
                             const QString& projectName, CardBatch& batch);

// A destination a card file is copied into, and the batch (of that destination) its copy waits in.
struct ImportTarget {
    QDir directory;
    CardBatch* batch = nullptr;
};
// The same into each target from one read of the card file (the first target's batch gives the card's reader and
// the block progress): each copy is named in its own destination, numbered there, and checked by its own batch. A
// result per target, in their order.
QVector<ImportResult> importMediaFile(const CardEntry& entry, int cardIndex, const QVector<ImportTarget>& targets,
                                      const QString& projectName);
// The entry of a card file given by its path below sourceDirectory, as listCardEntries would give it.
CardEntry cardEntryOf(CardEntryKind kind, const QString& sourcePath, const QDir& sourceDirectory);
// The same for a card file given by its path below sourceDirectory.
ImportResult importMediaFile(MediaKind kind, const QString& sourcePath, int cardIndex, const QDir& sourceDirectory,
                             const QDir& targetDirectory, const QString& projectName, CardBatch& batch);

// The template's picture: ".kava" -> ".jpg" when that exists, else fallbackPicture().
QString previewPicture(const QString& templatePath, const std::function<QString()>& fallbackPicture);

// The template's picture (previewPicture) beside a video copy as
// "<copy>.jpg" ("<name>.MOV.jpg", "<name>.MP4.jpg"). An existing picture is left alone; failures are of no
// consequence. True when this call wrote it.
bool copyPreviewPicture(const QString& templatePath, const QString& videoCopyPath,
                        const std::function<QString()>& fallbackPicture);
