/*
 * Walks a folder tree for Hugin projects and derives each take's name and panorama path from the
 * project's file name: "IMG_0042_reef_hugin.pto" gives "IMG_0042_reef" and, in the same folder,
 * "IMG_0042_reef_pano.jpg".
 */
#include "phototakes.h"

#include <QDirIterator>
#include <QFileInfo>

#include <algorithm>

QVector<PhotoTake> findUnstitchedTakes(const QString& folder)
{
    const QString projectEnd = QStringLiteral("_hugin.pto");
    QVector<PhotoTake> takes;
    QDirIterator it(folder, {QLatin1Char('*') + projectEnd}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString projectPath = it.next();
        const QString fileName = it.fileName();
        PhotoTake take;
        take.name = fileName.left(fileName.size() - projectEnd.size());
        take.projectPath = projectPath;
        take.panoramaPath = it.fileInfo().absoluteDir().filePath(take.name + QStringLiteral("_pano.jpg"));
        if (!QFileInfo::exists(take.panoramaPath))
            takes << take;
    }
    // QDirIterator promises no order, so the takes are sorted once all are found.
    std::sort(takes.begin(), takes.end(),
              [](const PhotoTake& a, const PhotoTake& b) { return a.projectPath < b.projectPath; });
    return takes;
}
