#pragma once

#include <QList>
#include <QStorageInfo>
#include <QVariantList>
#include <QVector>

// Drive entries ("key": root path, "value": display name) for the volumes that
// could be a camera card: valid, ready, writable, not the start-up volume and not
// holding another of the volumes below it.
QVariantList driveEntries(const QList<QStorageInfo>& volumes);
QVariantList listDrives();

// The card (1 to 3) the name rule selects a drive entry for, 0 for none: "360" in its path or
// label, and the path or label ending in the card's digit.
int cardByName(const QString& path, const QString& label);
// For each drive entry the card it is selected for, 0 for none. Of several entries for one
// card the last is selected, as in the window's lists.
QVector<int> selectCards(const QVariantList& entries);
