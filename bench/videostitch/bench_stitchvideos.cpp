// Stitch Videos at 3840x1920 on a synthetic take (three 1280x960 fisheye videos of a turning scene, 2 s at 30 fps),
// beside the route people take today in the same run: nona and enblend on every frame's three pictures with the
// same project (decoding and encoding left out of it). Goals: at least 20 times faster than that, and at least half
// of real time.
// Usage: bench_stitchvideos [frames]   (default 60)

#include "huginproject.h"
#include "rigscene.h"
#include "stitchvideo.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

// The height is taken as half of this wherever it is needed, here 1920, since a full panorama
// spans 360 by 180 degrees. Both routes must render at this size for their speeds to compare.
constexpr int width = 3840;
constexpr double speedGoal = 20.0;
constexpr double realTimeGoal = 0.5;

// Blocks with no time limit. A program that cannot be started, crashes or exits with a nonzero
// code gives false alike, and its merged output is read but not shown.
bool run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    return process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

const char* verdict(bool met)
{
    return met ? "met" : "NOT met";
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    rigscene::VideoTake take;
    // Text that is not a number converts to 0 and so ends up as 10 frames.
    take.frames = std::max(10, argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 60);
    take.picture = QSize(1280, 960);
    take.startFrames = {0, 3, 5};
    rigscene::Rig rig;
    // The rig must have the same picture size as the take, because the videos and the settings are
    // both made from it.
    rig.picture = take.picture;
    // Holds every file of both routes and is deleted with its contents when main returns, on the
    // error paths too.
    QTemporaryDir work;
    QStringList copies;
    for (int camera = 1; camera <= 3; ++camera)
        copies << work.filePath(QString("CLIP0001_bench_cam%1.MOV").arg(camera));
    std::printf("Writing the synthetic take (%d frames of three %dx%d cameras) ...\n", take.frames,
                take.picture.width(), take.picture.height());
    QString reason;
    if (!rigscene::writeVideoTake(rigscene::makeScene({1440, 720}, 7), rig, take, copies, &reason)) {
        std::fprintf(stderr, "%s\n", qPrintable(reason));
        return 1;
    }
    // Both routes start from these settings: the stitch options here, the cameras and lens of the
    // Hugin project further down.
    const QVariantMap settings = rigscene::stitchSettings(rig, {{0, 0, 0}, {3, 2, -1}, {2, -1, 2}});

    // Ours: the whole take, its preparation (sync, control points, maps and seams) timed apart from its frames.
    VideoStitchOptions options = videoStitchOptions(settings);
    options.width = width;
    const VideoTake video{"CLIP0001_bench", copies, work.filePath("CLIP0001_bench_360.mp4"), QString()};
    QElapsedTimer clock;
    clock.start();
    qint64 firstFrameMs = -1;
    FrameProgress last;
    const bool stitched = stitchVideoTake(
        video, options,
        [&](const FrameProgress& progress) {
            // The first report may come after several frames, so their time is taken off again:
            // frame 30 at 15 fps, reported at 9000 ms, gives 9000 - 2000 = 7000 ms of preparation.
            // The floor avoids dividing by zero; a rate of 0 makes the result negative, so the
            // next report computes it anew.
            if (firstFrameMs < 0)
                firstFrameMs = clock.elapsed() - qint64(1000.0 * progress.frame / std::max(progress.fps, 1e-9));
            last = progress;
        },
        {}, &reason);
    const double totalSeconds = double(clock.elapsed()) / 1000.0;
    if (!stitched) {
        std::fprintf(stderr, "Stitch Videos failed: %s\n", qPrintable(reason));
        return 1;
    }
    // The goals are judged by the rate in the last report, not by the total time, which includes
    // the preparation.
    const double fps = last.fps;
    std::printf("Stitch Videos: %lld frames at %dx%d in %.1f s (preparation %.1f s), %.1f fps while stitching\n",
                last.frames, width, width / 2, totalSeconds, double(firstFrameMs) / 1000.0, fps);

    // Today's route: nona and enblend on the three pictures of a frame, with the same project.
    QStringList pictures;
    for (int camera = 1; camera <= 3; ++camera) {
        pictures << work.filePath(QString("frame%1.tif").arg(camera));
        // The backslash keeps ffmpeg from reading the comma as the start of another filter. Frames
        // count from 0, so this takes the 21st of each video.
        if (!run("ffmpeg", {"-v", "error", "-y", "-i", copies[camera - 1], "-vf", "select=eq(n\\,20)", "-frames:v", "1",
                            pictures.last()})) {
            std::fprintf(stderr, "ffmpeg could not take a frame\n");
            return 1;
        }
    }
    QVector<HuginCamera> cameras;
    for (int camera = 1; camera <= 3; ++camera) {
        HuginCamera placed = huginCamera(camera, settings);
        // The project has to name the extracted TIFFs, not the videos.
        placed.fileName = pictures[camera - 1];
        placed.size = take.picture;
        cameras << placed;
    }
    QByteArray project = huginProjectText(cameras, lensFieldOfView(settings));
    // Swaps the whole panorama line, up to its line end, for one of 3840x1920. TIFF_m makes nona
    // write one layer per picture, which enblend needs as input.
    project.replace(project.indexOf("p f2 w"),
                    project.indexOf('\n', project.indexOf("p f2 w")) - project.indexOf("p f2 w"),
                    QString("p f2 w%1 h%2 v360 k0 E0 R0 n\"TIFF_m\"").arg(width).arg(width / 2).toUtf8());
    const QString projectPath = work.filePath("frame.pto");
    QFile file(projectPath);
    if (!file.open(QIODevice::WriteOnly) || file.write(project) != project.size())
        return 1;
    // Flushes the project to disk before nona opens it.
    file.close();
    const int baselineFrames = 2;
    // Restarted only now, so that extracting the frames does not count against the baseline.
    clock.restart();
    for (int i = 0; i < baselineFrames; ++i) {
        const QString prefix = work.filePath(QString("layer%1_").arg(i));
        QStringList layers;
        // These must match the names nona makes from the prefix, layer0_0000.tif to
        // layer0_0002.tif in the first round.
        for (int k = 0; k < 3; ++k)
            layers << prefix + QString("%1.tif").arg(k, 4, 10, QChar('0'));
        // nona must finish first, as enblend reads its layers; -w lets the blend wrap around the
        // panorama's left and right edges.
        if (!run("nona", {"-m", "TIFF_m", "-o", prefix, projectPath}) ||
            !run("enblend", QStringList{"-w", QString("-f%1x%2").arg(width).arg(width / 2), "-o",
                                        work.filePath(QString("blend%1.tif").arg(i))} +
                                layers)) {
            std::fprintf(stderr, "nona or enblend failed\n");
            return 1;
        }
    }
    const double baselineSeconds = double(clock.elapsed()) / 1000.0 / baselineFrames;
    const double baselineFps = 1.0 / baselineSeconds;
    std::printf("nona + enblend per frame (same project, no decoding or encoding): %.2f s, %.3f fps\n", baselineSeconds,
                baselineFps);

    // For example, 15 fps against 10 s per frame (0.1 fps) is a speed-up of 150, and 15 of 30 fps
    // is 0.5 of real time, which just meets that goal.
    const double speedUp = fps / baselineFps;
    const double realTime = fps / take.fps;
    std::printf("Speed-up over nona + enblend: %.1fx (goal >= %.0fx): %s\n", speedUp, speedGoal,
                verdict(speedUp >= speedGoal));
    std::printf("Real time: %.2fx of %d fps (goal >= %.1fx): %s\n", realTime, take.fps, realTimeGoal,
                verdict(realTime >= realTimeGoal));
    // A missed goal is only printed; the exit code is 1 just when a step fails.
    return 0;
}
