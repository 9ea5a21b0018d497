#pragma once

#include <QList>
#include <QStorageInfo>
#include <QVariantList>

// Drive entries ("key": root path, "value": display name) for the volumes that
// could be a camera card: valid, ready, writable and not the start-up volume.
QVariantList driveEntries(const QList<QStorageInfo>& volumes);
QVariantList listDrives();
