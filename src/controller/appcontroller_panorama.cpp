#include "appcontroller.h"

#include "cardbatch.h"
#include "stitchjob.h"
#include "stitchsettings.h"
#include "stitchvideo.h"

#include <QDebug>

void AppController::cancelStitching()
{
    qInfo() << "Stitching cancelled by the user.";
    stitchingCancelled = true;
}

void AppController::stitchPhotosWorker(const QString& targetDir)
{
    stitchPhotoTakes(
        targetDir,
        [this](int from, int to, int value, const QString& text) { emit updateStitchProgress(from, to, value, text); },
        [this] { return stitchingCancelled.load(); });
    tagPanoramasAfterStitch(targetDir);
}

void AppController::stitchVideosWorker(const QString& targetDir)
{
    stitchVideoTakes(
        targetDir, videoStitchOptions(readStitchSettings()),
        [this](int from, int to, int value, const QString& text) { emit updateStitchProgress(from, to, value, text); },
        [this] { return stitchingCancelled.load(); });
}

// A take's Hugin project needs the three copies under their names, so it follows each batch's naming.
void AppController::photosCopied(int cardIndex, const QVector<VerifiedCopy>& copies)
{
    const QVariantMap settings = getSettings();
    for (const VerifiedCopy& copy : copies)
        huginProjects.photoCopied(cardIndex, copy.copyPath, settings);
}
