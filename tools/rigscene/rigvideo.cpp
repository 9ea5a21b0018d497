/*
 * Films a turning equirectangular scene with simulated fisheye cameras and pipes the frames to
 * ffmpeg. For each camera nona runs once and yields a map from view pixels to scene positions.
 * Since yaw and the scene's turn are both plain shifts of columns, that one map serves all of the
 * camera's frames; roll and lens shift are then a rotation and a crop. The sound is cut from a
 * track generated alike for each camera, starting at the camera's own start frame, so picture and
 * sound carry the same offset between cameras.
 */
#include "rigscene.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTransform>

#include <tiffio.h>

#include <cmath>
#include <vector>

namespace rigscene {

namespace {

// nona's coordinate pictures hold whole source pixels; the scene it maps is this many times larger, so that its
// coordinates carry fractions of the scene's pixels.
constexpr int refinement = 4;

// Returns false so that callers can set the message and leave in one statement. The pointer is
// written unchecked and must not be null.
bool fail(QString* reason, const QString& why)
{
    *reason = why;
    return false;
}

// Reads one of nona's coordinate pictures into values, row by row, in pixels of the unrefined
// scene. A stored 2881 becomes 2881 / 4 = 720.25. The value 65535 marks a pixel without a source
// and becomes -1, which uprightView paints black.
bool readCoordinates(const QString& path, const QSize& size, std::vector<float>* values)
{
    TIFF* tiff = TIFFOpen(QFile::encodeName(path).constData(), "r");
    if (!tiff)
        return false;
    std::uint32_t width = 0, height = 0;
    std::uint16_t bits = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    // The rows are read into 16-bit elements and indexed by the expected view size, so another
    // depth or size is refused before the first row is read.
    bool ok = int(width) == size.width() && int(height) == size.height() && bits == 16;
    std::vector<std::uint16_t> row(width);
    values->resize(size_t(width) * height);
    for (std::uint32_t y = 0; y < height && ok; ++y) {
        ok = TIFFReadScanline(tiff, row.data(), y, 0) == 1;
        for (std::uint32_t x = 0; x < width; ++x)
            (*values)[size_t(y) * width + x] = row[x] == 65535 ? -1.0f : float(row[x]) / refinement;
    }
    TIFFClose(tiff);
    return ok;
}

// Where each pixel of a camera's upright view (at yaw 0, level, unrolled) lies in the scene.
struct ViewMap {
    QSize size;
    // One entry per pixel, row after row, size.width() to a row; x is -1 where the view has no
    // source in the scene.
    std::vector<float> x, y;
};

bool viewMap(const QImage& scene, const QSize& view, double fieldOfViewDegrees, const QString& folder, ViewMap* map,
             QString* reason)
{
    const QDir work(folder);
    const QString standIn = work.filePath("standin.png");
    // Only the size matters, because the coordinates don't depend on the content; a flat grey
    // picture will do.
    QImage blank(scene.size() * refinement, QImage::Format_Grayscale8);
    blank.fill(128);
    if (!blank.save(standIn))
        return fail(reason, QStringLiteral("could not write %1").arg(standIn));
    // The p line describes the output, a fisheye of the view's size and angle, and the i line the
    // input, a full equirectangular panorama with all angles zero. Yaw and roll are left to the
    // caller.
    const QString project = work.filePath("view.pto");
    QFile file(project);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(QStringLiteral("p f3 w%1 h%2 v%3 n\"TIFF_m\"\nm i0\ni w%4 h%5 f4 v360 y0 p0 r0 n\"%6\"\n")
                       .arg(view.width())
                       .arg(view.height())
                       .arg(fieldOfViewDegrees, 0, 'f', 6)
                       .arg(blank.width())
                       .arg(blank.height())
                       .arg(standIn)
                       .toUtf8()) < 0)
        return fail(reason, QStringLiteral("could not write %1").arg(project));
    file.close();
    QProcess nona;
    nona.setProcessChannelMode(QProcess::MergedChannels);
    nona.start("nona", {"-c", "-m", "TIFF_m", "-o", work.filePath("view"), project});
    // This also catches a nona that could not be started, as waiting then fails and errorString
    // names the cause.
    if (!nona.waitForFinished(300000) || nona.exitStatus() != QProcess::NormalExit || nona.exitCode() != 0)
        return fail(reason, QStringLiteral("nona failed: %1 %2").arg(nona.errorString(), QString(nona.readAll())));
    map->size = view;
    if (!readCoordinates(work.filePath("view0000_x.tif"), view, &map->x) ||
        !readCoordinates(work.filePath("view0000_y.tif"), view, &map->y))
        return fail(reason, QStringLiteral("nona wrote no coordinates of %1x%2").arg(view.width()).arg(view.height()));
    return true;
}

// The upright view of the scene turned by columns, sampled bilinearly (the scene wraps around left and right).
QImage uprightView(const QImage& scene, const ViewMap& map, double columns)
{
    QImage view(map.size, QImage::Format_RGB32);
    const int w = scene.width(), h = scene.height();
    for (int v = 0; v < map.size.height(); ++v) {
        QRgb* line = reinterpret_cast<QRgb*>(view.scanLine(v));
        for (int u = 0; u < map.size.width(); ++u) {
            const size_t at = size_t(v) * map.size.width() + u;
            if (map.x[at] < 0) {
                line[u] = qRgb(0, 0, 0);
                continue;
            }
            // Turning the scene right by columns means reading that much further left. The sum may
            // be negative: 100.25 - 480 = -379.75 gives floor -380, fraction 0.25 and, for a width
            // of 1440, columns 1060 and 1061.
            const double sx = map.x[at] - columns, sy = std::min<double>(map.y[at], h - 1);
            const double fx = sx - std::floor(sx), fy = sy - std::floor(sy);
            const int x0 = ((int(std::floor(sx)) % w) + w) % w, x1 = (x0 + 1) % w;
            // Up and down there is no wrap; at the last row both samples come from that row.
            const int y0 = int(std::floor(sy)), y1 = std::min(y0 + 1, h - 1);
            const QRgb a = scene.pixel(x0, y0), b = scene.pixel(x1, y0), c = scene.pixel(x0, y1),
                       d = scene.pixel(x1, y1);
            const auto mix = [&](int (*channel)(QRgb)) {
                const double top = channel(a) * (1 - fx) + channel(b) * fx;
                const double bottom = channel(c) * (1 - fx) + channel(d) * fx;
                return int(std::lround(top * (1 - fy) + bottom * fy));
            };
            line[u] = qRgb(mix(qRed), mix(qGreen), mix(qBlue));
        }
    }
    return view;
}

// The clicks as the rig heard them over seconds: short tones at irregular times over a little noise.
std::vector<float> clickTrack(const VideoTake& take, double seconds, quint32 seed)
{
    // One generator first fills the noise and then picks the click times, so the times depend on
    // the length of the track as well as on the seed. Tracks that are to match need the same
    // seconds, rate and seed.
    QRandomGenerator random(seed);
    std::vector<float> sound(size_t(seconds * take.sampleRate));
    for (float& sample : sound)
        sample = float(random.generateDouble() - 0.5) * 0.02f;
    // A click lasts 5 ms, 240 samples at 48000 Hz, while the starts lie at least 70 ms apart, so
    // clicks don't overlap.
    const int clickLength = take.sampleRate / 200;
    for (double at = 0.05; take.clicks && at < seconds; at += 0.07 + 0.33 * random.generateDouble()) {
        const size_t start = size_t(at * take.sampleRate);
        for (int i = 0; i < clickLength && start + size_t(i) < sound.size(); ++i)
            sound[start + size_t(i)] +=
                0.8f * float(std::exp(-6.0 * i / clickLength) * std::sin(2 * M_PI * 3000.0 * i / take.sampleRate));
    }
    return sound;
}

// Writes count samples beginning at from as 16-bit mono PCM. Samples past the end of sound become
// silence, so the file always has the length asked for. A short write counts as failure.
bool writeWave(const QString& path, const std::vector<float>& sound, size_t from, size_t count, int rate)
{
    QByteArray data;
    for (size_t i = 0; i < count; ++i) {
        const float sample = from + i < sound.size() ? sound[from + i] : 0.0f;
        // Clamped first, since a sum of click and noise beyond full scale would wrap around in 16
        // bits.
        const auto value = qint16(std::lround(std::max(-1.0f, std::min(1.0f, sample)) * 32767));
        data.append(char(value & 0xff)).append(char((value >> 8) & 0xff));
    }
    const auto word = [](quint32 v) {
        const char bytes[4] = {char(v & 0xff), char((v >> 8) & 0xff), char((v >> 16) & 0xff), char((v >> 24) & 0xff)};
        return QByteArray(bytes, 4);
    };
    const auto half = [](quint16 v) {
        const char bytes[2] = {char(v & 0xff), char((v >> 8) & 0xff)};
        return QByteArray(bytes, 2);
    };
    // The RIFF size counts what follows it: 36 bytes of header plus the data. 96000 samples make
    // 192000 data bytes and a size of 192036.
    QByteArray wave = "RIFF" + word(quint32(36 + data.size())) + "WAVEfmt " + word(16) + half(1) + half(1) +
                      word(quint32(rate)) + word(quint32(rate * 2)) + half(2) + half(16) + "data" +
                      word(quint32(data.size())) + data;
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(wave) == wave.size();
}

} // namespace

// Rows are read as QRgb without conversion, so scene must have 32-bit pixels. With width 1440,
// frame 3 at 2 columns a frame takes column 0 from column 1434; the second modulo keeps the index
// positive.
QImage sceneFrame(const QImage& scene, const VideoTake& take, int frame)
{
    QImage result(scene.size(), QImage::Format_RGB32);
    const int w = scene.width(), turn = take.turnPerFrame * frame;
    for (int y = 0; y < scene.height(); ++y) {
        const QRgb* from = reinterpret_cast<const QRgb*>(scene.constScanLine(y));
        QRgb* to = reinterpret_cast<QRgb*>(result.scanLine(y));
        for (int x = 0; x < w; ++x)
            to[x] = from[((x - turn) % w + w) % w];
    }
    return result;
}

bool writeVideoTake(const QImage& sceneImage, const Rig& rig, const VideoTake& take, const QStringList& paths,
                    QString* reason)
{
    QTemporaryDir work;
    const QImage scene = sceneImage.convertToFormat(QImage::Format_RGB32);
    int lastStart = 0;
    for (int start : take.startFrames)
        lastStart = std::max(lastStart, start);
    // Reaches past the last camera's end and is shared by all cameras, because clickTrack gives
    // equal click times only for equal lengths.
    const double seconds = double(lastStart + take.frames) / take.fps + 1.0;
    // The fisheye is equidistant, so one scale holds across the picture. 640 pixels over 190
    // degrees give about 3.37 per degree, and an upright view 480 wide then covers 142.5 degrees.
    const double pixelsPerDegree = take.picture.width() / rig.fieldOfView;
    for (int k = 0; k < rig.cameras.size() && k < paths.size(); ++k) {
        const Camera& camera = rig.cameras.at(k);
        const int quarterTurns = int(std::lround(camera.roll / 90.0));
        if (camera.roll != 90.0 * quarterTurns)
            return fail(reason, QStringLiteral("camera %1: roll %2 is no quarter turn").arg(k + 1).arg(camera.roll));
        const bool sideways = quarterTurns % 2 != 0;
        // The upright view is larger by this on every side, so the shifted cut below stays inside
        // the picture.
        const int margin = std::max(std::abs(camera.offsetX), std::abs(camera.offsetY));
        const QSize upright((sideways ? take.picture.height() : take.picture.width()) + 2 * margin,
                            (sideways ? take.picture.width() : take.picture.height()) + 2 * margin);
        ViewMap map;
        if (!viewMap(scene, upright, upright.width() / pixelsPerDegree, work.path(), &map, reason))
            return false;
        const int start = take.startFrames.value(k);
        // With clicks every camera gets the same seed and hears the same track; without them the
        // seeds differ, so the noises have nothing in common.
        const std::vector<float> sound = clickTrack(take, seconds, take.clicks ? take.seed : take.seed + quint32(k));
        const QString wave = QDir(work.path()).filePath(QStringLiteral("sound%1.wav").arg(k + 1));
        // Whole samples, 48000 / 30 = 1600, so sound and picture stay in step when fps divides the
        // sample rate.
        const size_t samplesPerFrame = size_t(take.sampleRate / take.fps);
        if (!writeWave(wave, sound, size_t(start) * samplesPerFrame, size_t(take.frames) * samplesPerFrame,
                       take.sampleRate))
            return fail(reason, QStringLiteral("could not write %1").arg(wave));
        QProcess ffmpeg;
        ffmpeg.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Options before an input describe that input: raw frames on stdin, whose bgr0 is the byte
        // order of Format_RGB32 on little-endian machines. The later pix_fmt applies to the
        // output.
        ffmpeg.start("ffmpeg", {"-y",
                                "-loglevel",
                                "error",
                                "-f",
                                "rawvideo",
                                "-pix_fmt",
                                "bgr0",
                                "-s",
                                QStringLiteral("%1x%2").arg(take.picture.width()).arg(take.picture.height()),
                                "-r",
                                QString::number(take.fps),
                                "-i",
                                "-",
                                "-i",
                                wave,
                                "-c:v",
                                "libx264",
                                "-preset",
                                "veryfast",
                                "-crf",
                                "12",
                                "-pix_fmt",
                                "yuv420p",
                                "-c:a",
                                "aac",
                                "-b:a",
                                "192k",
                                "-metadata",
                                QStringLiteral("creation_time=%1")
                                    .arg(QDateTime(QDate(2026, 6, 1), QTime(10, 0), Qt::UTC)
                                             .addSecs(take.clockSeconds.value(k))
                                             .toString(Qt::ISODate)),
                                "-f",
                                "mov",
                                paths.at(k)});
        if (!ffmpeg.waitForStarted(30000))
            return fail(reason, QStringLiteral("ffmpeg did not start: %1").arg(ffmpeg.errorString()));
        const double yawColumns = camera.yaw * scene.width() / 360.0;
        for (int f = 0; f < take.frames; ++f) {
            // Frame f shows the scene at start + f. On a scene 1440 wide, yaw 120 is 480 columns,
            // and a start at frame 3 adds 6.
            const double columns = yawColumns + double(take.turnPerFrame) * (start + f);
            const QImage rolled = uprightView(scene, map, columns).transformed(QTransform().rotate(camera.roll));
            // Cutting further left by offsetX moves the lens centre right by as much in the
            // picture.
            const QImage picture =
                rolled
                    .copy(margin - camera.offsetX, margin - camera.offsetY, take.picture.width(), take.picture.height())
                    .convertToFormat(QImage::Format_RGB32);
            for (int y = 0; y < picture.height(); ++y)
                ffmpeg.write(reinterpret_cast<const char*>(picture.constScanLine(y)), picture.width() * 4);
            // QProcess buffers what is written; draining it after each frame keeps the video from
            // piling up in memory. A failed wait only ends this loop, and the exit check below
            // decides.
            while (ffmpeg.bytesToWrite() > 0 && ffmpeg.waitForBytesWritten(30000)) {
            }
        }
        // ffmpeg takes the end of stdin as the end of the video, so without this it would keep
        // waiting for frames.
        ffmpeg.closeWriteChannel();
        if (!ffmpeg.waitForFinished(300000) || ffmpeg.exitStatus() != QProcess::NormalExit || ffmpeg.exitCode() != 0)
            return fail(reason, QStringLiteral("ffmpeg could not write %1").arg(paths.at(k)));
    }
    return true;
}

} // namespace rigscene
