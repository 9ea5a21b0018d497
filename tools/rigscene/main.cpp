// Usage: rigscene FOLDER [SEED] [--video]
// Writes FOLDER/scene.png and the pictures of one photo take on three cards, FOLDER/cardN/DCIM/100MEDIA/IMG_0001.JPG,
// with --video also a 2 s video take of the scene turning, FOLDER/cardN/DCIM/100MEDIA/CLIP0001.MOV, and prints the
// stitch settings of the simulated rig as INI lines.

#include "rigscene.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>

// Renders one seeded scene, has the same default rig photograph and, on request, film it, and
// prints the settings that match that rig on stdout, apart from the error messages on stderr. The
// photos come before the videos because their loop creates the card folders that the clips go
// into. A failure returns 1 and leaves the files written so far in place.
int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QStringList arguments = application.arguments();
    // Taken out before the arguments are counted, so the switch may stand anywhere and never
    // counts as the folder or the seed.
    const bool video = arguments.removeAll(QStringLiteral("--video")) > 0;
    if (arguments.size() < 2) {
        std::fprintf(stderr, "Usage: rigscene FOLDER [SEED] [--video]\n");
        return 2;
    }
    const QDir folder(arguments.at(1));
    // Text that is no number gives seed 0, not the default 7.
    const quint32 seed = arguments.size() > 2 ? arguments.at(2).toUInt() : 7;
    const QImage scene = rigscene::makeScene({1440, 720}, seed);
    const rigscene::Rig rig;
    QString reason;
    const QVector<QImage> pictures = rigscene::takePictures(scene, rig, &reason);
    if (pictures.isEmpty() || !folder.mkpath(".") || !scene.save(folder.filePath("scene.png"))) {
        // An empty reason means that the pictures were made and the folder or scene.png failed.
        std::fprintf(stderr, "rigscene: %s\n", qPrintable(reason.isEmpty() ? "could not write the scene" : reason));
        return 1;
    }
    for (int k = 0; k < pictures.size(); ++k) {
        const QString media = folder.filePath(QStringLiteral("card%1/DCIM/100MEDIA").arg(k + 1));
        if (!QDir().mkpath(media) || !pictures.at(k).save(media + "/IMG_0001.JPG", "JPG", 95)) {
            std::fprintf(stderr, "rigscene: could not write into %s\n", qPrintable(media));
            return 1;
        }
    }
    if (video) {
        const rigscene::VideoTake take;
        // A copy, so that the settings printed below still describe the photo rig with its own
        // picture size.
        rigscene::Rig filming = rig;
        filming.picture = take.picture;
        QStringList paths;
        for (int k = 0; k < 3; ++k)
            paths << folder.filePath(QStringLiteral("card%1/DCIM/100MEDIA/CLIP0001.MOV").arg(k + 1));
        if (!rigscene::writeVideoTake(scene, filming, take, paths, &reason)) {
            std::fprintf(stderr, "rigscene: %s\n", qPrintable(reason));
            return 1;
        }
    }
    const QVariantMap settings = rigscene::stitchSettings(rig);
    for (auto it = settings.cbegin(); it != settings.cend(); ++it)
        std::printf("%s=%s\n", qPrintable(it.key()), qPrintable(it.value().toString()));
    return 0;
}
