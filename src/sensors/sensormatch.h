#pragma once

// The sensor match: the takes of a folder the copy job filled, the controller's logged events from the CSV files
// of its downloads, one clock offset between them, and for each matched take its sensor files beside the copies.

#include "outcome.h"
#include "sidecars.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QVector>

#include <functional>
#include <optional>

// (from, to, value, text, outcome): value below to while the match runs (outcome Running); the last report's outcome
// is the summary's.
using MatchProgress = std::function<void(int from, int to, int value, const QString& text, Outcome outcome)>;

// Adds a photo take's values to its panorama (path); Written, Kept when it has them already, Failed with reason.
using PanoramaTagger =
    std::function<SidecarResult(const QString& panoramaPath, const SensorValues& values, bool force, QString* reason)>;

// The clock offsets searched unless the INI file's "SensorMaxClockOffset" says otherwise: the time zones' range
// and a little more, either way.
constexpr qint64 defaultMaxClockOffset = 14 * 3600 + 30 * 60;
// The largest "SensorMaxClockOffset" taken, and the largest offset that can be given.
constexpr qint64 maxClockOffsetLimit = 7 * 86400;
constexpr qint64 givenClockOffsetLimit = 20LL * 366 * 86400;

struct MatchOptions {
    double tolerance = 2.0;                   // seconds between a take and its event, once the offset is applied
    bool force = false;                       // rewrite the sensor files this application wrote before
    PanoramaTagger tagPanorama;               // for the photo takes stitched already; none: panoramas are left alone
    qint64 maxOffset = defaultMaxClockOffset; // the offsets searched, either way, in seconds
    std::optional<qint64> offset;             // given outright: no search
};

struct MatchSummary {
    bool started = false; // takes and events were found and compared
    bool offsetFound = false;
    qint64 offset = 0;          // controller time minus camera time, seconds (of the most takes when periods differ)
    QVector<qint64> candidates; // offsets that fit equally, when that stopped the match
    int photoTakes = 0, photosMatched = 0, videoTakes = 0, videosMatched = 0;
    int outside = 0;                       // takes with a camera time outside every logged period
    int written = 0, kept = 0, failed = 0; // files
    QStringList unmatched;                 // take names
    // Done: every take was tagged, every file written; Warned: so, but some takes had no event and were left untagged
    // (named in the log); Failed: no offset believed, files that could not be written; Refused: an input refused, or
    // no takes or no events to compare.
    Outcome outcome = Outcome::Failed;
    QString text; // the last report
};

// A clock offset as the window's field and --offset take it: whole seconds the cameras are behind the
// controller, negative when they are ahead ("12", "-3600", "+7212"). False for anything else or beyond
// givenClockOffsetLimit.
bool parseClockOffset(const QString& text, qint64* seconds);
// The report for a text parseClockOffset refuses.
QString clockOffsetProblem(const QString& text);
// The searched range from the INI settings' "SensorMaxClockOffset" (seconds, 0 to maxClockOffsetLimit), the
// default without it; false with problem for a value that is no such number.
bool maxClockOffsetSetting(const QVariantMap& settings, qint64* seconds, QString* problem);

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
