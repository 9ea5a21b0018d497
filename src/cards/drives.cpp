#include "drives.h"

#include <QJsonObject>

QVariantList driveEntries(const QList<QStorageInfo>& volumes)
{
    QVariantList entries;
    const QStorageInfo root = QStorageInfo::root();
    for (const QStorageInfo& volume : volumes) {
        if (!volume.isValid() || !volume.isReady() || volume == root || volume.isReadOnly())
            continue;
        QJsonObject entry;
        entry.insert(QStringLiteral("key"), volume.rootPath().remove(QStringLiteral("file://")));
        entry.insert(QStringLiteral("value"), volume.displayName());
        entries.append(QVariant(entry));
    }
    return entries;
}

QVariantList listDrives()
{
    return driveEntries(QStorageInfo::mountedVolumes());
}
