/*
 * Matches sensor logs with takes and tags panoramas with the values found. A match first settles
 * its options, where a bad clock offset or limit ends it as Refused before any take is touched,
 * then hands them to the free matchSensorData. The match and the tagging after a stitch share
 * tagPanorama as their writer, so both tag a panorama the same way.
 */
#include "appcontroller.h"

#include "photosphere.h"
#include "sensorlog.h"
#include "sensormatch.h"

// The sensor match reports through the data bar of the Copy Data tab, like the controller's data jobs.

namespace {

// The panorama library's writer tags the panoramas of matched takes.
SidecarResult tagPanorama(const QString& path, const SensorValues& values, bool force, QString* reason)
{
    PanoramaPose pose;
    pose.heading = values[Heading];
    pose.pitch = values[Pitch];
    pose.roll = values[Roll];
    pose.depth = values[Depth];
    pose.temperature = values[Temperature];
    switch (addPanoramaPose(path, pose, force, reason)) {
    case PoseTagResult::Tagged:
        return SidecarResult::Written;
    case PoseTagResult::AlreadyTagged:
        return SidecarResult::Kept;
    case PoseTagResult::Failed:
        break;
    }
    // Reached by Failed through its break; the switch has no default, so a compiler can warn when
    // a new result is not handled.
    return SidecarResult::Failed;
}

} // namespace

void AppController::matchSensorDataWorker(const QString& takesDir, const QString& csvDir, double tolerance, bool force,
                                          const QString& offset, int maxOffset)
{
    const MatchProgress progress = [this](int from, int to, int value, const QString& text, Outcome outcome) {
        emit updateDataOutcome(outcomeName(outcome));
        emit updateDataProgress(from, to, value, text);
    };
    MatchOptions options;
    options.tolerance = tolerance;
    options.force = force;
    options.tagPanorama = tagPanorama;
    QString problem;
    // Zero or more is taken as the limit itself, so 0 stays 0; a negative value such as -1 means
    // that the setting decides.
    if (maxOffset >= 0)
        options.maxOffset = maxOffset;
    else if (!maxClockOffsetSetting(getSettings(), &options.maxOffset, &problem))
        return progress(0, 1, 1, QStringLiteral("Error: ") + problem + QLatin1Char('.'), Outcome::Refused);
    // Blank text, spaces included, leaves the offset in options as MatchOptions made it, which is
    // not the same as passing "0".
    if (!offset.trimmed().isEmpty()) {
        qint64 seconds = 0;
        if (!parseClockOffset(offset, &seconds))
            return progress(0, 1, 1, clockOffsetProblem(offset), Outcome::Refused);
        options.offset = seconds;
    }
    ::matchSensorData(takesDir, csvDir, options, progress);
}

void AppController::suggestSensorMatchWorker(const QString& csvDir, const QString& takesDir)
{
    // Without such takes nothing is emitted, so a listener cannot wait for an answer.
    if (takesOfLoggedDays(takesDir, csvDir))
        emit sensorMatchSuggested(QStringLiteral("Takes found: use Match Sensor Data to tag them."));
}

void AppController::tagPanoramasAfterStitch(const QString& folder)
{
    tagStitchedPanoramas(folder, tagPanorama);
}

bool AppController::hasSensorData(const QString& csvDir)
{
    return holdsSensorCsv(csvDir);
}
