#pragma once

#include <QSize>
#include <QString>

// Marks an equirectangular picture of the full sphere as a 360-degree photo (the GPano tags of its XMP), so photo
// viewers and sharing sites show it as one. False with reason when the file cannot be tagged.
bool writePhotoSphereTags(const QString& path, const QSize& size, QString* reason);
