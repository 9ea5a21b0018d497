#pragma once

// Panoramas as Stitch Photos leaves them, and the tags a picture holds.

#include "exiv2support.h"
#include "photosphere.h"

#include <QFile>
#include <QImage>
#include <QMap>
#include <QString>

namespace panoramafixture {

// Every EXIF and XMP value of the picture as text.
inline QMap<QString, QString> pictureTags(const QString& path)
{
    prepareExiv2();
    QMap<QString, QString> values;
    auto image = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
    image->readMetadata();
    for (const Exiv2::Exifdatum& datum : image->exifData())
        values.insert(QString::fromStdString(datum.key()), QString::fromStdString(datum.toString()));
    for (const Exiv2::Xmpdatum& datum : image->xmpData())
        values.insert(QString::fromStdString(datum.key()), QString::fromStdString(datum.toString()));
    return values;
}

// A small 2:1 picture tagged as a photo sphere.
inline bool writePanorama(const QString& path)
{
    QImage image(64, 32, QImage::Format_RGB32);
    image.fill(Qt::darkBlue);
    QString reason;
    return image.save(path, "JPG") && writePhotoSphereTags(path, image.size(), &reason);
}

} // namespace panoramafixture
