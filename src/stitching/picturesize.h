#pragma once

#include <QSize>
#include <QString>

// The pixel size of a JPG or DNG picture as its file states it (for a DNG, its main image rather than a preview);
// an empty size with reason set when the file cannot be read as a picture.
QSize pictureSize(const QString& path, QString* reason);
