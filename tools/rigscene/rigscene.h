#pragma once

// The rig's three cameras, simulated: an equirectangular scene with detail everywhere and the fisheye pictures the
// cameras take of it, for the stitching tests, the benchmark and the README's picture.

#include <QImage>
#include <QSize>
#include <QString>
#include <QVariantMap>
#include <QVector>

namespace rigscene {

// One camera as the stitch settings describe it: yaw counter-clockwise seen from above, roll counter-clockwise
// seen from behind the camera, the lens centre's shift in the picture's pixels (right, down). Pitch is level.
struct Camera {
    double yaw = 0;
    double roll = -90;
    int offsetX = 0;
    int offsetY = 0;
};

struct Rig {
    QSize picture{400, 300};
    double fieldOfView = 190; // degrees across the picture's width, an equidistant full-frame fisheye
    QVector<Camera> cameras{{0, -90, 0, 0}, {120, -90, 0, 0}, {-120, -90, 0, 0}};
};

// A seeded scene: soft colour noise under discs and bars of every size. Its width is a multiple of 360 so that the
// cameras' yaws in whole degrees are exact.
QImage makeScene(const QSize& size, quint32 seed);

// The pictures the rig's cameras take of scene, camera 1 first. The projection is nona's; each camera's yaw is a
// turn of the scene and its roll and lens shift a turn and a cut of the picture, exact to the pixel, so that
// nothing of Hugin's own angle counting goes into the pictures. Yaws must be whole degrees, rolls quarter turns.
// Empty with reason when nona fails.
QVector<QImage> takePictures(const QImage& scene, const Rig& rig, QString* reason);

// How far the stitch settings of one camera are off the truth, in degrees.
struct Error {
    double yaw = 0;
    double pitch = 0;
    double roll = 0;
};

// The stitch settings that describe rig, camera N off by errors[N - 1] where given.
QVariantMap stitchSettings(const Rig& rig, const QVector<Error>& errors = {});

// Peak signal-to-noise ratio in dB of picture against reference scaled to its size, over the colour channels.
double psnr(const QImage& picture, const QImage& reference);

} // namespace rigscene

namespace rigscene {

// A short video take of a turning scene: the three cameras started at different frames and record the same number
// of frames each, every camera's sound the same track of clicks at irregular times as it reached the rig.
struct VideoTake {
    int frames = 60; // each camera records this many
    int fps = 30;
    int turnPerFrame = 2;              // the scene turns this many of its columns each frame
    QVector<int> startFrames{0, 3, 5}; // the scene's frame at which each camera started
    QSize picture{640, 480};
    int sampleRate = 48000;
    quint32 seed = 7;
    bool clicks = true;                 // false: each camera hears only a noise of its own
    QVector<int> clockSeconds{0, 0, 0}; // each camera's clock ahead of 2026-06-01 10:00:00 UTC in its movie header
};

// The equirectangular truth of the scene's frame (the scene turned by that frame).
QImage sceneFrame(const QImage& scene, const VideoTake& take, int frame);

// Writes the take's three videos (H.264 and AAC in a MOV, encoded by FFmpeg, the same creation time in their movie
// headers) to paths, camera 1 first. The cameras are those of rig with take's picture size. False with reason when
// nona or ffmpeg fails.
bool writeVideoTake(const QImage& scene, const Rig& rig, const VideoTake& take, const QStringList& paths,
                    QString* reason);

} // namespace rigscene
