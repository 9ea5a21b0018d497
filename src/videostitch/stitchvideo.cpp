/*
 * Turns three-camera video takes into one 360 degree video per take, written beside the take's
 * copies. stitchVideoTakes finds the unfinished takes, adds the recording times from the sensor
 * log to the options and runs a TakeStitch on one take after another. A TakeStitch first lines the
 * cameras up in time, then derives the geometry and pixel maps from still frames, and then
 * decodes, stitches and encodes frame by frame into a partial file that gets its final name last.
 * Failure and cancellation both come back as false: a reason text means failure, an empty one
 * means that stop ended the work.
 */
#include "stitchvideo.h"

#include "framestitcher.h"
#include "huginproject.h"
#include "newfile.h"
#include "sensorlog.h"
#include "stitchjob.h"
#include "stitchmaps.h"
#include "takes.h"
#include "videoreader.h"
#include "videosync.h"
#include "videowriter.h"

#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include <tiffio.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

namespace {

// The lists of three empty strings in rigProject and findUnstitchedVideoTakes are written out by
// hand and have to change together with this number.
constexpr int cameraCount = 3;
// videoStitchOptions checks a setting against this list; TakeStitch takes options.width as it
// comes.
const int stitchWidths[] = {2880, 3840, 5760};
const char* const x264Presets[] = {"ultrafast", "superfast", "veryfast", "faster",  "fast",
                                   "medium",    "slow",      "slower",   "veryslow"};
// The bar is redrawn at most this often.
constexpr qint64 reportIntervalMs = 250;

// Returns false so that a failing step can set its reason and leave in one return statement.
bool failWith(QString* reason, const QString& why)
{
    *reason = why;
    return false;
}

// A decoded frame as an RGB TIFF, for the tools that find control points and seams.
bool writeFramePicture(const AVFrame* frame, const QString& path)
{
    // Width and height stay the same on both sides, so this changes the pixel format and not the
    // size.
    SwsContext* converter = sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format), frame->width,
                                           frame->height, AV_PIX_FMT_RGB24, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!converter)
        return false;
    // The rows are packed without padding, three bytes a pixel, so row y starts at y * width * 3:
    // with a width of 1920, row 2 starts at byte 11520. The decoder's own rows may be padded,
    // which is why its linesize is passed separately to sws_scale.
    std::vector<std::uint8_t> rgb(size_t(frame->width) * size_t(frame->height) * 3);
    std::uint8_t* planes[1] = {rgb.data()};
    const int strides[1] = {frame->width * 3};
    sws_scale(converter, frame->data, frame->linesize, 0, frame->height, planes, strides);
    sws_freeContext(converter);
    TIFF* tiff = TIFFOpen(QFile::encodeName(path).constData(), "w");
    if (!tiff)
        return false;
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, std::uint32_t(frame->width));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, std::uint32_t(frame->height));
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 16);
    bool ok = true;
    // The first row that fails ends the loop, and the file is still closed below before the
    // failure is returned.
    for (int y = 0; y < frame->height && ok; ++y)
        ok = TIFFWriteScanline(tiff, rgb.data() + size_t(y) * size_t(strides[0]), std::uint32_t(y), 0) == 1;
    TIFFClose(tiff);
    return ok;
}

// One object stitches one take, through a single call of run. It keeps references to the caller's
// take, options and callbacks, so these must outlive it. run fills fps, skips and frames before
// rigProject and stitchFrames, which both count frames from them.
class TakeStitch {
public:
    TakeStitch(const VideoTake& take, const VideoStitchOptions& options, const FrameReport& report,
               const StopRequested& stop, QString* reason)
        : take(take), options(options), report(report), stop(stop), reason(reason)
    {
    }

    // Removes the unfinished output on every way out of run that did not publish it, whether
    // failure or cancellation. publish empties partial after success, which turns this off.
    ~TakeStitch()
    {
        if (!partial.isEmpty())
            QFile::remove(partial);
    }

    bool run()
    {
        if (!work.isValid())
            return failWith(reason, QStringLiteral("could not make a temporary folder: %1").arg(work.errorString()));
        if (take.copies.size() != cameraCount)
            return failWith(reason, QStringLiteral("it has no copies of all three cameras"));
        // These readers are opened for the stream information alone and closed again at the end of
        // each round; rigProject and stitchFrames open their own, so they start from the first
        // frame.
        std::array<VideoInfo, cameraCount> infos;
        for (int k = 0; k < cameraCount; ++k) {
            VideoReader reader;
            if (!reader.open(take.copies.at(k), reason))
                return false;
            infos[size_t(k)] = reader.info();
        }
        // The first camera's rate stands for the whole take: it converts start times into frames
        // and becomes the output's rate.
        fps = infos[0].frameRate;
        const double rate = av_q2d(fps);
        QStringList warnings;
        const QVector<CameraStart> starts = cameraStarts(take.name, take.copies, rate, options.videoEvents, &warnings);
        for (const QString& warning : qAsConst(warnings))
            qWarning().noquote() << warning;
        // The camera that started last sets the common start, and the others drop the frames they
        // recorded before it. With starts at 0, 0.1 and 0.04 seconds and 30 frames a second,
        // latest is 0.1 and the skips are 3, 0 and 2, the last from 1.8 rounded to the nearest
        // frame.
        double latest = 0;
        for (const CameraStart& start : starts)
            latest = std::max(latest, start.seconds);
        frames = -1;
        for (int k = 0; k < cameraCount; ++k) {
            skips[size_t(k)] = std::max<qint64>(0, std::llround((latest - starts.at(k).seconds) * rate));
            const qint64 left = infos[size_t(k)].frames - skips[size_t(k)];
            frames = frames < 0 ? left : std::min(frames, left);
        }
        if (frames <= 0)
            return failWith(reason, QStringLiteral("its cameras did not record at the same time"));
        QString geometry;
        if (!rigProject(infos, &geometry))
            return false;
        StitchMaps maps;
        if (!makeStitchMaps(geometry, options.width, seamBand(options.width), work.path(), stop, &maps, reason))
            return false;
        // The order matters: publish runs after stitchFrames has finished the file, so an
        // incomplete video does not get the output name.
        return stitchFrames(maps) && publish();
    }

private:
    const VideoTake& take;
    const VideoStitchOptions& options;
    const FrameReport& report;
    const StopRequested& stop;
    QString* reason;
    // Holds the still pictures, the rig projects and the work files of the map making.
    // QTemporaryDir puts random characters in place of the X's and deletes the folder with its
    // contents when this object goes.
    QTemporaryDir work{QDir::tempPath() + QStringLiteral("/marovex-stitchvideo-XXXXXX")};
    AVRational fps{30, 1};
    // Frames to drop at the start of each camera's copy, so that frame 0 of the take is the same
    // instant in all three. Both passes over the videos must apply them, or the geometry would be
    // found on pictures from different moments than those stitched.
    std::array<qint64, cameraCount> skips{};
    // The number of frames the output is to have, worked out from the stream information;
    // stitchFrames may end with fewer.
    qint64 frames = 0;
    // Path of the output while it is being written; empty means that the destructor has nothing to
    // remove.
    QString partial;

    // An empty stop function means that the work cannot be cancelled, so it is tested before the
    // call.
    bool stopped() const { return stop && stop(); }

    // Clears the reason as well as answering, because callers tell a cancelled take from a failed
    // one by the empty text. Return false straight after it says true, without setting a reason.
    bool stoppedNow()
    {
        if (!stopped())
            return false;
        reason->clear();
        return true;
    }

    // The instants the geometry is found on, in frames from the take's start, the middle first: moving things
    // differ between them, so together they give points of more places than one frame does.
    QVector<qint64> geometryInstants() const
    {
        // A take of 300 frames gives 150, 120 and 180. In one of fewer than 10 frames apart is 0,
        // so both neighbours equal the middle and are left out as duplicates, leaving one instant.
        const qint64 middle = frames / 2;
        const qint64 apart = frames / 10;
        QVector<qint64> instants{middle};
        for (const qint64 instant : {middle - apart, middle + apart}) {
            if (instant >= 0 && instant < frames && !instants.contains(instant))
                instants << instant;
        }
        return instants;
    }

    // The rig's project on frames of each camera from around the middle of the take, corrected by the control
    // points of all those instants.
    bool rigProject(const std::array<VideoInfo, cameraCount>& infos, QString* geometry)
    {
        // Two orders are in play: instants has the middle first, which numbers the pictures and
        // projects, while ascending is the order of reading, since the reader is moved forward
        // through the video.
        const QVector<qint64> instants = geometryInstants();
        QVector<qint64> ascending = instants;
        std::sort(ascending.begin(), ascending.end());
        // pictures[n] holds instant n's frame of each camera.
        QVector<QStringList> pictures(instants.size(), QStringList{QString(), QString(), QString()});
        for (int k = 0; k < cameraCount; ++k) {
            VideoReader reader;
            if (!reader.open(take.copies.at(k), reason))
                return false;
            // The take frame that the reader would deliver next, negative while it is still before
            // the common start. With a skip of 3 and instants 120 and 150, the first step skips
            // 120 + 3 = 123 frames; reading one makes at 121, and the next step skips 29.
            qint64 at = -skips[size_t(k)];
            for (const qint64 instant : qAsConst(ascending)) {
                if (!reader.skipFrames(instant - at, reason))
                    return false;
                const AVFrame* frame = reader.nextFrame(reason);
                if (!frame)
                    return failWith(reason, reason->isEmpty() ? QStringLiteral("%1 ended early").arg(take.copies.at(k))
                                                              : *reason);
                at = instant + 1;
                // Back to the number in the middle-first order: for instants 150, 120 and 180,
                // frame 120 is read first but saved as number 1, so that pictures.at(n) and
                // project n belong to the same instant.
                const int n = int(instants.indexOf(instant));
                pictures[n][k] = QDir(work.path()).filePath(QStringLiteral("camera%1-%2.tif").arg(k + 1).arg(n));
                if (!writeFramePicture(frame, pictures[n][k]))
                    return failWith(reason, QStringLiteral("could not write into %1").arg(work.path()));
                if (stoppedNow())
                    return false;
            }
        }
        // One project text serves all instants; the loop below gives each its own copy with other
        // pictures, so the projects start from identical camera positions and lens values.
        QByteArray text;
        if (!takeProject(infos, &text))
            return false;
        QStringList projects;
        for (int n = 0; n < instants.size(); ++n) {
            QByteArray instant = text;
            projects << QDir(work.path()).filePath(QStringLiteral("rig%1.pto").arg(n));
            QFile file(projects.last());
            if (!withPictures(&instant, pictures.at(n)))
                return false;
            // The write may still sit in QFile's buffer, so flush is checked too: a full disk can
            // show up there first. The file closes at the end of the round, before
            // optimiseRigGeometry is given its path.
            if (!file.open(QIODevice::WriteOnly) || file.write(instant) != instant.size() || !file.flush())
                return failWith(reason, QStringLiteral("could not write into %1").arg(work.path()));
        }
        return optimiseRigGeometry(take.name, projects, work.path(), stop, geometry, reason);
    }

    // The take's own project when it has one; else the stitch settings' rig, kept beside the copies as the take's
    // project without replacing one that appeared meanwhile.
    bool takeProject(const std::array<VideoInfo, cameraCount>& infos, QByteArray* text)
    {
        // Loads the project file into text. An empty file counts as unreadable, since there would
        // be nothing to stitch from.
        const auto readProject = [&] {
            QFile file(take.projectPath);
            *text = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
            if (text->isEmpty())
                return failWith(reason, QStringLiteral("could not read %1").arg(take.projectPath));
            qInfo().noquote()
                << QStringLiteral("%1: stitched from its Hugin project %2.").arg(take.name, take.projectPath);
            return true;
        };
        // An existing project wins over the settings, so later changes to camera angles or lens
        // settings have no effect on this take while its project file is there.
        if (!take.projectPath.isEmpty() && QFileInfo::exists(take.projectPath))
            return readProject();
        bool nominalYaws = false;
        const QVariantMap settings = rigYawSettings(options.settings, &nominalYaws);
        QVector<HuginCamera> cameras;
        QString problem;
        for (int k = 0; k < cameraCount; ++k) {
            HuginCamera camera = huginCamera(k + 1, settings, &problem);
            camera.fileName = QFileInfo(take.copies.at(k)).fileName();
            // A problem found earlier is kept, so the message names the first one; the loop runs
            // on, and the check after it refuses the take.
            if (!fitsProjectLine(camera.fileName) && problem.isEmpty())
                problem = QStringLiteral("the name %1 cannot be written into a Hugin project").arg(camera.fileName);
            camera.size = infos[size_t(k)].size;
            cameras << camera;
        }
        if (!problem.isEmpty())
            return failWith(reason, problem);
        if (nominalYaws)
            qWarning().noquote() << QStringLiteral("%1: camera angles are not set; its Hugin project places the "
                                                   "cameras 120 degrees apart until they are set.")
                                        .arg(take.name);
        bool usable = true;
        const double fieldOfView = lensFieldOfView(settings, &usable);
        if (!usable)
            return failWith(reason, QStringLiteral("the setting LensFieldOfView is not a number of degrees between 1 "
                                                   "and 360"));
        *text = huginProjectText(cameras, fieldOfView);
        // Without a path the project stays in memory and the take is still stitched.
        if (take.projectPath.isEmpty())
            return true;
        switch (writeNewFile(take.projectPath, *text)) {
        case NewFileResult::Written:
            qInfo().noquote() << QStringLiteral("%1: wrote Hugin project %2.").arg(take.name, take.projectPath);
            return true;
        case NewFileResult::AlreadyExists:
            // Another project took the name between the check above and this write. It is read in
            // place of the generated text, so the stitch agrees with the file that stays on disk.
            return readProject();
        case NewFileResult::Failed:
            break;
        }
        return failWith(reason, QStringLiteral("could not write %1").arg(take.projectPath));
    }

    // The project's three pictures replaced by the frames at pictures, in camera order.
    bool withPictures(QByteArray* text, const QStringList& pictures)
    {
        // Captures what stands between the quotes of an image line's n field, so that the
        // replacement leaves the quotes and the other fields alone. The word boundary keeps a
        // longer field name that ends in n from matching.
        static const QRegularExpression name(QStringLiteral("\\bn\"([^\"]*)\""));
        QStringList lines = QString::fromUtf8(*text).split(QLatin1Char('\n'));
        int image = 0;
        for (QString& line : lines) {
            if (!line.startsWith(QLatin1String("i ")))
                continue;
            const QRegularExpressionMatch match = name.match(line);
            // Leaves the loop at an image line without a name or at one picture too many; the
            // counts after the loop turn both into a failure.
            if (!match.hasMatch() || image >= pictures.size())
                break;
            line.replace(match.capturedStart(1), match.capturedLength(1), pictures.at(image++));
        }
        // Both counts are needed. A project with four image lines stops the loop with image at 3,
        // which looks right, but projectImages finds 4; one with two lines leaves image at 2.
        if (image != pictures.size() || projectImages(lines) != pictures.size())
            return failWith(reason,
                            QStringLiteral("%1 is not a Hugin project of three pictures")
                                .arg(take.projectPath.isEmpty() ? QStringLiteral("its project") : take.projectPath));
        *text = lines.join(QLatin1Char('\n')).toUtf8();
        return true;
    }

    static int projectImages(const QStringList& lines)
    {
        return int(std::count_if(lines.begin(), lines.end(),
                                 [](const QString& line) { return line.startsWith(QLatin1String("i ")); }));
    }

    // Decodes the three cameras in step and writes one stitched frame for each set of three. It
    // relies on skips, frames and fps from run, and leaves a finished file at partial for publish.
    bool stitchFrames(const StitchMaps& maps)
    {
        // Three readers stay open together because an output frame needs the current frame of
        // every camera at once.
        std::array<std::unique_ptr<VideoReader>, cameraCount> readers;
        for (int k = 0; k < cameraCount; ++k) {
            readers[size_t(k)] = std::make_unique<VideoReader>();
            if (!readers[size_t(k)]->open(take.copies.at(k), reason) ||
                !readers[size_t(k)]->skipFrames(skips[size_t(k)], reason))
                return false;
            // The maps hold pixel positions for one frame size per camera; used on smaller frames
            // they would point outside the planes.
            if (readers[size_t(k)]->info().size != maps.cameras.at(k))
                return failWith(reason, QStringLiteral("its cameras changed their frame size"));
        }
        const QFileInfo output(take.outputPath);
        // Set before the writer opens the file, so the destructor cleans up after a failure from
        // here on. For a_360.mp4 the name is .a_360.mp4.marovex-partial in the same folder, which
        // findUnstitchedVideoTakes does not mistake for a finished video.
        partial =
            output.absoluteDir().filePath(QLatin1Char('.') + output.fileName() + QStringLiteral(".marovex-partial"));
        // Clears what an interrupted run may have left; usually there is nothing, so the result is
        // not looked at.
        QFile::remove(partial);
        VideoWriter writer;
        VideoOutput out;
        out.path = partial;
        out.size = maps.output;
        out.frameRate = fps;
        out.preset = options.preset;
        // The sound comes from the first camera and has to lose the same time as its pictures: a
        // skip of 3 frames at 30 a second starts the audio at 0.1 seconds.
        out.audioSource = take.copies.first();
        out.audioStart = double(skips[0]) / av_q2d(fps);
        QElapsedTimer clock;
        clock.start();
        // One interval before zero, so that the first frame is reported without waiting.
        qint64 reported = -reportIntervalMs;
        bool ended = false;
        for (qint64 n = 0; n < frames && !ended; ++n) {
            FramePlanes planes[cameraCount];
            bool fullRange = false;
            for (int k = 0; k < cameraCount && !ended; ++k) {
                const AVFrame* frame = readers[size_t(k)]->nextFrame(reason);
                // A missing frame with a reason is a decoding error, and one without is the end of
                // the video. The end is accepted from the second frame on; at frame 0 there would
                // be nothing to write.
                if (!frame && (n == 0 || !reason->isEmpty()))
                    return failWith(reason, reason->isEmpty() ? QStringLiteral("%1 ended early").arg(take.copies.at(k))
                                                              : *reason);
                // A header that promised a frame more than the camera wrote: the video ends with the frames there.
                if (!frame) {
                    qInfo().noquote() << QStringLiteral("%1: camera %2 ended after %3 frames; the video ends there.")
                                             .arg(take.name)
                                             .arg(k + 1)
                                             .arg(n);
                    ended = true;
                    break;
                }
                // Just the addresses and strides are copied, so the readers' frames must stay
                // alive until stitchFrame below has used them.
                for (int p = 0; p < 3; ++p) {
                    planes[k].data[p] = frame->data[p];
                    planes[k].stride[p] = frame->linesize[p];
                }
                // The first camera decides the range for the output. FFmpeg can mark full range in
                // the frame's colour range or through the older YUVJ420P format, so either counts.
                if (k == 0)
                    fullRange = frame->color_range == AVCOL_RANGE_JPEG || frame->format == AV_PIX_FMT_YUVJ420P;
            }
            // Leaves before stitching, because the cameras read earlier in this round have no
            // partner frame. If camera 2 ends at n = 500, camera 1's frame 500 is dropped and the
            // video has frames 0 to 499.
            if (ended)
                break;
            // The writer opens this late because the colour range is known once a frame has been
            // decoded.
            if (n == 0) {
                out.fullRange = fullRange;
                if (!writer.open(out, reason))
                    return false;
            }
            const OutputPlanes stitched = writer.frame();
            if (!stitched.data[0])
                return failWith(reason, QStringLiteral("out of memory"));
            stitchFrame(maps, planes, stitched);
            if (!writer.writeFrame(reason))
                return false;
            if (stoppedNow())
                return false;
            const qint64 elapsed = clock.elapsed();
            // The last frame is reported even inside the interval, so the progress reaches the
            // full count.
            if (report && (elapsed - reported >= reportIntervalMs || n + 1 == frames)) {
                reported = elapsed;
                FrameProgress progress;
                progress.frame = n + 1;
                progress.frames = frames;
                // An average since the start, not the current speed: 50 frames in 10000 ms make 5
                // a second, and with 300 frames in total the other 250 need 50 seconds. Zero
                // elapsed time gives 0 for both values and avoids a division by zero.
                progress.fps = elapsed > 0 ? double(n + 1) * 1000.0 / double(elapsed) : 0.0;
                progress.secondsLeft = progress.fps > 0 ? double(frames - n - 1) / progress.fps : 0.0;
                report(progress);
            }
        }
        // The metadata goes into the file by path, so the writer has to finish it first.
        return writer.finish(reason) && addSphericalXml(partial, reason);
    }

    bool publish()
    {
        // The last point at which a stop still discards the video.
        if (stoppedNow())
            return false;
        switch (publishNoReplace(partial, take.outputPath)) {
        case PublishResult::Published:
            // Tells the destructor that there is no partial file left to delete. The other
            // outcomes keep the path, so there the stitched video is removed.
            partial.clear();
            qInfo().noquote() << QStringLiteral("Stitched %1.").arg(take.outputPath);
            return true;
        case PublishResult::NameTaken:
            return failWith(reason, QStringLiteral("%1 appeared meanwhile and was left as it is").arg(take.outputPath));
        case PublishResult::Failed:
            break;
        }
        return failWith(reason, QStringLiteral("could not write %1").arg(take.outputPath));
    }
};

} // namespace

// Lists the takes that have a copy from each of the three cameras and no output yet. A repeated
// run therefore passes over finished takes and tries failed or cancelled ones again.
QVector<VideoTake> findUnstitchedVideoTakes(const QString& folder)
{
    QVector<VideoTake> found;
    for (const Take& take : findTakes(folder)) {
        if (take.kind != TakeKind::Video)
            continue;
        QStringList copies{QString(), QString(), QString()};
        for (const TakeCopy& copy : take.copies) {
            // Camera numbers start at 1 and slots at 0, so camera 2 fills slot 1. Where a camera
            // has several copies, the first one listed is used.
            if (copy.camera >= 1 && copy.camera <= cameraCount && copies[copy.camera - 1].isEmpty())
                copies[copy.camera - 1] = copy.path;
        }
        VideoTake video{take.name(), copies, take.basePath + QStringLiteral("_360.mp4"),
                        take.basePath + QStringLiteral("_360.pto")};
        // A slot that is still empty means that a camera is missing.
        if (!copies.contains(QString()) && !QFileInfo::exists(video.outputPath))
            found << video;
    }
    return found;
}

// A setting that is absent or not accepted leaves the default in place; the second case also logs
// a warning, so a typing error does not prevent stitching.
VideoStitchOptions videoStitchOptions(const QVariantMap& settings)
{
    VideoStitchOptions options;
    options.settings = settings;
    const QString widthKey = QStringLiteral("VideoStitchWidth");
    if (settings.contains(widthKey)) {
        // Text that is not a number becomes 0, which is not among the widths and so ends in the
        // warning.
        const int width = settings.value(widthKey).toString().trimmed().toInt();
        if (std::find(std::begin(stitchWidths), std::end(stitchWidths), width) != std::end(stitchWidths))
            options.width = width;
        else
            qWarning().noquote() << QStringLiteral("VideoStitchWidth \"%1\" is not 2880, 3840 or 5760; stitching at "
                                                   "%2.")
                                        .arg(settings.value(widthKey).toString())
                                        .arg(options.width);
    }
    const QString presetKey = QStringLiteral("VideoStitchPreset");
    if (settings.contains(presetKey)) {
        const QString preset = settings.value(presetKey).toString().trimmed();
        // The comparison is case-sensitive: "fast" is accepted and "Fast" is not.
        const bool known = std::any_of(std::begin(x264Presets), std::end(x264Presets),
                                       [&](const char* name) { return preset == QLatin1String(name); });
        if (known)
            options.preset = preset;
        else
            qWarning().noquote() << QStringLiteral("VideoStitchPreset \"%1\" is not one of libx264's presets; "
                                                   "encoding with \"%2\".")
                                        .arg(preset, options.preset);
    }
    return options;
}

bool stitchVideoTake(const VideoTake& take, const VideoStitchOptions& options, const FrameReport& report,
                     const StopRequested& stop, QString* reason)
{
    // Text left from an earlier take would make a cancelled one look failed.
    reason->clear();
    // The temporary object is destroyed at the end of this statement, so its work folder and any
    // unpublished file are dealt with before the caller goes on.
    return TakeStitch(take, options, report, stop, reason).run();
}

QString frameProgressText(const QString& take, const FrameProgress& progress)
{
    // Minutes are rounded up, so 61 seconds read as 2 min; below 60 seconds the text counts in
    // seconds.
    const qint64 minutes = std::llround(std::ceil(progress.secondsLeft / 60.0));
    const QString left = progress.secondsLeft < 60 ? QStringLiteral("%1 s left").arg(std::lround(progress.secondsLeft))
                                                   : QStringLiteral("%1 min left").arg(minutes);
    return QStringLiteral("Stitching %1: frame %2 of %3, %4 fps, %5")
        .arg(take)
        .arg(progress.frame)
        .arg(progress.frames)
        .arg(progress.fps, 0, 'f', 1)
        .arg(left);
}

VideoStitchSummary stitchVideoTakes(const QString& folder, const VideoStitchOptions& options,
                                    const StitchProgress& progress, const StopRequested& stop)
{
    VideoStitchSummary summary;
    if (!readyToStitch(folder, QStringLiteral("videos"), progress))
        return summary;
    const QVector<VideoTake> takes = findUnstitchedVideoTakes(folder);
    summary.takes = takes.size();
    if (takes.isEmpty()) {
        finishStitchJob(progress, QStringLiteral("No video takes to stitch in %1.").arg(folder), Outcome::Done);
        return summary;
    }
    // A copy, because the caller's options are constant and the recording times are added to it.
    VideoStitchOptions chosen = options;
    // The download's CSV files are commonly kept in the destination beside the takes.
    for (const LoggingPeriod& period : readSensorLog(folder).periods) {
        for (const LoggedDataset& dataset : period.datasets) {
            // These times reach cameraStarts through the options, where they help to place the
            // cameras' starts.
            if (dataset.type == 'v')
                chosen.videoEvents << dataset.timestamp;
        }
    }
    qInfo().noquote() << QStringLiteral("Video takes to stitch below %1: %2 at %3x%4.")
                             .arg(folder)
                             .arg(takes.size())
                             .arg(options.width)
                             .arg(options.width / 2);
    for (int k = 0; k < takes.size(); ++k) {
        const VideoTake& take = takes.at(k);
        progress(0, takes.size(), k,
                 QStringLiteral("Stitching %1 of %2: %3").arg(k + 1).arg(takes.size()).arg(take.name),
                 Outcome::Running);
        const FrameReport report = [&](const FrameProgress& frames) {
            // Held one below the total, so frame 300 of 300 shows as 299: the file still has to be
            // finished and published after the last frame report.
            progress(0, int(frames.frames), int(std::min(frames.frame, frames.frames - 1)),
                     frameProgressText(take.name, frames), Outcome::Running);
        };
        QString reason;
        if (stitchVideoTake(take, chosen, report, stop, &reason)) {
            ++summary.stitched;
            continue;
        }
        // False without a reason means cancelled, so the remaining takes are not started. A take
        // that failed is logged below and the loop goes on with the next.
        if (reason.isEmpty()) {
            summary.stopped = true;
            break;
        }
        qWarning().noquote() << QStringLiteral("Could not stitch %1: %2.").arg(take.name, reason);
        progress(0, takes.size(), k + 1, QStringLiteral("Error: Could not stitch %1.").arg(take.name), Outcome::Failed);
    }
    const QString stitched = QStringLiteral("Stitched %1/%2 video takes.").arg(summary.stitched).arg(summary.takes);
    finishStitchJob(progress, summary.stopped ? QStringLiteral("Cancelled. ") + stitched : stitched,
                    stitchSummaryOutcome(summary.stitched, summary.takes, summary.stopped));
    return summary;
}
