#pragma once

#include <QMap>
#include <QString>

// Checks of a copy job's inputs, made before anything is copied.

// "Card 1 and Card 2 are the same folder." (or all three) when two of the card folders (by card
// number), after links, are one folder; empty otherwise. Empty and missing folders are not compared.
QString sameCardFolders(const QMap<int, QString>& cards);

// "Please choose a backup folder apart from the destination" when the backup folder is the destination, or one of
// the two lies inside the other (after links; folders still to be made count by the nearest one there); empty when
// there is no backup folder or the two are apart.
QString backupFolderRefusal(const QString& targetDir, const QString& backupDir);

// Creates the destination folder with its parents where missing and checks that files
// can be made in it. On failure, reason names the folder and the system's reason.
bool makeDestinationFolder(const QString& path, QString* reason);

// Why a backup folder cannot take a copy job's second set (empty when it can, or when none is given): what
// backupFolderRefusal says, or the reason it cannot be made or written where it would be (its nearest existing
// folder).
QString backupFolderProblem(const QString& targetDir, const QString& backupDir);
