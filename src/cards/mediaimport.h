#pragma once

#include "cardprogress.h"

#include <QDir>
#include <QString>

#include <functional>

enum class MediaKind { Video, Photo };

// Where one card file lands. copyPath carries project name and camera number; basePath is
// the same place without them (numbered alike), which the stitching projects are named from.
struct ImportNames {
    QString copyPath;
    QString basePath;
};

struct ImportResult {
    ImportNames names;
    bool verified = false; // copied, and the copy has the size of the card file
};

// The card's folder structure repeated below the destination; a taken name moves on to
// "-1", "-2", ... so that nothing is ever overwritten or skipped.
ImportNames chooseImportNames(MediaKind kind, const QString& sourcePath, int cardIndex, const QDir& sourceDirectory,
                              const QDir& targetDirectory, const QString& projectName);

// Makes the folders, copies the file under its new name, checks the size and reports the
// outcome with (0, totalFiles, fileIndex).
ImportResult importMediaFile(MediaKind kind, const QString& sourcePath, int cardIndex, int fileIndex, int totalFiles,
                             const QDir& sourceDirectory, const QDir& targetDirectory, const QString& projectName,
                             const CardProgress& progress);

// The template's picture (".kava" -> ".jpg", else fallbackPicture()) beside a video copy as
// "<copy>.MOV.jpg". An existing picture is left alone; failures are of no consequence.
void copyPreviewPicture(const QString& templatePath, const QString& videoCopyPath,
                        const std::function<QString()>& fallbackPicture);
