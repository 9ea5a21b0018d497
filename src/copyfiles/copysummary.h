#pragma once

#include "outcome.h"

#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVector>

// What one card of a copy job brought into the destination, decided as the card ends: the window's summary shows it
// as it is, without reading the card's report.
struct CardCopySummary {
    int card = 0; // 1 to 3
    QString sourceDir;
    bool ran = false;                       // false: refused before anything was written (the reason in warnings)
    int videos = 0, photos = 0;             // the card's media files
    int copiedVideos = 0, copiedPhotos = 0; // with a verified copy at the card's end, earlier jobs' included
    int alreadyCopied = 0;                  // of those, verified copies an earlier job made, not copied again
    qint64 copiedBytes = 0;                 // of the copies this job made and verified
    int otherFiles = 0;                     // neither a video nor a photo: never copied
    int notBackedUp = 0;                    // with a backup folder: copied files without a verified copy there
    QStringList failedFiles;                // media files whose copy failed, as the card names them
    QStringList warnings;                   // what else the card's end tells: a refusal, an unusable template, ...
    Outcome outcome = Outcome::Done;        // the card's last report's

    int copiedFiles() const { return copiedVideos + copiedPhotos; }
    // Media files without a verified copy and the other files: what the destination lacks of the card.
    int notCopied() const { return videos + photos - copiedFiles() + otherFiles; }
};

// A copy job's end: its cards in card order and where their copies went.
struct CopyJobSummary {
    QString targetDir;
    bool cancelled = false;
    QVector<CardCopySummary> cards;
    QString backupDir = {}; // empty when the job had none
};

Q_DECLARE_METATYPE(CopyJobSummary)
