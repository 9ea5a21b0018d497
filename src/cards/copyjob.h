#pragma once

#include "cardprogress.h"

#include <QDir>
#include <QString>
#include <QStringList>

#include <functional>

// Imports one card file; returns 1 when it was copied and verified, else 0.
using CardFileImport = std::function<int(const QString& sourcePath, int fileIndex, int totalFiles,
                                         const QDir& sourceDirectory, const QDir& targetDirectory)>;

struct CardCopyHooks {
    CardProgress progress;
    CardFileImport importVideo; // ".MOV"
    CardFileImport importPhoto; // ".DNG", ".JPG"
    // Optional: true when the imports could write no stitching project because the chosen template was unusable.
    std::function<bool()> templateUnusable;
};

// Every file below the card root in the file system's order; hidden files and folders are
// not seen and folder links are not followed.
QStringList listCardFiles(const QDir& sourceDirectory);

// Why a card of a copy job would be refused (empty when it would not): checked first and on
// every card, so that nothing at all is written for a job with a bad project name.
QString copyCardRefusal(const QString& sourceDir, const QString& targetDir, const QString& projectName);

// One card of a copy job: checks its inputs, imports every video and photo and ends with the
// summary. Returns true when the summary was reached, false when an input was refused.
bool copyCard(int cardIndex, const QString& sourceDir, const QString& targetDir, const QString& projectName,
              const CardCopyHooks& hooks);
