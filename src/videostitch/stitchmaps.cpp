/*
 * Works out, once per project and width, where every output pixel comes from and how the cameras
 * blend there. MapMaker has nona write the source coordinates of each camera and enblend the seams
 * between them, both as TIFF files in the work folder, and reads them back. The seams become a
 * weight per camera, blurred across a band, and recipeOf boils weights and coordinates down to at
 * most two taps per pixel, for luma and again for chroma at half size. Failures travel up as false
 * with the reason filled in.
 */
#include "stitchmaps.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>

#include <tiffio.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace {

constexpr int cameraCount = 3;
// nona writes a coordinate as a whole source pixel (16 bits, 65535 where the camera does not see). Its project
// gets pictures this many times larger, so that the coordinates carry fractions of a pixel; the stand-in pictures
// are blank and kept to this many pixels, since nona holds one in memory.
constexpr int largestRefinement = 16;
constexpr double largestStandInPixels = 64.0 * 1024 * 1024;
constexpr std::uint16_t unseen = 65535;
// The seam masks come from pictures no wider than this: the seams are feathered anyway, and enblend's time grows
// with the canvas.
constexpr int largestMaskWidth = 1920;

// Gives false so that a caller can set the reason and leave in one return statement.
bool failWith(QString* reason, const QString& why)
{
    *reason = why;
    return false;
}

QStringList tokensOf(const QString& line)
{
    // The quoted form is tried first, so a name with spaces such as n"my picture.tif" stays one
    // token.
    static const QRegularExpression token(QStringLiteral("\\S*\"[^\"]*\"|\\S+"));
    QStringList tokens;
    for (auto it = token.globalMatch(line); it.hasNext();)
        tokens << it.next().captured(0);
    return tokens;
}

QString numberText(double value)
{
    // Adding 0.0 turns a negative zero into a plain one, so the project gets "0" and not "-0".
    return QString::number(value + 0.0, 'g', 15);
}

// A camera of the project: its picture and size.
struct ProjectImage {
    QString picture;
    QSize size;
};

// Reads the "i " lines, in the order that numbers the cameras from here on. A size that is missing
// or not a plain number stays 0, which run() refuses.
QVector<ProjectImage> projectImages(const QByteArray& project)
{
    QVector<ProjectImage> images;
    for (const QString& line : QString::fromUtf8(project).split(QLatin1Char('\n'))) {
        if (!line.startsWith(QLatin1String("i ")))
            continue;
        ProjectImage image;
        int w = 0, h = 0;
        for (const QString& token : tokensOf(line)) {
            if (token.startsWith(QLatin1Char('w')))
                w = token.mid(1).toInt();
            else if (token.startsWith(QLatin1Char('h')))
                h = token.mid(1).toInt();
            else if (token.startsWith(QLatin1String("n\"")))
                image.picture = token.mid(2, token.size() - 3);
        }
        image.size = QSize(w, h);
        images << image;
    }
    return images;
}

// The project with each picture refinement times larger (its size, lens shift and crop in pixels) and named
// pictures[k]; the angles and the lens's shape are relative to the picture and stay.
QByteArray refinedProject(const QByteArray& project, int refinement, const QStringList& pictures)
{
    QStringList lines = QString::fromUtf8(project).split(QLatin1Char('\n'));
    int image = 0;
    for (QString& line : lines) {
        if (!line.startsWith(QLatin1String("i ")))
            continue;
        QStringList tokens = tokensOf(line);
        for (QString& token : tokens) {
            const QChar kind = token.at(0);
            const bool pixels = kind == QLatin1Char('w') || kind == QLatin1Char('h') || kind == QLatin1Char('d') ||
                                kind == QLatin1Char('e');
            // A value such as "d=0" links to another image's value. It must stay as it is, because
            // the value it points to is scaled on its own line.
            if (pixels && token.size() > 1 && token.at(1) != QLatin1Char('=')) {
                token = QString(kind) + numberText(token.mid(1).toDouble() * refinement);
            } else if (kind == QLatin1Char('S') && token.size() > 1) {
                // The crop is a list of whole pixel edges, so they are scaled as integers: at
                // refinement 2, "S0,4000,0,3000" becomes "S0,8000,0,6000".
                QStringList edges = token.mid(1).split(QLatin1Char(','));
                for (QString& edge : edges)
                    edge = QString::number(edge.toLongLong() * refinement);
                token = QLatin1Char('S') + edges.join(QLatin1Char(','));
            } else if (token.startsWith(QLatin1String("n\""))) {
                token = QStringLiteral("n\"%1\"").arg(pictures.value(image));
            }
        }
        line = tokens.join(QLatin1Char(' '));
        ++image;
    }
    return lines.join(QLatin1Char('\n')).toUtf8();
}

bool writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    // The flush brings a full disk to light here, where it can still be reported; the file is
    // closed on return, before a tool opens it.
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size() && file.flush();
}

// A file that cannot be read gives an empty array. For the project this means no cameras, which
// run() reports.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A blank grey picture of size, compressed to almost nothing on disk.
bool writeStandIn(const QString& path, const QSize& size)
{
    TIFF* tiff = TIFFOpen(QFile::encodeName(path).constData(), "w");
    if (!tiff)
        return false;
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, std::uint32_t(size.width()));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, std::uint32_t(size.height()));
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 64);
    // One row serves for the whole picture, so memory stays small however large the refinement
    // makes it.
    std::vector<std::uint8_t> row(size_t(size.width()), 128);
    bool ok = true;
    for (int y = 0; y < size.height() && ok; ++y)
        ok = TIFFWriteScanline(tiff, row.data(), std::uint32_t(y), 0) == 1;
    TIFFClose(tiff);
    return ok;
}

// A one-channel TIFF of 8 or 16 bit integers or 32 bit floats, as floats, row after row.
bool readChannel(const QString& path, const QSize& size, std::vector<float>* values, QString* reason)
{
    TIFF* tiff = TIFFOpen(QFile::encodeName(path).constData(), "r");
    if (!tiff)
        return failWith(reason, QStringLiteral("could not read %1").arg(path));
    std::uint32_t width = 0, height = 0;
    std::uint16_t bits = 8, samples = 1, format = SAMPLEFORMAT_UINT;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    // Absent tags get libtiff's defaults. A file without a bit depth thus counts as 1 bit and is
    // refused below.
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &format);
    const bool known =
        (bits == 8 || bits == 16) ? format == SAMPLEFORMAT_UINT : bits == 32 && format == SAMPLEFORMAT_IEEEFP;
    // The size must match exactly, since callers index the values by output pixel; tiled files are
    // refused because the loop reads scanlines.
    if (int(width) != size.width() || int(height) != size.height() || !known || samples < 1 || TIFFIsTiled(tiff)) {
        TIFFClose(tiff);
        return failWith(
            reason,
            QStringLiteral("%1 is not a %2x%3 picture of one channel").arg(path).arg(size.width()).arg(size.height()));
    }
    values->assign(size_t(width) * height, 0.0f);
    std::vector<std::uint8_t> row(size_t(TIFFScanlineSize(tiff)));
    bool ok = true;
    for (std::uint32_t y = 0; y < height && ok; ++y) {
        ok = TIFFReadScanline(tiff, row.data(), y, 0) == 1;
        float* to = values->data() + size_t(y) * width;
        for (std::uint32_t x = 0; x < width && ok; ++x) {
            // Steps over whole pixels, so that of several interleaved samples the first is taken.
            // libtiff has already put 16 and 32 bit values into the machine's byte order, which
            // makes the casts below valid.
            const size_t at = size_t(x) * samples;
            if (bits == 8)
                to[x] = row[at];
            else if (bits == 16)
                to[x] = reinterpret_cast<const std::uint16_t*>(row.data())[at];
            else
                to[x] = reinterpret_cast<const float*>(row.data())[at];
        }
    }
    TIFFClose(tiff);
    return ok || failWith(reason, QStringLiteral("could not read %1").arg(path));
}

// Where an output pixel lies in one camera's frame, in that frame's pixels; NaN where the camera does not see.
struct CameraMap {
    std::vector<float> x;
    std::vector<float> y;
};

float sourceCoordinate(float value, int refinement, int limit)
{
    // Written as a negated comparison so that a NaN is caught along with 65535.
    if (!(value < float(unseen)))
        return std::numeric_limits<float>::quiet_NaN();
    // Undoes the refinement: at 2, a coordinate of 1001 is pixel 500.5. The cap matters at the far
    // edge, where 7999 gives 3999.5 in a frame 4000 wide and becomes 3999.
    return std::min(value / float(refinement), float(limit - 1));
}

// A box average of radius across each row (the rows wrap around, as the sphere does) and then down each column.
void boxBlur(std::vector<float>& plane, int width, int height, int radius)
{
    if (radius <= 0)
        return;
    std::vector<float> line(size_t(std::max(width, height)));
    const float scale = 1.0f / float(2 * radius + 1);
    for (int y = 0; y < height; ++y) {
        float* row = plane.data() + size_t(y) * width;
        // The sum covers the 2 * radius + 1 values around the current pixel and slides along, one
        // value entering and one leaving, so the cost does not grow with the radius. The double
        // modulo brings negative columns back into the row.
        float sum = 0;
        for (int k = -radius; k <= radius; ++k)
            sum += row[((k % width) + width) % width];
        for (int x = 0; x < width; ++x) {
            // Results wait in line because the sum still needs the unblurred values behind the
            // current pixel; writing them straight into the row would blur blurred values again.
            line[size_t(x)] = sum * scale;
            sum += row[(x + radius + 1) % width] - row[((x - radius) % width + width) % width];
        }
        std::copy(line.begin(), line.begin() + width, row);
    }
    for (int x = 0; x < width; ++x) {
        // Rows beyond the top or bottom repeat the edge row, as the picture does not wrap from
        // pole to pole.
        const auto at = [&](int y) { return plane[size_t(std::clamp(y, 0, height - 1)) * width + x]; };
        float sum = 0;
        for (int k = -radius; k <= radius; ++k)
            sum += at(k);
        for (int y = 0; y < height; ++y) {
            line[size_t(y)] = sum * scale;
            sum += at(y + radius + 1) - at(y - radius);
        }
        for (int y = 0; y < height; ++y)
            plane[size_t(y) * width + x] = line[size_t(y)];
    }
}

SampleTap tapAt(float x, float y, int camera, const QSize& frame)
{
    SampleTap tap;
    tap.camera = std::uint8_t(camera);
    const float cx = std::clamp(x, 0.0f, float(frame.width() - 1));
    const float cy = std::clamp(y, 0.0f, float(frame.height() - 1));
    // Stops one short of the last column so that the right neighbour exists. In a frame 4000 wide,
    // x 3999 becomes pixel 3998 with a fraction of 256, which is cut to 255 to fit its byte. Rows
    // work the same way.
    int x0 = std::min(int(cx), std::max(frame.width() - 2, 0));
    int y0 = std::min(int(cy), std::max(frame.height() - 2, 0));
    tap.x = std::uint16_t(x0);
    tap.y = std::uint16_t(y0);
    tap.fx = std::uint8_t(std::clamp(int(std::lround((cx - float(x0)) * 256.0f)), 0, 255));
    tap.fy = std::uint8_t(std::clamp(int(std::lround((cy - float(y0)) * 256.0f)), 0, 255));
    return tap;
}

// The recipe of one pixel from each camera's weight and place there: the two largest shares.
PixelRecipe recipeOf(const std::array<float, cameraCount>& weights, const std::array<float, cameraCount>& xs,
                     const std::array<float, cameraCount>& ys, const QVector<QSize>& frames)
{
    std::array<int, cameraCount> order{0, 1, 2};
    std::sort(order.begin(), order.end(), [&](int a, int b) { return weights[size_t(a)] > weights[size_t(b)]; });
    const int a = order[0], b = order[1];
    PixelRecipe recipe;
    // With no positive weight no camera sees the pixel; the stitcher paints it as empty.
    if (!(weights[size_t(a)] > 0)) {
        recipe.first.camera = recipe.second.camera = noCamera;
        return recipe;
    }
    recipe.first = tapAt(xs[size_t(a)], ys[size_t(a)], a, frames.at(a));
    // Gives the second tap a valid camera and place even when its share is too small to be
    // blended.
    recipe.second = recipe.first;
    const float total = weights[size_t(a)] + weights[size_t(b)];
    // The third camera is dropped and the other two are scaled to make a whole: weights 0.6, 0.3
    // and 0.1 give 256 * 0.3 / 0.9, so a share of 85, leaving 171 for the first. As the second
    // weight is never the larger, the share ends at 128.
    const int share = weights[size_t(b)] > 0 ? int(std::lround(256.0f * weights[size_t(b)] / total)) : 0;
    if (share > 0) {
        recipe.second = tapAt(xs[size_t(b)], ys[size_t(b)], b, frames.at(b));
        recipe.second.share = std::uint8_t(std::min(share, 128));
    }
    return recipe;
}

class MapMaker {
public:
    // Keeps a reference to stop and a pointer to reason, so both must outlive the object. The
    // height is half the width, for a full sphere.
    MapMaker(const QString& projectPath, int width, int band, const QString& workFolder, const StopRequested& stop,
             QString* reason)
        : projectPath(projectPath), width(width), height(width / 2), band(band), work(workFolder), stop(stop),
          reason(reason)
    {
    }

    // Runs the steps in an order they depend on: the frame sizes are needed to refine the project,
    // the coordinates to correct the seam owners, and the corrected owners to make the weights.
    // Meant for one call per object, since frames is appended to.
    bool run(StitchMaps* maps)
    {
        const QByteArray project = readFile(projectPath);
        images = projectImages(project);
        if (images.size() != cameraCount)
            return failWith(reason, QStringLiteral("%1 is not a Hugin project of three cameras").arg(projectPath));
        for (const ProjectImage& image : qAsConst(images)) {
            // Sampling needs two pixels each way, and a tap holds its place in 16 bits.
            if (image.size.width() < 2 || image.size.height() < 2 || image.size.width() > 65535 ||
                image.size.height() > 65535)
                return failWith(reason, QStringLiteral("%1 has a camera of no usable size").arg(projectPath));
            frames << image.size;
        }
        std::vector<CameraMap> cameraMaps;
        std::vector<std::uint8_t> owners;
        if (!coordinateMaps(project, &cameraMaps) || !seamOwners(project, &owners))
            return false;

        // Outside the pictures the masks say nothing: a pixel goes to a camera that sees it.
        for (size_t p = 0; p < owners.size(); ++p) {
            if (!std::isnan(cameraMaps[owners[p]].x[p]))
                continue;
            for (size_t k = 0; k < cameraCount; ++k) {
                if (!std::isnan(cameraMaps[k].x[p])) {
                    owners[p] = std::uint8_t(k);
                    break;
                }
            }
        }
        maps->output = QSize(width, height);
        maps->cameras = frames;
        std::array<std::vector<float>, cameraCount> weights;
        for (int k = 0; k < cameraCount; ++k) {
            std::vector<float>& weight = weights[size_t(k)];
            weight.resize(size_t(width) * height);
            // Starts with a hard map, 1 where the camera owns the pixel and 0 elsewhere. The blur
            // turns the step at a seam into a ramp: with radius 1, a row 0 0 1 1 becomes 0, 1/3,
            // 2/3, 1 around it.
            for (size_t p = 0; p < weight.size(); ++p)
                weight[p] = owners[p] == k ? 1.0f : 0.0f;
            boxBlur(weight, width, height, band / 2);
            for (size_t p = 0; p < weight.size(); ++p) {
                // Must follow the blur, which spreads weight past the edge of what the camera
                // sees, where its coordinates are NaN. The weights then no longer add up to 1,
                // which recipeOf evens out. The owner sees its pixel and has it inside its own
                // box, so it keeps some weight there.
                if (std::isnan(cameraMaps[size_t(k)].x[p]))
                    weight[p] = 0;
            }
        }
        lumaRecipe(cameraMaps, weights, &maps->luma);
        chromaRecipe(cameraMaps, weights, &maps->chroma);
        return true;
    }

private:
    const QString projectPath;
    const int width;
    const int height;
    const int band;
    const QDir work;
    const StopRequested& stop;
    QString* reason;
    QVector<ProjectImage> images;
    QVector<QSize> frames;

    QString file(const QString& name) const { return work.filePath(name); }

    bool coordinateMaps(const QByteArray& project, std::vector<CameraMap>* maps)
    {
        int largest = 0;
        double pixels = 0;
        for (const QSize& frame : qAsConst(frames)) {
            largest = std::max({largest, frame.width(), frame.height()});
            pixels = std::max(pixels, double(frame.width()) * frame.height());
        }
        const int refinement = std::max(1, std::min({largestRefinement, (int(unseen) - 1) / largest,
                                                     int(std::sqrt(largestStandInPixels / pixels))}));
        QStringList standIns;
        for (int k = 0; k < cameraCount; ++k) {
            standIns << file(QStringLiteral("standin%1.tif").arg(k));
            if (!writeStandIn(standIns.last(), frames.at(k) * refinement))
                return failWith(reason, QStringLiteral("could not write into %1").arg(work.path()));
        }
        const QString refined = file(QStringLiteral("coordinates.pto"));
        if (!writeFile(refined, withPanoramaWidth(refinedProject(project, refinement, standIns), width)))
            return failWith(reason, QStringLiteral("could not write into %1").arg(work.path()));
        // With -c nona also saves the coordinates, as one _x and one _y file per picture, numbered
        // with four digits from 0000.
        if (!runStitchingTool("nona", {"-c", "-m", "TIFF_m", "-o", file(QStringLiteral("coordinates")), refined}, stop,
                              reason))
            return false;
        maps->resize(cameraCount);
        std::vector<float> raw;
        for (int k = 0; k < cameraCount; ++k) {
            CameraMap& map = (*maps)[size_t(k)];
            const QString stem = file(QStringLiteral("coordinates%1").arg(k, 4, 10, QLatin1Char('0')));
            if (!readChannel(stem + QStringLiteral("_x.tif"), {width, height}, &map.x, reason) ||
                !readChannel(stem + QStringLiteral("_y.tif"), {width, height}, &map.y, reason))
                return false;
            for (size_t p = 0; p < map.x.size(); ++p) {
                map.x[p] = sourceCoordinate(map.x[p], refinement, frames.at(k).width());
                map.y[p] = sourceCoordinate(map.y[p], refinement, frames.at(k).height());
                // Makes both coordinates NaN together, so that later code can test x alone.
                if (std::isnan(map.x[p]) || std::isnan(map.y[p]))
                    map.x[p] = map.y[p] = std::numeric_limits<float>::quiet_NaN();
            }
            QFile::remove(stem + QStringLiteral(".tif"));
        }
        return true;
    }

    // Which camera each output pixel takes, from enblend's seam masks of the project's own pictures: mask n says
    // where picture n covers what the pictures before it made.
    bool seamOwners(const QByteArray& project, std::vector<std::uint8_t>* owners)
    {
        const int maskWidth = std::min(width, largestMaskWidth) / 2 * 2;
        const int maskHeight = maskWidth / 2;
        const QString layers = file(QStringLiteral("layers.pto"));
        if (!writeFile(layers, withPanoramaWidth(project, maskWidth)))
            return failWith(reason, QStringLiteral("could not write into %1").arg(work.path()));
        if (!runStitchingTool("nona", {"-m", "TIFF_m", "-o", file(QStringLiteral("layer")), layers}, stop, reason))
            return false;
        // -w blends across the left and right edge, which meet on the sphere, and -f fixes the
        // canvas size that the masks are checked against when read.
        QStringList arguments{"-w", QStringLiteral("-f%1x%2").arg(maskWidth).arg(maskHeight),
                              QStringLiteral("--save-masks=") + file(QStringLiteral("mask-%n.tif")), "-o",
                              file(QStringLiteral("blend.tif"))};
        for (int k = 0; k < cameraCount; ++k)
            arguments << file(QStringLiteral("layer%1.tif").arg(k, 4, 10, QLatin1Char('0')));
        if (!runStitchingTool("enblend", arguments, stop, reason))
            return false;
        // Every pixel starts with picture 0. Later masks overwrite earlier ones, so the masks must
        // be gone through in ascending order: where masks 1 and 2 both cover a pixel, it ends with
        // 2.
        std::vector<std::uint8_t> coarse(size_t(maskWidth) * maskHeight, 0);
        std::vector<float> mask;
        for (int n = 1; n < cameraCount; ++n) {
            if (!readChannel(file(QStringLiteral("mask-%1.tif").arg(n)), {maskWidth, maskHeight}, &mask, reason))
                return false;
            for (size_t p = 0; p < coarse.size(); ++p) {
                if (mask[p] > 127)
                    coarse[p] = std::uint8_t(n);
            }
        }
        owners->resize(size_t(width) * height);
        for (int y = 0; y < height; ++y) {
            // Takes the nearest mask pixel without smoothing, as the blur comes later. At a width
            // of 3840 with masks of 1920, columns 0 and 1 both read mask column 0 and column 3839
            // reads 1919.
            const int my = std::min(maskHeight - 1, y * maskHeight / height);
            for (int x = 0; x < width; ++x)
                (*owners)[size_t(y) * width + x] =
                    coarse[size_t(my) * maskWidth + std::min(maskWidth - 1, x * maskWidth / width)];
        }
        return true;
    }

    // Gathers the three cameras' values for each pixel and leaves the choice to recipeOf.
    // Coordinates may be NaN here, but then the weight is 0 and they are not used.
    void lumaRecipe(const std::vector<CameraMap>& maps, const std::array<std::vector<float>, cameraCount>& weights,
                    PlaneRecipe* recipe) const
    {
        recipe->width = width;
        recipe->height = height;
        recipe->pixels.resize(size_t(width) * height);
        for (size_t p = 0; p < recipe->pixels.size(); ++p) {
            std::array<float, cameraCount> w{}, xs{}, ys{};
            for (size_t k = 0; k < cameraCount; ++k) {
                w[k] = weights[k][p];
                xs[k] = maps[k].x[p];
                ys[k] = maps[k].y[p];
            }
            recipe->pixels[p] = recipeOf(w, xs, ys, frames);
        }
    }

    // A chroma sample stands for a square of four luma pixels: their mean place, in the camera's chroma plane,
    // whose samples sit between the luma pixels they cover.
    void chromaRecipe(const std::vector<CameraMap>& maps, const std::array<std::vector<float>, cameraCount>& weights,
                      PlaneRecipe* recipe) const
    {
        const int cw = width / 2, ch = height / 2;
        recipe->width = cw;
        recipe->height = ch;
        recipe->pixels.resize(size_t(cw) * ch);
        QVector<QSize> chromaFrames;
        // Odd sizes round up, as 4:2:0 planes do: a frame 1921 wide has 961 chroma columns.
        for (const QSize& frame : frames)
            chromaFrames << QSize((frame.width() + 1) / 2, (frame.height() + 1) / 2);
        for (int y = 0; y < ch; ++y) {
            for (int x = 0; x < cw; ++x) {
                std::array<float, cameraCount> w{}, xs{}, ys{};
                for (size_t k = 0; k < cameraCount; ++k) {
                    int seen = 0;
                    for (int dy = 0; dy < 2; ++dy) {
                        for (int dx = 0; dx < 2; ++dx) {
                            const size_t p = size_t(2 * y + dy) * width + size_t(2 * x + dx);
                            // Unseen pixels are left out of the mean, since one NaN would spoil
                            // it; at the edge of a picture the place is the mean of fewer than
                            // four.
                            if (std::isnan(maps[k].x[p]))
                                continue;
                            xs[k] += maps[k].x[p];
                            ys[k] += maps[k].y[p];
                            // The weights are summed and not divided by the count, as recipeOf
                            // looks at their proportions. A camera that sees fewer of the four
                            // pixels therefore counts for less.
                            w[k] += weights[k][p];
                            ++seen;
                        }
                    }
                    if (seen == 0) {
                        w[k] = 0;
                        continue;
                    }
                    // Luma columns 10 and 11 have the mean 10.5, and (10.5 - 0.5) / 2 is chroma
                    // column 5. Without the half pixel the colours would sit slightly beside the
                    // picture.
                    xs[k] = (xs[k] / float(seen) - 0.5f) / 2.0f;
                    ys[k] = (ys[k] / float(seen) - 0.5f) / 2.0f;
                }
                recipe->pixels[size_t(y) * cw + x] = recipeOf(w, xs, ys, chromaFrames);
            }
        }
    }
};

} // namespace

// The band grows with the width, so the seams look equally soft at any size: 64 pixels at 3840, 32
// at 1920. At least 2 keeps a blur radius of 1, as the radius is half the band.
int seamBand(int width)
{
    return std::max(2, int(std::lround(64.0 * width / 3840.0)));
}

QByteArray withPanoramaWidth(const QByteArray& project, int width)
{
    QStringList lines = QString::fromUtf8(project).split(QLatin1Char('\n'));
    for (QString& line : lines) {
        if (!line.startsWith(QLatin1String("p ")))
            continue;
        QStringList tokens = tokensOf(line);
        for (QString& token : tokens) {
            // Replaces the size tokens that are there and adds none. The crop goes, as its edges
            // are pixels of the old canvas and would cut the new one wrongly.
            if (token.startsWith(QLatin1Char('w')))
                token = QStringLiteral("w%1").arg(width);
            else if (token.startsWith(QLatin1Char('h')))
                token = QStringLiteral("h%1").arg(width / 2);
            else if (token.startsWith(QLatin1Char('S')))
                token.clear();
        }
        tokens.removeAll(QString());
        line = tokens.join(QLatin1Char(' '));
    }
    return lines.join(QLatin1Char('\n')).toUtf8();
}

bool makeStitchMaps(const QString& projectPath, int width, int band, const QString& workFolder,
                    const StopRequested& stop, StitchMaps* maps, QString* reason)
{
    reason->clear();
    // A multiple of 4 makes the height, half the width, even as well, so every chroma sample has
    // its full square of four luma pixels.
    if (width < 16 || width % 4 != 0)
        return failWith(reason, QStringLiteral("%1 is no width for a stitched video").arg(width));
    return MapMaker(projectPath, width, band, workFolder, stop, reason).run(maps);
}
