#pragma once

// What a take's frames are stitched by: for every pixel of the equirectangular output, which cameras' frames it
// takes and where, and how much of each. Made once per take from its Hugin project through nona and enblend.

#include "stitchtake.h"

#include <QSize>
#include <QString>
#include <QVector>

#include <cstdint>
#include <vector>

// One bilinear sample of a camera's plane: the top-left pixel and the fractions (of 256) towards its neighbours.
struct SampleTap {
    std::uint16_t x = 0;
    std::uint16_t y = 0;
    std::uint8_t fx = 0;
    std::uint8_t fy = 0;
    std::uint8_t camera = 0;
    std::uint8_t share = 0; // the second tap's share of 256; the first has the rest
};

// A pixel from one camera, or blended from two (the third's share across the rare corner where all three meet
// goes to the larger two); camera noCamera where no camera sees it.
struct PixelRecipe {
    SampleTap first;
    SampleTap second;
};
constexpr std::uint8_t noCamera = 255;

struct PlaneRecipe {
    int width = 0;
    int height = 0;
    std::vector<PixelRecipe> pixels; // row after row
};

struct StitchMaps {
    QSize output;           // the luma plane, 2:1
    QVector<QSize> cameras; // the frame size each camera's map expects
    PlaneRecipe luma;       // sampled from the cameras' luma planes
    PlaneRecipe chroma;     // from their chroma planes, at half the size each way (4:2:0)
};

// The camera maps and blend of the Hugin project at projectPath (three fisheye images, pictures named with
// absolute paths), rendered at width x width / 2: nona -c gives each output pixel's place in each camera, enblend's
// seam masks of the project's pictures say which camera owns it, feathered across band pixels each side of a seam.
// The work files go into workFolder. False with reason when a tool fails; reason empty when stop ended it.
bool makeStitchMaps(const QString& projectPath, int width, int band, const QString& workFolder,
                    const StopRequested& stop, StitchMaps* maps, QString* reason);

// The band of a seam at width: 64 pixels at 3840.
int seamBand(int width);

// The project text with its panorama rendered at width x width / 2.
QByteArray withPanoramaWidth(const QByteArray& project, int width);
