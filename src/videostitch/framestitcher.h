#pragma once

#include "stitchmaps.h"

#include <cstdint>

// The planes of one frame in 4:2:0 (luma, then the two chroma planes), as libavcodec lays them out.
struct FramePlanes {
    const std::uint8_t* data[3] = {nullptr, nullptr, nullptr};
    int stride[3] = {0, 0, 0};
};

struct OutputPlanes {
    std::uint8_t* data[3] = {nullptr, nullptr, nullptr};
    int stride[3] = {0, 0, 0};
};

// Stitches one output frame from the three cameras' frames (each of the size its map expects) by the maps:
// every pixel sampled bilinearly from its cameras and blended by their shares, the rows shared among threads
// (at most threads, 0 for one per core). Nothing is allocated per pixel.
void stitchFrame(const StitchMaps& maps, const FramePlanes cameras[3], const OutputPlanes& output, int threads = 0);
