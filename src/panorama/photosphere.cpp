/*
 * Writes XMP and EXIF tags into panorama files through Exiv2. One entry point edits the file in
 * place and declares it a full sphere; the stitch calls it on a picture still in its temporary
 * folder. The other adds a pose to a panorama that may already be in use, so it tags a hidden
 * copy, flushes that to the device and renames it over the original. A standard exception thrown
 * while tagging becomes a failure result with its text in reason.
 */
#include "photosphere.h"

#include "exiv2support.h"
#include "newfile.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <unistd.h>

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
        // The assignments above change only the metadata in memory; the file is touched here.
        image->writeMetadata();
        return true;
    } catch (const std::exception& e) {
        *reason = QString::fromLocal8Bit(e.what());
        return false;
    }
}

namespace {

template <typename Rational> Rational rational(double value, int decimals)
{
    // Two decimals give a denominator of 100, so 18.26 is stored as 1826/100.
    const int32_t denominator = int32_t(std::lround(std::pow(10.0, decimals)));
    // The numerator takes the rational's own integer type: unsigned for URational, which fits the
    // heading because it is never negative, and signed for depth and temperature.
    return Rational(decltype(Rational().first)(std::llround(value * denominator)), denominator);
}

// Both limits count as known. NaN and the infinities do not, so a value that was not measured
// leaves its tag untouched.
bool known(double value, double low, double high)
{
    return std::isfinite(value) && value >= low && value <= high;
}

} // namespace

PoseTagResult addPanoramaPose(const QString& path, const PanoramaPose& pose, bool force, QString* reason)
{
    prepareExiv2();
    try {
        auto current = Exiv2::ImageFactory::open(std::string(QFile::encodeName(path).constData()));
        current->readMetadata();
        const Exiv2::XmpData& xmp = current->xmpData();
        // The heading alone decides whether a panorama has its pose; pitch, roll, depth and
        // temperature are not looked at.
        if (!force && xmp.findKey(Exiv2::XmpKey("Xmp.GPano.PoseHeadingDegrees")) != xmp.end())
            return PoseTagResult::AlreadyTagged;
    } catch (const std::exception& e) {
        *reason = QString::fromLocal8Bit(e.what());
        return PoseTagResult::Failed;
    }

    const QFileInfo info(path);
    // The copy must lie in the panorama's own folder, because a rename replaces a file in one step
    // only within one file system. Until auto-removal is switched off, each early return deletes
    // it.
    QTemporaryFile copy(info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".XXXXXX"));
    QFile original(path);
    // Comparing the bytes written with the original's size catches a short read as well as a short
    // write.
    if (!copy.open() || !original.open(QIODevice::ReadOnly) || copy.write(original.readAll()) != original.size() ||
        !copy.flush()) {
        *reason = copy.error() != QFileDevice::NoError ? copy.errorString() : original.errorString();
        return PoseTagResult::Failed;
    }
    // A temporary file is created for its owner alone; without this the panorama would lose its
    // permissions at the rename.
    copy.setPermissions(original.permissions());
    original.close();
    copy.close();
    try {
        auto image = Exiv2::ImageFactory::open(std::string(QFile::encodeName(copy.fileName()).constData()));
        image->readMetadata();
        Exiv2::XmpData& xmp = image->xmpData();
        Exiv2::ExifData& exif = image->exifData();
        if (known(pose.heading, 0, 360)) {
            // Anything from 359.995 up would round to 360.00 at two decimals, so it becomes 0 and
            // the stored heading stays below 360.
            const double heading = pose.heading >= 359.995 ? 0.0 : pose.heading;
            xmp["Xmp.GPano.PoseHeadingDegrees"] = std::round(heading * 100) / 100;
            if (exif.findKey(Exiv2::ExifKey("Exif.GPSInfo.GPSVersionID")) == exif.end())
                exif["Exif.GPSInfo.GPSVersionID"] = std::string("2 3 0 0"); // a GPS block names its version
            exif["Exif.GPSInfo.GPSImgDirectionRef"] = std::string("M");
            exif["Exif.GPSInfo.GPSImgDirection"] = rational<Exiv2::URational>(heading, 2);
        }
        if (known(pose.pitch, -90, 90))
            xmp["Xmp.GPano.PosePitchDegrees"] = std::round(pose.pitch * 100) / 100;
        if (known(pose.roll, -180, 180))
            xmp["Xmp.GPano.PoseRollDegrees"] = std::round(pose.roll * 100) / 100;
        // Depth and temperature have no range to keep, they need only be finite.
        if (std::isfinite(pose.depth))
            exif["Exif.Photo.WaterDepth"] = rational<Exiv2::Rational>(pose.depth, 2);
        if (std::isfinite(pose.temperature))
            exif["Exif.Photo.Temperature"] = rational<Exiv2::Rational>(pose.temperature, 2);
        image->writeMetadata();
    } catch (const std::exception& e) {
        *reason = QString::fromLocal8Bit(e.what());
        return PoseTagResult::Failed;
    }
    // On the device before it takes the panorama's name in one step.
    QFile tagged(copy.fileName());
    // Exiv2 wrote through its own handle, so the file is opened again by name to flush what it
    // left there.
    if (!tagged.open(QIODevice::ReadOnly) || ::fsync(tagged.handle()) != 0) {
        *reason = QString::fromLocal8Bit(std::strerror(errno));
        return PoseTagResult::Failed;
    }
    tagged.close();
    if (std::rename(QFile::encodeName(copy.fileName()).constData(), QFile::encodeName(path).constData()) != 0) {
        *reason = QString::fromLocal8Bit(std::strerror(errno));
        return PoseTagResult::Failed;
    }
    // The temporary name is gone after the rename, so the destructor has nothing left to remove.
    copy.setAutoRemove(false);
    // The tagged panorama's name on the device too.
    if (!flushFolder(QFileInfo(path).absolutePath(), reason))
        return PoseTagResult::Failed;
    return PoseTagResult::Tagged;
}
