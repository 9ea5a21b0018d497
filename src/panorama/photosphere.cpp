#include "photosphere.h"

#include "exiv2support.h"

#include <QFile>

bool writePhotoSphereTags(const QString& path, const QSize& size, QString* reason)
{
    prepareExiv2();
    try {
        auto image = Exiv2::ImageFactory::open(std::string(QFile::encodeName(path).constData()));
        image->readMetadata();
        Exiv2::XmpData& xmp = image->xmpData();
        xmp["Xmp.GPano.ProjectionType"] = std::string("equirectangular");
        xmp["Xmp.GPano.UsePanoramaViewer"] = true;
        xmp["Xmp.GPano.FullPanoWidthPixels"] = int32_t(size.width());
        xmp["Xmp.GPano.FullPanoHeightPixels"] = int32_t(size.height());
        // The picture is the whole sphere: the cropped area is all of it.
        xmp["Xmp.GPano.CroppedAreaImageWidthPixels"] = int32_t(size.width());
        xmp["Xmp.GPano.CroppedAreaImageHeightPixels"] = int32_t(size.height());
        xmp["Xmp.GPano.CroppedAreaLeftPixels"] = int32_t(0);
        xmp["Xmp.GPano.CroppedAreaTopPixels"] = int32_t(0);
        xmp["Xmp.GPano.StitchingSoftware"] = std::string("Hugin");
        image->writeMetadata();
        return true;
    } catch (const std::exception& e) {
        *reason = QString::fromLocal8Bit(e.what());
        return false;
    }
}
