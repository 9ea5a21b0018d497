/*
 * Runs the photo and video stitch jobs, turning their reports into the controller's stitch signals
 * and handing each job a callback that reads stitchingCancelled.
 */
#include "appcontroller.h"

#include "cardbatch.h"
#include "stitchjob.h"
#include "stitchsettings.h"
#include "stitchvideo.h"

#include <QDebug>

void AppController::cancelStitching()
{
    qInfo() << "Stitching cancelled by the user.";
    // Only a request: a running job learns of it when it next calls its cancel callback.
    stitchingCancelled = true;
}

namespace {

// The stitch jobs' reports: the outcome, then the report it belongs to.
StitchProgress stitchReports(AppController* controller)
{
    return [controller](int from, int to, int value, const QString& text, Outcome outcome) {
        emit controller->updateStitchOutcome(outcomeName(outcome));
        emit controller->updateStitchProgress(from, to, value, text);
    };
}

} // namespace

void AppController::stitchPhotosWorker(const QString& targetDir)
{
    stitchPhotoTakes(targetDir, stitchReports(this), [this] { return stitchingCancelled.load(); });
    // Reached however the stitching ended, a cancel included, as neither its result nor the flag
    // is looked at.
    tagPanoramasAfterStitch(targetDir);
}

void AppController::stitchVideosWorker(const QString& targetDir)
{
    stitchVideoTakes(targetDir, videoStitchOptions(readStitchSettings()), stitchReports(this),
                     [this] { return stitchingCancelled.load(); });
}
