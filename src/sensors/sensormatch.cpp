/*
 * Gives camera takes the sensor values logged when they were made. Logged events and takes are
 * both reduced to time stamps, one clock offset is found for all of them, and each take is then
 * paired with an event. For a paired take the values at that event go into files beside it and, if
 * asked, into its panorama, while a shared summary counts the outcomes. The JSON written here is
 * also input: panoramas stitched later are tagged from it without matching again.
 */
#include "sensormatch.h"

#include "clockmatch.h"
#include "sensorlog.h"
#include "sidecars.h"
#include "takes.h"

#include <QDateTime>
#include <QDebug>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QtNumeric>

#include <cmath>

namespace {

// The values' keys in "<base>_sensors.json", in SensorValue order.
const char* const valueKeys[SensorValueCount] = {"depth", "temperature", "heading", "roll", "pitch"};

// Indexes into the sensor log's periods, valid as long as that log is unchanged.
struct Event {
    int period = 0;
    int index = 0; // in the period's datasets
};

// Formatted in UTC so that this computer's time zone doesn't shift the camera's time.
QString cameraTimeText(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

// JSON has no NaN, so a missing value becomes null, which tagStitchedPanoramas turns back into
// NaN. Others are rounded to three decimals: 12.34567 becomes 12346 / 1000 = 12.346.
QJsonValue valueJson(double value)
{
    return std::isnan(value) ? QJsonValue() : QJsonValue(qRound64(value * 1000.0) / 1000.0);
}

// The writer, the kind and the five values are read back by tagStitchedPanoramas; renaming or
// retyping them here must be matched there.
QByteArray sensorJson(const Take& take, const CameraTime& time, qint64 offset, const LoggingPeriod& period,
                      const LoggedDataset& event, const SensorValues& values, bool interpolated)
{
    QJsonArray copies;
    for (const TakeCopy& copy : take.copies)
        copies.append(QFileInfo(copy.path).fileName());
    const QJsonObject eventObject{
        {QStringLiteral("type"), QString(QLatin1Char(event.type))},
        {QStringLiteral("file"), QFileInfo(period.csvPath).fileName()},
        {QStringLiteral("dataset"), event.number},
        {QStringLiteral("id"), event.id},
        {QStringLiteral("timestamp"), event.timestamp},
        {QStringLiteral("controllerTime"),
         QDateTime::fromSecsSinceEpoch(event.timestamp, Qt::UTC).toString(Qt::ISODate)},
    };
    QJsonObject object{
        {QStringLiteral("writer"), sidecarWriter()},
        {QStringLiteral("take"), take.name()},
        {QStringLiteral("kind"), take.kind == TakeKind::Photo ? QStringLiteral("photo") : QStringLiteral("video")},
        {QStringLiteral("copies"), copies},
        {QStringLiteral("cameraTime"), cameraTimeText(time.seconds)},
        {QStringLiteral("cameraTimeSource"), time.source},
        {QStringLiteral("offsetSeconds"), offset},
        {QStringLiteral("event"), eventObject},
        {QStringLiteral("interpolated"), interpolated},
    };
    for (int v = 0; v < SensorValueCount; ++v)
        object.insert(QLatin1String(valueKeys[v]), valueJson(values[v]));
    return QJsonDocument(object).toJson();
}

// The datasets from a video's start event to the next video start or the end of its logging period.
QByteArray videoCsv(const LoggingPeriod& period, int index)
{
    QByteArray text = sensorCsvHeader();
    for (int i = index; i < period.datasets.size(); ++i) {
        // The dataset at index is itself a video start, so only later ones end the section: with
        // starts at 4 and 9 it holds datasets 4 to 8. The lines are copied as logged, with their
        // own line ends.
        if (i > index && period.datasets[i].type == 'v')
            break;
        text += period.datasets[i].line;
    }
    return text;
}

// Funnels the outcome of each write or tag into the summary, which it holds by reference and which
// must outlive it.
class Writer {
public:
    Writer(MatchSummary& summary, bool force) : summary(summary), force(force) {}

    void write(const QString& path, const QByteArray& content, bool (*isOurs)(const QByteArray&))
    {
        QString reason;
        // count takes reason by reference and reads it in its body, after writeSidecar has filled
        // it, whatever order the arguments are evaluated in.
        count(path, writeSidecar(path, content, force, isOurs, &reason), reason);
    }

    // Goes through count as well, so panoramas and sidecars share the same totals.
    void tag(const QString& panorama, const SensorValues& values, const PanoramaTagger& tagPanorama)
    {
        QString reason;
        count(panorama, tagPanorama(panorama, values, force, &reason), reason);
    }

    void count(const QString& path, SidecarResult result, const QString& reason)
    {
        switch (result) {
        case SidecarResult::Written:
            ++summary.written;
            qInfo().noquote() << QStringLiteral("Sensors: wrote %1").arg(path);
            break;
        case SidecarResult::Kept:
            ++summary.kept;
            break;
        // Counted as kept like the case above, but logged, since even a forced run leaves such a
        // file alone.
        case SidecarResult::NotOurs:
            ++summary.kept;
            qWarning().noquote()
                << QStringLiteral("Sensors: %1 was not written by this application and is left as it is").arg(path);
            break;
        case SidecarResult::Failed:
            ++summary.failed;
            qWarning().noquote() << QStringLiteral("Sensors: could not write %1: %2").arg(path, reason);
            break;
        }
    }

private:
    MatchSummary& summary;
    bool force;
};

// Ends a run before any matching. It reports step 1 of 1 to complete the progress display, and
// returns the summary with started not yet set.
MatchSummary refused(MatchSummary summary, const QString& text, const MatchProgress& progress)
{
    summary.text = QStringLiteral("Error: ") + text;
    qWarning().noquote() << QStringLiteral("Sensors:") << summary.text;
    progress(0, 1, 1, summary.text);
    return summary;
}

// The offset is controller time minus camera time, so a positive one means the cameras run behind.
QString inCameras(qint64 offset)
{
    if (offset == 0)
        return QStringLiteral("cameras in step with the controller");
    return QStringLiteral("cameras %1 %2 the controller")
        .arg(durationText(std::llabs(offset)), offset > 0 ? QStringLiteral("behind") : QStringLiteral("ahead of"));
}

} // namespace

// Expects no negative value: callers pass the absolute offset and put the direction into words.
// 3725 gives 1 h 2 min 5 s, where 3725 / 60 is 62 and its remainder by 60 is 2.
QString durationText(qint64 seconds)
{
    if (seconds < 60)
        return QStringLiteral("%1 s").arg(seconds);
    if (seconds < 3600)
        return QStringLiteral("%1 min %2 s").arg(seconds / 60).arg(seconds % 60);
    return QStringLiteral("%1 h %2 min %3 s").arg(seconds / 3600).arg(seconds / 60 % 60).arg(seconds % 60);
}

// An offset of 90 reads as 1 min 30 s behind, one of -90 as 1 min 30 s ahead of.
QString offsetSentence(qint64 offset)
{
    if (offset == 0)
        return QStringLiteral("The cameras' clocks agree with the controller's.");
    return QStringLiteral("The cameras' clocks are %1 %2 the controller's.")
        .arg(durationText(std::llabs(offset)), offset > 0 ? QStringLiteral("behind") : QStringLiteral("ahead of"));
}

// Works in three passes: the inputs are checked and read, the takes are dated and paired with
// events, and the files are written. Nothing is written before the pairing of all takes is
// settled.
MatchSummary matchSensorData(const QString& takesFolder, const QString& csvFolder, const MatchOptions& options,
                             const MatchProgress& progress)
{
    MatchSummary summary;
    if (takesFolder.isEmpty())
        return refused(summary, QStringLiteral("Please choose the folder of the takes (the Copy Files destination)."),
                       progress);
    if (csvFolder.isEmpty())
        return refused(summary, QStringLiteral("Please choose the folder of the CSV files (the data destination)."),
                       progress);
    for (const QString& folder : {takesFolder, csvFolder}) {
        if (!QFileInfo(folder).isDir())
            return refused(summary, QStringLiteral("%1 is not a folder.").arg(folder), progress);
    }
    // NaN would slip through both comparisons, hence the test for a finite number first. The upper
    // bound also limits the work of findClockOffset, which counts each whole second within reach:
    // 3600 already means up to 7201 offsets for one pair.
    if (!std::isfinite(options.tolerance) || options.tolerance < 0 || options.tolerance > 3600)
        return refused(summary, QStringLiteral("The tolerance must be between 0 and 3600 seconds."), progress);

    // The number of takes isn't known yet, so this uses a provisional total that is replaced
    // below.
    progress(0, 2, 1, QStringLiteral("Reading the sensor data ..."));
    const SensorLog log = readSensorLog(csvFolder);
    for (const QString& problem : log.problems)
        qWarning().noquote() << QStringLiteral("Sensors:") << problem;
    // Filled side by side: eventStamps[i] is the time of events[i], so an index returned by the
    // matching can be used in both.
    QVector<Event> events;
    QVector<Stamp> eventStamps;
    for (int p = 0; p < log.periods.size(); ++p) {
        const QVector<LoggedDataset>& datasets = log.periods[p].datasets;
        for (int i = 0; i < datasets.size(); ++i) {
            if (datasets[i].type == 0)
                continue;
            events.append({p, i});
            eventStamps.append({datasets[i].type, datasets[i].timestamp});
        }
    }
    const QVector<Take> takes = findTakes(takesFolder);
    if (takes.isEmpty())
        return refused(summary, QStringLiteral("No takes found in %1.").arg(takesFolder), progress);
    if (events.isEmpty())
        return refused(summary, QStringLiteral("No video or photo events in the CSV files in %1.").arg(csvFolder),
                       progress);

    // Set once the inputs have proved usable; the refusals above return without it.
    summary.started = true;
    // One step for the sensor data, two for each take and one for the closing text. Three takes
    // give 8: reading uses 2 to 4, tagging 5 to 7, and the last call reports 8.
    const int total = 2 * takes.size() + 2;
    int step = 1;
    QVector<CameraTime> times(takes.size());
    QVector<Stamp> takeStamps;
    QVector<int> stampTake; // take index of each stamp
    for (int t = 0; t < takes.size(); ++t) {
        const Take& take = takes[t];
        (take.kind == TakeKind::Photo ? summary.photoTakes : summary.videoTakes)++;
        progress(0, total, ++step, QStringLiteral("Reading %1 ...").arg(take.name()));
        times[t] = takeCameraTime(take);
        // An undated take gets no stamp but stays in the list, and is reported as unmatched later.
        if (!times[t].valid) {
            qWarning().noquote() << QStringLiteral("Sensors: take %1 has no camera time").arg(take.name());
            continue;
        }
        qInfo().noquote() << QStringLiteral("Sensors: take %1 at %2 on the cameras' clocks, from the %3")
                                 .arg(take.name(), cameraTimeText(times[t].seconds), times[t].source);
        takeStamps.append({take.kind == TakeKind::Photo ? 'p' : 'v', times[t].seconds});
        // Stamps can be fewer than takes, so each remembers its take: if the second of three has
        // no time, stampTake holds 0 and 2.
        stampTake.append(t);
    }

    // A single offset serves all takes, which presumes that the cameras' clocks agree among
    // themselves.
    const ClockOffset offset = findClockOffset(takeStamps, eventStamps, options.tolerance);
    summary.offsetFound = offset.found && offset.linedUp > 0;
    summary.offset = offset.seconds;
    // Stays at -1 throughout when no offset was found, so the loop below lists every take as
    // unmatched and writes nothing.
    QVector<int> eventOfStamp(takeStamps.size(), -1);
    if (summary.offsetFound) {
        qInfo().noquote() << QStringLiteral("Sensors:") << offsetSentence(offset.seconds);
        eventOfStamp = matchToEvents(takeStamps, eventStamps, offset.seconds, options.tolerance);
    }

    Writer writer(summary, options.force);
    QVector<int> eventOfTake(takes.size(), -1);
    // Translates from stamp numbers back to take numbers; takes without a stamp keep their -1.
    for (int s = 0; s < takeStamps.size(); ++s)
        eventOfTake[stampTake[s]] = eventOfStamp[s];
    for (int t = 0; t < takes.size(); ++t) {
        const Take& take = takes[t];
        progress(0, total, ++step, QStringLiteral("Tagging %1 ...").arg(take.name()));
        if (eventOfTake[t] < 0) {
            summary.unmatched << take.name();
            qWarning().noquote()
                << QStringLiteral("Sensors: no event for take %1%2")
                       .arg(take.name(), times[t].valid
                                             ? QStringLiteral(" (camera time %1)").arg(cameraTimeText(times[t].seconds))
                                             : QString());
            // Skipping here leaves files from an earlier match beside this take untouched.
            continue;
        }
        (take.kind == TakeKind::Photo ? summary.photosMatched : summary.videosMatched)++;
        const Event& event = events[eventOfTake[t]];
        const LoggingPeriod& period = log.periods[event.period];
        const LoggedDataset& dataset = period.datasets[event.index];
        bool interpolated = false;
        // Gaps are filled from neighbouring datasets, and the flag goes into the JSON so that a
        // reader can tell filled values from logged ones.
        const SensorValues values = valuesAt(period, event.index, &interpolated);
        writer.write(take.basePath + QStringLiteral("_sensors.json"),
                     sensorJson(take, times[t], offset.seconds, period, dataset, values, interpolated),
                     isOurSensorJson);
        if (take.kind == TakeKind::Video) {
            writer.write(take.basePath + QStringLiteral("_sensors.csv"), videoCsv(period, event.index), isOurSensorCsv);
            // A video gets the logged course of its dive section as CSV; the XMP files and the
            // panorama below are for photos.
            continue;
        }
        const QByteArray xmp = xmpSidecarText(values);
        // Each copy gets its own sidecar, named by appending to the full file name, so copies with
        // the same base but different extensions don't collide.
        for (const TakeCopy& copy : take.copies)
            writer.write(copy.path + QStringLiteral(".xmp"), xmp, isOurXmpSidecar);
        // The panorama may not have been stitched yet; tagStitchedPanoramas can then tag it later
        // from the JSON written above.
        if (options.tagPanorama && QFileInfo::exists(panoramaPathOf(take.basePath)))
            writer.tag(panoramaPathOf(take.basePath), values, options.tagPanorama);
    }

    if (!summary.offsetFound)
        summary.text = QStringLiteral("Error: No take lines up with a logged event of its kind.");
    else
        summary.text = QStringLiteral("Matched %1/%2 photo takes and %3/%4 video takes (%5).")
                           .arg(summary.photosMatched)
                           .arg(summary.photoTakes)
                           .arg(summary.videosMatched)
                           .arg(summary.videoTakes)
                           .arg(inCameras(offset.seconds));
    // Put in front of the result so that failed writes show first. Without an offset nothing was
    // written and nothing can have failed, so two error texts don't pile up.
    if (summary.failed > 0)
        summary.text =
            QStringLiteral("Error: Could not write %1 files: see the log. ").arg(summary.failed) + summary.text;
    qInfo().noquote()
        << QStringLiteral("Sensors: %1 files written, %2 left as they were").arg(summary.written).arg(summary.kept);
    qInfo().noquote() << QStringLiteral("Sensors:") << summary.text;
    progress(0, total, total, summary.text);
    return summary;
}

// Builds the name only; the callers check whether the file exists.
QString panoramaPathOf(const QString& takeBasePath)
{
    return takeBasePath + QStringLiteral("_pano.jpg");
}

// Starts from the JSON files, not from the panoramas, since they hold the values. Returns how many
// panoramas were newly tagged.
int tagStitchedPanoramas(const QString& folder, const PanoramaTagger& tagPanorama)
{
    int tagged = 0;
    QDirIterator it(folder, {QStringLiteral("*_sensors.json")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // Cutting the suffix recovers the take's base path: a/b_sensors.json gives a/b, and the
        // panorama is looked for at a/b_pano.jpg.
        const QString base = path.left(path.size() - int(qstrlen("_sensors.json")));
        if (!QFileInfo::exists(panoramaPathOf(base)))
            continue;
        QFile file(path);
        // At most 1048576 bytes are read. A file that is longer, unreadable or no JSON ends up as
        // an empty object, which the writer check below then passes over.
        const QJsonObject object =
            file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.read(1 << 20)).object() : QJsonObject();
        if (object.value(QStringLiteral("writer")).toString() != sidecarWriter() ||
            object.value(QStringLiteral("kind")).toString() != QLatin1String("photo"))
            continue;
        SensorValues values;
        for (int v = 0; v < SensorValueCount; ++v) {
            const QJsonValue value = object.value(QLatin1String(valueKeys[v]));
            // Undoes valueJson: null, a missing key or a value of another type all become NaN, so
            // no false zero reaches the tags.
            values[v] = value.isDouble() ? value.toDouble() : qQNaN();
        }
        QString reason;
        // Never forced, so this can be repeated over the same folder; only panoramas reported as
        // written are counted.
        switch (tagPanorama(panoramaPathOf(base), values, false, &reason)) {
        case SidecarResult::Written:
            ++tagged;
            qInfo().noquote() << QStringLiteral("Sensors: tagged %1").arg(panoramaPathOf(base));
            break;
        case SidecarResult::Failed:
            qWarning().noquote() << QStringLiteral("Sensors: could not tag %1: %2").arg(panoramaPathOf(base), reason);
            break;
        // A panorama that was kept or isn't ours is no error here and is passed over without a
        // message.
        default:
            break;
        }
    }
    return tagged;
}

// A coarse test by calendar day, without matching or writing: no offset is applied, so cameras
// whose date is wrong can miss.
bool takesOfLoggedDays(const QString& takesFolder, const QString& csvFolder)
{
    QSet<QDate> days;
    if (takesFolder.isEmpty() || csvFolder.isEmpty())
        return false;
    for (const LoggingPeriod& period : readSensorLog(csvFolder).periods) {
        for (const LoggedDataset& dataset : period.datasets) {
            // Cameras may be set to UTC or to local time, so both dates count. At two hours east
            // of UTC, a dataset of 23:30 UTC belongs to that day and, at 01:30 local time, to the
            // next.
            days.insert(QDateTime::fromSecsSinceEpoch(dataset.timestamp, Qt::UTC).date());
            days.insert(QDateTime::fromSecsSinceEpoch(dataset.timestamp).date());
        }
    }
    // Without logged days no take can fit, which spares the search through the takes.
    if (days.isEmpty())
        return false;
    for (const Take& take : findTakes(takesFolder)) {
        const CameraTime time = takeCameraTime(take);
        // Read as UTC to get the date the camera showed; the first take that fits settles the
        // answer.
        if (time.valid && days.contains(QDateTime::fromSecsSinceEpoch(time.seconds, Qt::UTC).date()))
            return true;
    }
    return false;
}
