#pragma once

// The takes of a folder the copy job filled, found by the names it gives the copies, and the time each take's
// cameras gave it.

#include <QString>
#include <QVector>

enum class TakeKind { Photo, Video };

struct TakeCopy {
    int camera = 0; // 1 to 3
    QString path;
};

struct Take {
    TakeKind kind = TakeKind::Photo;
    // The copies' folder and name without camera and extension ("<folder>/G0010042_reef"): the stitching
    // projects are named from it, and so are the sensor files.
    QString basePath;
    QVector<TakeCopy> copies; // by camera; a photo's JPG before its DNG
    QString name() const;
};

// Every take below folder: "<stem>_<project>_cam<N>.<ext>" or "<stem>_cam<N>.<ext>" with ext MOV, JPG or DNG, the
// copies of one stem, folder and kind together. In path order.
QVector<Take> findTakes(const QString& folder);

// A take's time on its cameras' clocks: seconds since 1970 of the clock's reading taken as UTC, since the cameras'
// clocks carry no zone.
struct CameraTime {
    bool valid = false;
    qint64 seconds = 0;
    QString source; // "EXIF DateTimeOriginal of camera 1", "movie header of camera 2", ...
};

// For a photo the EXIF DateTimeOriginal of camera 1's copy, else of camera 2's or 3's; for a video the creation time
// in the movie header of camera 1, 2 or 3, else the modification time of the first copy.
CameraTime takeCameraTime(const Take& take);

// DateTimeOriginal of a picture as seconds (see CameraTime); false when it has none or cannot be read.
bool exifOriginalTime(const QString& path, qint64* seconds);
// The creation time in the 'mvhd' box of an ISO base media file (MOV, MP4) as seconds since 1970; false when the
// file has no such box or it holds no time.
bool movieCreationTime(const QString& path, qint64* seconds);
