#pragma once

#include <QMap>
#include <QString>

// Checks of a copy job's inputs, made before anything is copied.

// "Card 1 and Card 2 are the same folder." (or all three) when two of the card folders (by card
// number), after links, are one folder; empty otherwise. Empty and missing folders are not compared.
QString sameCardFolders(const QMap<int, QString>& cards);

// Creates the destination folder with its parents where missing and checks that files
// can be made in it. On failure, reason names the folder and the system's reason.
bool makeDestinationFolder(const QString& path, QString* reason);
