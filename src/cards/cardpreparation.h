#pragma once

#include "cardprogress.h"

#include <QString>

// Folders that are never erased or prepared as a card: the file system root, the user's home
// folder and every folder above it, and the application folder.
bool isProtectedFolder(const QString& path);

// Makes card number cardNumber (1 to 3) at path ready for recording: optionally wiped,
// optionally given the camera configuration, always given its marker and AutoRun files.
// Reports with the range 0 to 2 and ends with the card's status text.
void prepareCard(int cardNumber, const QString& path, bool eraseCard, bool createSyncConfig,
                 const CardProgress& progress);
