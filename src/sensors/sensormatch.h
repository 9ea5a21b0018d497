#pragma once

// The sensor match: the takes of a folder the copy job filled, the controller's logged events from the CSV files
// of its downloads, one clock offset between them, and for each matched take its sensor files beside the copies.

#include "sidecars.h"

#include <QString>
#include <QStringList>

#include <functional>

// (from, to, value, text): value below to while the match runs.
using MatchProgress = std::function<void(int from, int to, int value, const QString& text)>;

// Adds a photo take's values to its panorama (path); Written, Kept when it has them already, Failed with reason.
using PanoramaTagger =
    std::function<SidecarResult(const QString& panoramaPath, const SensorValues& values, bool force, QString* reason)>;

struct MatchOptions {
    double tolerance = 2.0;     // seconds between a take and its event, once the offset is applied
    bool force = false;         // rewrite the sensor files this application wrote before
    PanoramaTagger tagPanorama; // for the photo takes stitched already; none: panoramas are left alone
};

struct MatchSummary {
    bool started = false; // takes and events were found and compared
    bool offsetFound = false;
    qint64 offset = 0; // controller time minus camera time, seconds
    int photoTakes = 0, photosMatched = 0, videoTakes = 0, videosMatched = 0;
    int written = 0, kept = 0, failed = 0; // files
    QStringList unmatched;                 // take names
    QString text;                          // the last report
};

// "12 s", "2 min 5 s", "1 h 0 min 12 s".
QString durationText(qint64 seconds);
// "The cameras' clocks are 12 s behind the controller's."
QString offsetSentence(qint64 offset);

// Runs the whole match and reports through progress; the final report's text is also summary.text.
MatchSummary matchSensorData(const QString& takesFolder, const QString& csvFolder, const MatchOptions& options,
                             const MatchProgress& progress);

// The panorama of a photo take, as Stitch Photos names it.
QString panoramaPathOf(const QString& takeBasePath);

// After Stitch Photos: every panorama below folder whose take has a "<base>_sensors.json" gets its values, unless it
// has them already. Returns the number tagged.
int tagStitchedPanoramas(const QString& folder, const PanoramaTagger& tagPanorama);

// Whether takesFolder holds takes shot on a day the CSV files below csvFolder log (in UTC or local time): the hint
// after a download.
bool takesOfLoggedDays(const QString& takesFolder, const QString& csvFolder);
