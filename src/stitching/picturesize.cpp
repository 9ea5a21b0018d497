/*
 * Reads a picture's metadata through Exiv2 and returns its pixel size, turning a thrown exception
 * or a size that is not positive into an empty QSize with a reason.
 */
#include "picturesize.h"

#include "exiv2support.h"

#include <QFile>

QSize pictureSize(const QString& path, QString* reason)
{
    prepareExiv2();
    try {
        auto image = Exiv2::ImageFactory::open(std::string(QFile::encodeName(path).constData()));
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
