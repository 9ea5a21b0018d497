#pragma once

// One video take stitched into a 360-degree MP4, and the Stitch Videos job over the takes below a folder.

#include "stitchjob.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QVector>

#include <functional>

// A video take as the copy job leaves it: the three cameras' copies "<base>_cam<N>.MOV" and the place of its
// stitched video "<base>_360.mp4" beside them.
struct VideoTake {
    QString name;       // e.g. "CLIP0007_reef"
    QStringList copies; // camera 1 first
    QString outputPath;
    // The take's own Hugin project "<take>_360.pto" beside the copies: written from the stitch settings when it is
    // missing, and the geometry the stitch starts from when it is there. Empty: the settings alone, kept nowhere.
    QString projectPath;
};

// Every video take in folder and below it with the copies of all three cameras and no stitched video yet, in path
// order.
QVector<VideoTake> findUnstitchedVideoTakes(const QString& folder);

struct VideoStitchOptions {
    int width = 3840; // of the equirectangular frames; 2:1
    QString preset = QStringLiteral("fast");
    QVariantMap settings; // the stitch settings, for the rig's geometry
    // The controller's video starts (seconds since 1970 UTC), which place a take's cameras together; stitchVideoTakes
    // adds those of the download CSV files below its folder.
    QVector<qint64> videoEvents;
};

// The options from the INI file's keys: "VideoStitchWidth" (2880, 3840 or 5760) and "VideoStitchPreset" (one of
// libx264's presets); a value that is none of those is logged and the default used.
VideoStitchOptions videoStitchOptions(const QVariantMap& settings);

struct FrameProgress {
    qint64 frame = 0;  // written so far
    qint64 frames = 0; // of the take
    double fps = 0;
    double secondsLeft = 0;
};
using FrameReport = std::function<void(const FrameProgress&)>;

// Stitches the take: the cameras placed in time by their clocks and sound, the rig's geometry from the stitch
// settings corrected by control points on frames from the middle of the take, maps and seams made once, then
// every frame remapped, blended and encoded, camera 1's sound copied. The video is published under the take's
// output name without replacing anything and nothing else is left behind. False with reason when it could not be
// made; reason is empty when stop ended it.
bool stitchVideoTake(const VideoTake& take, const VideoStitchOptions& options, const FrameReport& report,
                     const StopRequested& stop, QString* reason);

struct VideoStitchSummary {
    int takes = 0;
    int stitched = 0;
    bool stopped = false;
};

// The Stitch Videos job: every unstitched video take below folder one after the other, reported as Stitch Photos
// does, (0, frames, frame) with "Stitching <take>: frame 812 of 5400, 24.1 fps, 3 min left" while a take is
// encoded, ending with "Stitched x/y video takes."; each failure is logged and reported with its name.
VideoStitchSummary stitchVideoTakes(const QString& folder, const VideoStitchOptions& options,
                                    const StitchProgress& progress, const StopRequested& stop);

// "812 of 5400, 24.1 fps, 3 min left" as the bar shows it.
QString frameProgressText(const QString& take, const FrameProgress& progress);
