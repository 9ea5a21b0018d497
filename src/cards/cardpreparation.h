#pragma once

#include "cardprogress.h"

#include <QString>

// Folders that are never erased or prepared as a card: the file system root, the top-level system folders
// (/usr, /etc, /var, /tmp, /media, ...), the user's home folder and every folder above it, and the application
// folder.
bool isProtectedFolder(const QString& path);

// Removes everything in the folder, then the folder itself (a volume root stays, empty). Entries on another file
// system than the folder's, volumes mounted below it, are neither entered nor removed. False when anything below
// the folder stayed.
bool eraseCardFolder(int cardNumber, const QString& path);

// Makes card number cardNumber (1 to 3) at path ready for recording: optionally wiped,
// optionally given the camera configuration, always given its marker and AutoRun files.
// Reports with the range 0 to 2 and ends with the card's status text. False when the folder was refused or a step
// failed.
bool prepareCard(int cardNumber, const QString& path, bool eraseCard, bool createSyncConfig,
                 const CardProgress& progress);
