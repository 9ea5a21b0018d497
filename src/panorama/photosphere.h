#pragma once

#include <QSize>
#include <QString>

// Marks an equirectangular picture of the full sphere as a 360-degree photo (the GPano tags of its XMP), so photo
// viewers and sharing sites show it as one. False with reason when the file cannot be tagged.
bool writePhotoSphereTags(const QString& path, const QSize& size, QString* reason);

// Where the rig faced and what it measured when a panorama's take was shot, in degrees, metres and degrees Celsius;
// NaN for a value not known.
struct PanoramaPose {
    double heading = 0;
    double pitch = 0;
    double roll = 0;
    double depth = 0;
    double temperature = 0;
};

enum class PoseTagResult { Tagged, AlreadyTagged, Failed };

// Adds the pose to the panorama at path: GPano PoseHeadingDegrees, PosePitchDegrees and PoseRollDegrees, so viewers
// open it facing north, and the water depth, temperature and heading (magnetic) as EXIF values. A panorama that has
// its pose keeps it unless force. A tagged copy beside the panorama takes its name, so no reader ever sees it half
// written. Failed with reason when it cannot be tagged.
PoseTagResult addPanoramaPose(const QString& path, const PanoramaPose& pose, bool force, QString* reason);
