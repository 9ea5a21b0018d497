/*
 * Turns three camera frames into one output frame by following precomputed recipes. stitchFrame
 * cuts the output into bands of rows, one per thread; in a band stitchRows walks the recipes of a
 * plane and sample fetches the values they name. The threads share the maps and the input
 * read-only and write separate rows, so they need no locks.
 */
#include "framestitcher.h"

#include <algorithm>
#include <thread>
#include <vector>

namespace {

struct Plane {
    const std::uint8_t* data;
    int stride;
};

inline int sample(const Plane* planes, const SampleTap& tap)
{
    const Plane& plane = planes[tap.camera];
    // Reads the pixel at the tap and its right, lower and diagonal neighbours, so a tap must stay
    // off the last column and row.
    const std::uint8_t* p = plane.data + std::ptrdiff_t(tap.y) * plane.stride + tap.x;
    const int fx = tap.fx, fy = tap.fy;
    const int top = p[0] * (256 - fx) + p[1] * fx;
    const int bottom = p[plane.stride] * (256 - fx) + p[plane.stride + 1] * fx;
    // The weights multiply to 65536, and 32768 rounds: 10 and 20 at fx 128, fy 0 give 15.
    return (top * (256 - fy) + bottom * fy + 32768) >> 16;
}

// Rows [from, to) of one plane; empty is the value where no camera sees (black, or grey for chroma).
void stitchRows(const PlaneRecipe& recipe, const Plane* planes, std::uint8_t* output, int stride, int from, int to,
                std::uint8_t empty)
{
    for (int y = from; y < to; ++y) {
        const PixelRecipe* pixel = recipe.pixels.data() + size_t(y) * size_t(recipe.width);
        std::uint8_t* out = output + std::ptrdiff_t(y) * stride;
        for (int x = 0; x < recipe.width; ++x, ++pixel) {
            if (pixel->first.camera == noCamera) {
                out[x] = empty;
                continue;
            }
            const int share = pixel->second.share;
            const int first = sample(planes, pixel->first);
            if (share == 0) {
                out[x] = std::uint8_t(first);
                continue;
            }
            // Shares are out of 256: 100 and 200 at share 64 give 125.
            out[x] = std::uint8_t((first * (256 - share) + sample(planes, pixel->second) * share + 128) >> 8);
        }
    }
}

} // namespace

void stitchFrame(const StitchMaps& maps, const FramePlanes cameras[3], const OutputPlanes& output, int threads)
{
    const int count = std::clamp(threads > 0 ? threads : int(std::thread::hardware_concurrency()), 1, 64);
    // Each thread takes a band of luma rows and the chroma rows under them.
    const auto band = [&](int part) {
        // Bands start on even rows so that no chroma row is split: 1080 rows in 8 bands give 0 to
        // 134, then 134 to 270.
        const int from = maps.luma.height * part / count / 2 * 2;
        const int to = part + 1 == count ? maps.luma.height : maps.luma.height * (part + 1) / count / 2 * 2;
        Plane luma[3], chroma[2][3];
        for (int k = 0; k < 3; ++k) {
            luma[k] = {cameras[k].data[0], cameras[k].stride[0]};
            chroma[0][k] = {cameras[k].data[1], cameras[k].stride[1]};
            chroma[1][k] = {cameras[k].data[2], cameras[k].stride[2]};
        }
        stitchRows(maps.luma, luma, output.data[0], output.stride[0], from, to, 16);
        const int chromaTo = std::min(maps.chroma.height, to / 2);
        for (int c = 0; c < 2; ++c)
            stitchRows(maps.chroma, chroma[c], output.data[c + 1], output.stride[c + 1], from / 2, chromaTo, 128);
    };
    std::vector<std::thread> workers;
    workers.reserve(size_t(count - 1));
    for (int part = 1; part < count; ++part)
        workers.emplace_back(band, part);
    // The calling thread does the first band itself, then joins the others, since they use its
    // local variables by reference.
    band(0);
    for (std::thread& worker : workers)
        worker.join();
}
