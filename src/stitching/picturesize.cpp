#include "picturesize.h"

#include <QFile>

// Exiv2 0.27 hands out its images in std::auto_ptr.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>

QSize pictureSize(const QString& path, QString* reason)
{
    try {
        Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(std::string(QFile::encodeName(path).constData()));
        image->readMetadata();
        const QSize size(image->pixelWidth(), image->pixelHeight());
        if (size.width() > 0 && size.height() > 0)
            return size;
        *reason = QStringLiteral("the file states no picture size");
    } catch (const std::exception& e) {
        *reason = QString::fromLocal8Bit(e.what());
    }
    return QSize();
}

#pragma GCC diagnostic pop
