#pragma once

#include "cardinventory.h"

#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

// A card file that the job will not copy into destination (its destination folder or its backup folder): it has a
// verified copy there already.
using AlreadyCopiedFile =
    std::function<bool(const QString& cardFolder, const CardEntry& entry, const QString& destination)>;

// Room a copy job takes beyond its copies: for each video and each photo copy (its projects and preview
// picture), and once for the job (the log copy and the job's own files).
struct SpaceAllowance {
    qint64 perVideo = 0;
    qint64 perPhoto = 0;
    qint64 perJob = 0;
};

// What a copy job needs on one destination file system, against what that has available.
struct DestinationSpace {
    QString volume; // the file system's mount point
    qint64 needed = 0;
    qint64 available = 0;
    bool backupOnly = false; // only the backup folder's files go there
};

// The room a job takes beyond its copies: the stitching projects and preview picture a template gives each
// copy (templatePath empty: none; its picture, else fallbackPicture), the Hugin project of each photo take,
// and the log file that is copied at the end.
SpaceAllowance copyJobAllowance(const QString& templatePath, const std::function<QString()>& fallbackPicture,
                                const QString& logPath);

// For each file system the cards' media copies would go to (cards refused by copyCardRefusal left out), in the
// destination folder and in the backup folder (empty: none) alike: their sizes and allowances, each rounded up to the
// file system's blocks, and the space available there. Both folders on one file system need room for both sets. A
// folder that does not exist yet counts on the file system of its nearest existing parent. The files that
// alreadyCopied names for a folder take no room there. The cards are taken from listings where it has them.
QVector<DestinationSpace> copyJobSpace(const QStringList& sourceDirs, const QString& targetDir,
                                       const QString& backupDir, const SpaceAllowance& allowance,
                                       const AlreadyCopiedFile& alreadyCopied = {}, const CardListings& listings = {});

// "Not enough space on the destination: %1 needed, %2 free." for the first file system that is short ("on the
// backup folder" when only the backup's files go there); empty when the job fits.
QString copyJobSpaceRefusal(const QStringList& sourceDirs, const QString& targetDir, const QString& backupDir,
                            const SpaceAllowance& allowance, const AlreadyCopiedFile& alreadyCopied = {},
                            const CardListings& listings = {});
