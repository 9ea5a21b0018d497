// Time to stitch one photo take of the round-trip test's size (a 1440x720 scene, three 400x300 fisheye pictures),
// against Hugin's own "hugin_executor --stitching" of the same project in the same run, which renders and blends
// from the rig's geometry without looking for control points. Informative: there is no goal.
// Usage: bench_stitchphotos [runs]   (default 3; the median is printed)

#include "huginproject.h"
#include "rigscene.h"
#include "stitchtake.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const int runs = std::max(1, argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 3);
    const QStringList missing = missingStitchingTools();
    if (!missing.isEmpty() || QStandardPaths::findExecutable("hugin_executor").isEmpty()) {
        std::fprintf(stderr, "Hugin's tools are not installed (./dev installs them)\n");
        return 1;
    }

    QTemporaryDir work;
    const rigscene::Rig rig;
    QString reason;
    const QVector<QImage> pictures = rigscene::takePictures(rigscene::makeScene({1440, 720}, 7), rig, &reason);
    if (pictures.size() != 3) {
        std::fprintf(stderr, "%s\n", qPrintable(reason));
        return 1;
    }
    // A take as the copy job leaves it, a few degrees off, as in the round-trip test.
    const QVariantMap settings = rigscene::stitchSettings(rig, {{0, 0, 0}, {6, 3, -2}, {5, -2, 3}});
    HuginProjects projects;
    for (int camera = 1; camera <= 3; ++camera) {
        const QString copy = work.filePath(QString("IMG_0001_bench_cam%1.JPG").arg(camera));
        pictures[camera - 1].save(copy, "JPG", 95);
        projects.photoCopied(camera, copy, settings);
    }
    PhotoTake take{"IMG_0001_bench", work.filePath("IMG_0001_bench_hugin.pto"),
                   work.filePath("IMG_0001_bench_pano.jpg")};

    std::vector<double> stitches, baselines;
    for (int run = 0; run < runs; ++run) {
        QFile::remove(take.panoramaPath);
        QElapsedTimer timer;
        timer.start();
        if (!stitchTake(take, {}, &reason)) {
            std::fprintf(stderr, "stitch failed: %s\n", qPrintable(reason));
            return 1;
        }
        stitches.push_back(timer.elapsed() / 1000.0);

        timer.restart();
        QProcess executor;
        executor.setWorkingDirectory(work.path());
        executor.start("hugin_executor", {"--stitching", "--prefix=" + work.filePath("baseline"), take.projectPath});
        if (!executor.waitForFinished(600000) || executor.exitCode() != 0) {
            std::fprintf(stderr, "hugin_executor failed\n");
            return 1;
        }
        baselines.push_back(timer.elapsed() / 1000.0);
    }
    const double stitch = median(stitches), baseline = median(baselines);
    const QImage panorama(take.panoramaPath);
    std::printf("one photo take, 3 pictures of 400x300, panorama %dx%d; median of %d runs\n", panorama.width(),
                panorama.height(), runs);
    std::printf("  baseline hugin_executor --stitching (rig geometry only): %7.2f s\n", baseline);
    std::printf("  Stitch Photos (control points, optimising, tags)      : %7.2f s  (%5.2fx baseline)\n", stitch,
                stitch / baseline);
    return 0;
}
