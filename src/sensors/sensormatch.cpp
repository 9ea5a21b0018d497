/*
 * Pairs camera takes with the events the controller logged and writes the sensor values of each
 * paired event beside the take. matchSensorData runs the whole course: it checks its input, reads
 * periods and takes, has resolveOffsets find the clock offset of each period, pairs takes with
 * events, and hands the files to a Writer that counts results in the shared summary. Indices link
 * the stages (take to stamp, stamp to session and event, event to dataset), so those lists must
 * stay in step. tagStitchedPanoramas later works from the JSON files written here, without
 * matching again.
 */
#include "sensormatch.h"

#include "clockmatch.h"
#include "newfile.h"
#include "regularfile.h"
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
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QtNumeric>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace {

// The values' keys in "<base>_sensors.json", in SensorValue order.
const char* const valueKeys[SensorValueCount] = {"depth", "temperature", "heading", "roll", "pitch"};

// One logging period's events, and the offset its takes are matched at.
struct Session {
    // Index in the log's periods, not in the list of sessions: periods without events get no
    // session, so the two can differ.
    int period = 0;
    QVector<Span> spans;         // the period's one span
    QVector<Stamp> events;       // in time order
    // Grows together with events: entry i here belongs to event i there.
    QVector<int> datasetOfEvent; // index in the period's datasets
    // Stays not found until resolveOffsets settles it; a session left so takes no part in the
    // pairing.
    ClockOffset offset;
};

QString cameraTimeText(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

// NaN becomes JSON null, which tagStitchedPanoramas turns back into NaN. Other values are rounded
// to three decimals: 12.34567 is written as 12.346.
QJsonValue valueJson(double value)
{
    return std::isnan(value) ? QJsonValue() : QJsonValue(qRound64(value * 1000.0) / 1000.0);
}

// The event's own number, id and time are stored even where values were interpolated from other
// datasets; the interpolated flag is what tells the two cases apart.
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
        // The dataset at index is itself a video start, so the test begins with the one after it.
        // Photo events do not end the video's stretch.
        if (i > index && period.datasets[i].type == 'v')
            break;
        text += period.datasets[i].line;
    }
    return text;
}

// Writes the sensor files; new ones wait in a batch, whose flushes to the device are waited for together.
class Writer {
public:
    Writer(MatchSummary& summary, bool force) : summary(summary), force(force) {}

    // Only a forced write over an existing file happens at once; the rest is queued and counted at
    // a flush. The queue keeps neither isOurs nor update, so these matter only on the forced path,
    // and the queue never holds on to a caller's local variables through them.
    void write(const QString& path, const QByteArray& content, bool (*isOurs)(const QByteArray&),
               const SidecarUpdate& update = {})
    {
        if (force && QFileInfo::exists(path)) {
            QString reason;
            // count takes reason by reference, so it sees the text writeSidecar puts there. Passed
            // by value, it could be copied before that call ran.
            count(path, writeSidecar(path, content, force, isOurs, &reason, update), reason);
            return;
        }
        // The result starts as Failed, so an entry that got no other result would be counted as a
        // failure and not as written.
        pending.append({path, content, NewFileResult::Failed, QString()});
        if (pending.size() >= batchSize)
            flush();
    }

    // Writes the queue and counts each file by its result. There is no destructor to do this, so
    // the owner must call it after the last write, or up to batchSize - 1 files are never written.
    void flush()
    {
        writeNewFiles(pending);
        for (const NewFile& file : qAsConst(pending)) {
            switch (file.result) {
            case NewFileResult::Written:
                count(file.path, SidecarResult::Written, QString());
                break;
            case NewFileResult::AlreadyExists:
                count(file.path, SidecarResult::Kept, QString());
                break;
            case NewFileResult::Failed:
                count(file.path, SidecarResult::Failed, file.reason);
                break;
            }
        }
        pending.clear();
    }

    // Tags at once, outside the batch, since the panorama already exists. The result goes into the
    // same counts as the sidecar files.
    void tag(const QString& panorama, const SensorValues& values, const PanoramaTagger& tagPanorama)
    {
        QString reason;
        count(panorama, tagPanorama(panorama, values, force, &reason), reason);
    }

    // The one place where results reach the summary. A file that is not ours adds to kept as an
    // ordinary kept one does, but is also logged as a warning.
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
    static constexpr int batchSize = 1024;
    // A reference to the caller's summary, which must outlive the writer and holds the full counts
    // only after the last flush.
    MatchSummary& summary;
    bool force;
    QVector<NewFile> pending;
};

// Takes a copy of the summary and returns it marked as refused. The progress call reports step 1
// of 1, so a listener sees the run as ended.
MatchSummary refused(MatchSummary summary, const QString& text, const MatchProgress& progress)
{
    summary.text = QStringLiteral("Error: ") + text;
    summary.outcome = Outcome::Refused;
    qWarning().noquote() << QStringLiteral("Sensors:") << summary.text;
    progress(0, 1, 1, summary.text, summary.outcome);
    return summary;
}

// The offset is controller time minus camera time, so a positive one means the cameras are behind:
// 90 gives "cameras 1 min 30 s behind the controller".
QString inCameras(qint64 offset)
{
    if (offset == 0)
        return QStringLiteral("cameras in step with the controller");
    return QStringLiteral("cameras %1 %2 the controller")
        .arg(durationText(std::llabs(offset)), offset > 0 ? QStringLiteral("behind") : QStringLiteral("ahead of"));
}

// "12 (cameras 12 s behind)": the value to give, and what it means.
QString candidateText(qint64 offset)
{
    if (offset == 0)
        return QStringLiteral("0 (cameras in step)");
    return QStringLiteral("%1 (cameras %2 %3)")
        .arg(offset)
        .arg(durationText(std::llabs(offset)), offset > 0 ? QStringLiteral("behind") : QStringLiteral("ahead"));
}

// The takes of the sessions resolved so far, at their offsets; the others are left for a search of their own.
QVector<Stamp> takesLeft(const QVector<Session>& sessions, const QVector<Stamp>& takes, double tolerance)
{
    QVector<Stamp> left;
    for (const Stamp& take : takes) {
        if (std::none_of(sessions.begin(), sessions.end(), [&](const Session& session) {
                return session.offset.found &&
                       insideSpans(session.spans, take.seconds, session.offset.seconds, tolerance);
            }))
            left.append(take);
    }
    return left;
}

// The offset of each session: given, or the one that lines up the takes of all periods, for each period whose
// takes it lines up there; a period it leaves out, or every period when offsets fit the whole equally, gets a
// search of its own among the takes no other period holds (cameras set again between dives). Returns the
// candidates when offsets fit equally and nothing was chosen for them.
QVector<qint64> resolveOffsets(QVector<Session>& sessions, const QVector<Stamp>& takes, const MatchOptions& options)
{
    const double tolerance = options.tolerance;
    // A given offset is applied to every session without a search or a minimum of lined up takes.
    // Returning here also means that no candidates are reported.
    if (options.offset) {
        for (Session& session : sessions)
            session.offset = offsetAt(takes, session.events, session.spans, *options.offset, tolerance);
        return {};
    }
    QVector<Stamp> events;
    QVector<Span> spans;
    for (const Session& session : qAsConst(sessions)) {
        events += session.events;
        spans += session.spans;
    }
    // All periods are searched together first, so a period with too few takes to settle an offset
    // alone can profit from the others.
    const ClockOffset overall = findClockOffset(takes, events, spans, options.maxOffset, tolerance);
    // An ambiguous result is only logged here. The sessions stay unresolved, so the loop further
    // down searches each one by itself.
    if (overall.ambiguous()) {
        qWarning().noquote() << QStringLiteral("Sensors: %1 takes line up at each of the offsets %2")
                                    .arg(overall.linedUp)
                                    .arg(std::accumulate(overall.candidates.begin(), overall.candidates.end(),
                                                         QString(), [](const QString& text, qint64 offset) {
                                                             return text + QStringLiteral(" %1").arg(offset);
                                                         }));
    } else if (overall.found) {
        for (Session& session : sessions) {
            const ClockOffset at = offsetAt(takes, session.events, session.spans, overall.seconds, tolerance);
            // One take is enough here, as the offset was already accepted over all periods, but at
            // least half of those inside must line up: 3 of 6 pass (6 >= 6), 3 of 7 do not (6 <
            // 7).
            if (at.linedUp > 0 && 2 * at.linedUp >= at.inside)
                session.offset = at;
        }
    } else {
        qInfo().noquote() << QStringLiteral("Sensors: the best offset over all periods, %1 s, lines up %2 takes "
                                            "and %3 lie inside the periods at it")
                                 .arg(overall.seconds)
                                 .arg(overall.linedUp)
                                 .arg(overall.inside);
    }
    QVector<qint64> candidates;
    // Order matters: a session resolved in one round holds its takes, and the next round's search
    // no longer sees them. That is why the takes left are worked out anew each time.
    for (Session& session : sessions) {
        if (session.offset.found)
            continue;
        const QVector<Stamp> left = takesLeft(sessions, takes, tolerance);
        const ClockOffset own = findClockOffset(left, session.events, session.spans, options.maxOffset, tolerance);
        if (own.found)
            session.offset = own;
        else if (own.ambiguous())
            candidates += own.candidates;
    }
    const bool anyFound =
        std::any_of(sessions.begin(), sessions.end(), [](const Session& session) { return session.offset.found; });
    // The candidates of the joint search are a last resort: they are reported only when no session
    // has an offset and no session's own search named any.
    if (!anyFound && candidates.isEmpty())
        candidates = overall.candidates;
    // std::unique drops only neighbouring duplicates, so the list must be sorted first. Duplicates
    // arise when two periods name the same offset.
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
    return candidates;
}

// "A, B and C".
QString listText(const QStringList& items)
{
    // No items give an empty text and a single one is returned as it is, so the code below can
    // rely on at least two.
    if (items.size() < 2)
        return items.join(QString());
    return QStringList(items.mid(0, items.size() - 1)).join(QStringLiteral(", ")) + QStringLiteral(" and ") +
           items.last();
}

// Builds the closing message. With candidates but no offset it is the ambiguity error alone; when
// some periods were resolved and others were ambiguous, the error comes first and the counts of
// matched takes follow. The offsets are the keys of a map, hence distinct and ascending.
QString endText(const MatchSummary& summary, const QList<qint64>& offsets, qint64 maxOffset)
{
    QString ambiguity;
    if (!summary.candidates.isEmpty()) {
        QStringList candidates;
        for (qint64 offset : summary.candidates)
            candidates << candidateText(offset);
        ambiguity = QStringLiteral("Error: Ambiguous clock offset: %1 fit equally; give it with --offset or in the "
                                   "Camera clock offset field.")
                        .arg(listText(candidates));
        if (!summary.offsetFound)
            return ambiguity;
        ambiguity += QLatin1Char(' ');
    }
    if (!summary.offsetFound)
        return QStringLiteral("Error: No clock offset within %1 lines up the takes with the logged events.")
            .arg(durationText(maxOffset));
    QStringList clocks;
    for (qint64 offset : offsets)
        clocks << inCameras(offset);
    QString text = QStringLiteral("Matched %1/%2 photo takes and %3/%4 video takes (%5)")
                       .arg(summary.photosMatched)
                       .arg(summary.photoTakes)
                       .arg(summary.videosMatched)
                       .arg(summary.videoTakes)
                       .arg(listText(clocks));
    if (summary.outside > 0)
        text += QStringLiteral("; %1 takes lie outside the logged periods").arg(summary.outside);
    return ambiguity + text + QLatin1Char('.');
}

} // namespace

// Accepts whole seconds with an optional sign and spaces around them: " -90 " gives -90, while an
// empty text or "1.5" is turned down. On false, seconds is left untouched.
bool parseClockOffset(const QString& text, qint64* seconds)
{
    static const QRegularExpression number(QStringLiteral("^\\s*[-+]?\\d{1,10}\\s*$"));
    if (!number.match(text).hasMatch())
        return false;
    bool ok = false;
    // The pattern allows ten digits at most, which fit in 64 bits, so the limit check below works
    // on the true value.
    const qint64 value = text.trimmed().toLongLong(&ok);
    if (!ok || std::llabs(value) > givenClockOffsetLimit)
        return false;
    *seconds = value;
    return true;
}

QString clockOffsetProblem(const QString& text)
{
    return QStringLiteral("Error: The camera clock offset is a whole number of seconds, the cameras behind the "
                          "controller (negative: ahead), not \"%1\".")
        .arg(text);
}

// The default is stored before anything is checked, so seconds is usable even when this returns
// false. A missing key is no error, but a blank value is, because it does not parse as a number.
// Problem is set only on false.
bool maxClockOffsetSetting(const QVariantMap& settings, qint64* seconds, QString* problem)
{
    const QString key = QStringLiteral("SensorMaxClockOffset");
    *seconds = defaultMaxClockOffset;
    if (!settings.contains(key))
        return true;
    bool ok = false;
    const QString text = settings.value(key).toString().trimmed();
    const qint64 value = text.toLongLong(&ok);
    if (!ok || value < 0 || value > maxClockOffsetLimit) {
        *problem = QStringLiteral("The setting SensorMaxClockOffset is not a number of seconds from 0 to %1: \"%2\"")
                       .arg(maxClockOffsetLimit)
                       .arg(text);
        return false;
    }
    *seconds = value;
    return true;
}

// Expects a duration without a sign: a negative number would take the first branch whatever its
// size, so callers with an offset pass its absolute value. 59 gives "59 s" and 3725 gives "1 h 2
// min 5 s".
QString durationText(qint64 seconds)
{
    if (seconds < 60)
        return QStringLiteral("%1 s").arg(seconds);
    if (seconds < 3600)
        return QStringLiteral("%1 min %2 s").arg(seconds / 60).arg(seconds % 60);
    // The minutes are those left after whole hours: 3725 / 60 is 62, and 62 % 60 is 2.
    return QStringLiteral("%1 h %2 min %3 s").arg(seconds / 3600).arg(seconds / 60 % 60).arg(seconds % 60);
}

QString offsetSentence(qint64 offset)
{
    if (offset == 0)
        return QStringLiteral("The cameras' clocks agree with the controller's.");
    return QStringLiteral("The cameras' clocks are %1 %2 the controller's.")
        .arg(durationText(std::llabs(offset)), offset > 0 ? QStringLiteral("behind") : QStringLiteral("ahead of"));
}

// Runs the match from start to end. Refusals come before anything is written; after them each take
// is either matched and gets its files, or is listed as unmatched. Failures to write do not stop
// the run: they are counted and decide the outcome at the end.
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
    // The test for a finite number is needed because comparisons with NaN are false, so NaN would
    // slip past both range checks.
    if (!std::isfinite(options.tolerance) || options.tolerance < 0 || options.tolerance > 3600)
        return refused(summary, QStringLiteral("The tolerance must be between 0 and 3600 seconds."), progress);
    if (options.maxOffset < 0 || options.maxOffset > maxClockOffsetLimit)
        return refused(
            summary,
            QStringLiteral("The largest clock offset must be between 0 and %1 seconds.").arg(maxClockOffsetLimit),
            progress);
    if (options.offset && std::llabs(*options.offset) > givenClockOffsetLimit)
        return refused(
            summary,
            QStringLiteral("The camera clock offset must be within %1 seconds either way.").arg(givenClockOffsetLimit),
            progress);

    progress(0, 2, 1, QStringLiteral("Reading the sensor data ..."), Outcome::Running);
    const SensorLog log = readSensorLog(csvFolder);
    // Unreadable files and skipped lines are logged only; the match goes on with what could be
    // read.
    for (const QString& problem : log.problems)
        qWarning().noquote() << QStringLiteral("Sensors:") << problem;
    QVector<Session> sessions;
    for (int p = 0; p < log.periods.size(); ++p) {
        const QVector<LoggedDataset>& datasets = log.periods[p].datasets;
        Session session;
        session.period = p;
        // first() and last() need a period that is not empty, which readSensorLog ensures, and
        // they are the earliest and latest times because the datasets are sorted.
        session.spans = {{datasets.first().timestamp, datasets.last().timestamp}};
        for (int i = 0; i < datasets.size(); ++i) {
            if (datasets[i].type == 0)
                continue;
            session.events.append({datasets[i].type, datasets[i].timestamp});
            session.datasetOfEvent.append(i);
        }
        // A period without events cannot be matched and is left out, so a take made during it
        // counts as outside the logged periods.
        if (!session.events.isEmpty())
            sessions.append(session);
    }
    const QVector<Take> takes = findTakes(takesFolder);
    if (takes.isEmpty())
        return refused(summary, QStringLiteral("No takes found in %1.").arg(takesFolder), progress);
    if (sessions.isEmpty())
        return refused(summary, QStringLiteral("No video or photo events in the CSV files in %1.").arg(csvFolder),
                       progress);

    summary.started = true;
    // One step per take for reading and one for tagging, plus the first and the last report. Ten
    // takes make 22: step 1 reads the data, 2 to 11 read the takes, 12 to 21 tag them, and 22
    // closes.
    const int total = 2 * takes.size() + 2;
    int step = 1;
    QVector<CameraTime> times(takes.size());
    QVector<Stamp> takeStamps;
    QVector<int> stampTake; // take index of each stamp
    for (int t = 0; t < takes.size(); ++t) {
        const Take& take = takes[t];
        (take.kind == TakeKind::Photo ? summary.photoTakes : summary.videoTakes)++;
        progress(0, total, ++step, QStringLiteral("Reading %1 ...").arg(take.name()), Outcome::Running);
        times[t] = takeCameraTime(take);
        // A take without a camera time gets no stamp but still counts among the photo or video
        // takes, so it ends up unmatched and keeps the outcome from being Done.
        if (!times[t].valid) {
            qWarning().noquote() << QStringLiteral("Sensors: take %1 has no camera time").arg(take.name());
            continue;
        }
        qInfo().noquote() << QStringLiteral("Sensors: take %1 at %2 on the cameras' clocks, from the %3")
                                 .arg(take.name(), cameraTimeText(times[t].seconds), times[t].source);
        takeStamps.append({take.kind == TakeKind::Photo ? 'p' : 'v', times[t].seconds});
        stampTake.append(t);
    }

    summary.candidates = resolveOffsets(sessions, takeStamps, options);
    // Each take from the period that holds it at that period's offset, paired there, each take once.
    QVector<int> sessionOfStamp(takeStamps.size(), -1), eventOfStamp(takeStamps.size(), -1);
    QMap<qint64, int> matchedAt; // takes matched at each offset
    for (int s = 0; s < sessions.size(); ++s) {
        const Session& session = sessions[s];
        if (!session.offset.found)
            continue;
        // Adding zero creates the map entry, so an offset that was found is reported even when not
        // one take is paired at it.
        matchedAt[session.offset.seconds] += 0;
        QVector<Stamp> held;
        QVector<int> heldStamp;
        for (int i = 0; i < takeStamps.size(); ++i) {
            // Where periods overlap at their offsets, the first session to hold a take keeps it;
            // without this test a later session could claim it again and overwrite its event.
            if (sessionOfStamp[i] < 0 &&
                insideSpans(session.spans, takeStamps[i].seconds, session.offset.seconds, options.tolerance)) {
                held.append(takeStamps[i]);
                heldStamp.append(i);
                sessionOfStamp[i] = s;
            }
        }
        // The result is indexed like held and not like takeStamps, hence the way back through
        // heldStamp.
        const QVector<int> eventOf = matchToEvents(held, session.events, session.offset.seconds, options.tolerance);
        for (int h = 0; h < held.size(); ++h) {
            eventOfStamp[heldStamp[h]] = eventOf[h];
            matchedAt[session.offset.seconds] += eventOf[h] >= 0;
        }
    }
    summary.offsetFound = !matchedAt.isEmpty();
    if (summary.offsetFound) {
        for (auto it = matchedAt.cbegin(); it != matchedAt.cend(); ++it) {
            qInfo().noquote() << QStringLiteral("Sensors:") << offsetSentence(it.key());
            // Picks the offset with the most matched takes: with 4 at offset 5 and 9 at offset 12
            // it ends at 12. An offset that is not in the map counts as -1, so a sole offset is
            // chosen even with no match. On a tie the one already chosen stays.
            if (it.value() > matchedAt.value(summary.offset, -1))
                summary.offset = it.key();
        }
        // Counts stamps only: takes without a camera time are unmatched but not outside.
        summary.outside = int(std::count(sessionOfStamp.begin(), sessionOfStamp.end(), -1));
    }

    Writer writer(summary, options.force);
    // The reverse of stampTake; -1 marks a take without a camera time.
    QVector<int> stampOfTake(takes.size(), -1);
    for (int s = 0; s < takeStamps.size(); ++s)
        stampOfTake[stampTake[s]] = s;
    for (int t = 0; t < takes.size(); ++t) {
        const Take& take = takes[t];
        progress(0, total, ++step, QStringLiteral("Tagging %1 ...").arg(take.name()), Outcome::Running);
        const int stamp = stampOfTake[t];
        // The stamp must be tested first, since -1 is no valid index for eventOfStamp.
        if (stamp < 0 || eventOfStamp[stamp] < 0) {
            summary.unmatched << take.name();
            qWarning().noquote()
                << QStringLiteral("Sensors: no event for take %1%2")
                       .arg(take.name(), times[t].valid
                                             ? QStringLiteral(" (camera time %1)").arg(cameraTimeText(times[t].seconds))
                                             : QString());
            if (summary.offsetFound && stamp >= 0 && sessionOfStamp[stamp] < 0)
                qWarning().noquote()
                    << QStringLiteral("Sensors: take %1 lies outside the logged periods").arg(take.name());
            continue;
        }
        (take.kind == TakeKind::Photo ? summary.photosMatched : summary.videosMatched)++;
        const Session& session = sessions[sessionOfStamp[stamp]];
        const LoggingPeriod& period = log.periods[session.period];
        // eventOfStamp counts within the session's events, which skip datasets without a type, so
        // datasetOfEvent is needed to reach the dataset in the period.
        const int index = session.datasetOfEvent[eventOfStamp[stamp]];
        const LoggedDataset& dataset = period.datasets[index];
        bool interpolated = false;
        const SensorValues values = valuesAt(period, index, &interpolated);
        writer.write(take.basePath + QStringLiteral("_sensors.json"),
                     sensorJson(take, times[t], session.offset.seconds, period, dataset, values, interpolated),
                     isOurSensorJson);
        // A video take gets the logged stretch as CSV and is done; the XMP files and the panorama
        // below are for photos.
        if (take.kind == TakeKind::Video) {
            writer.write(take.basePath + QStringLiteral("_sensors.csv"), videoCsv(period, index), isOurSensorCsv);
            continue;
        }
        const QByteArray xmp = xmpSidecarText(values);
        // The JSON file is written once per take, but the XMP file once per copy, with ".xmp"
        // added to the copy's path as it stands.
        for (const TakeCopy& copy : take.copies)
            writer.write(copy.path + QStringLiteral(".xmp"), xmp, isOurXmpSidecar,
                         [&values](const QByteArray& existing) { return updatedXmpSidecar(existing, values); });
        // The tagger is optional: an empty one skips the tagging, and so does a panorama that does
        // not exist yet.
        if (options.tagPanorama && QFileInfo::exists(panoramaPathOf(take.basePath)))
            writer.tag(panoramaPathOf(take.basePath), values, options.tagPanorama);
    }

    // Must come before the summary is read: until then the files still queued are missing from
    // written, kept and failed, and a failed write would not reach the outcome.
    writer.flush();
    summary.text = endText(summary, matchedAt.keys(), options.maxOffset);
    const bool allTagged = summary.photosMatched + summary.videosMatched == summary.photoTakes + summary.videoTakes;
    // Failed writes weigh most and put their error before the text. A missing or ambiguous offset
    // also fails the run, even if some periods matched; otherwise a single unmatched take is
    // enough for Warned.
    if (summary.failed > 0) {
        summary.text =
            QStringLiteral("Error: Could not write %1 files: see the log. ").arg(summary.failed) + summary.text;
        summary.outcome = Outcome::Failed;
    } else if (!summary.offsetFound || !summary.candidates.isEmpty()) {
        summary.outcome = Outcome::Failed;
    } else {
        summary.outcome = allTagged ? Outcome::Done : Outcome::Warned;
    }
    qInfo().noquote()
        << QStringLiteral("Sensors: %1 files written, %2 left as they were").arg(summary.written).arg(summary.kept);
    qInfo().noquote() << QStringLiteral("Sensors:") << summary.text;
    progress(0, total, total, summary.text, summary.outcome);
    return summary;
}

QString panoramaPathOf(const QString& takeBasePath)
{
    return takeBasePath + QStringLiteral("_pano.jpg");
}

// Tags panoramas that appeared after the match, with the values from the JSON files beside them.
// Returns how many were tagged in this run; failures are logged and not counted, and other results
// pass silently.
int tagStitchedPanoramas(const QString& folder, const PanoramaTagger& tagPanorama)
{
    int tagged = 0;
    QDirIterator it(folder, {QStringLiteral("*_sensors.json")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // Cutting the suffix gives the take's base path: "dive_sensors.json" leads to "dive" and
        // so to "dive_pano.jpg".
        const QString base = path.left(path.size() - int(qstrlen("_sensors.json")));
        if (!QFileInfo::exists(panoramaPathOf(base)))
            continue;
        // Only a regular file is read: a pipe under the name must not hold the scan for good.
        QByteArray bytes;
        // A failed read or broken JSON gives an empty object, which has no kind and is passed over
        // by the next check.
        const QJsonObject object =
            readRegularFile(path, 1 << 20, bytes) ? QJsonDocument::fromJson(bytes).object() : QJsonObject();
        if (object.value(QStringLiteral("writer")).toString() != sidecarWriter() ||
            object.value(QStringLiteral("kind")).toString() != QLatin1String("photo"))
            continue;
        SensorValues values;
        for (int v = 0; v < SensorValueCount; ++v) {
            const QJsonValue value = object.value(QLatin1String(valueKeys[v]));
            values[v] = value.isDouble() ? value.toDouble() : qQNaN();
        }
        QString reason;
        switch (tagPanorama(panoramaPathOf(base), values, false, &reason)) {
        case SidecarResult::Written:
            ++tagged;
            qInfo().noquote() << QStringLiteral("Sensors: tagged %1").arg(panoramaPathOf(base));
            break;
        case SidecarResult::Failed:
            qWarning().noquote() << QStringLiteral("Sensors: could not tag %1: %2").arg(panoramaPathOf(base), reason);
            break;
        default:
            break;
        }
    }
    return tagged;
}

// Tells whether a take falls on a day with logged data, without looking for an offset. It stops at
// the first such take, and does not look for takes at all when no dataset was read.
bool takesOfLoggedDays(const QString& takesFolder, const QString& csvFolder)
{
    QSet<QDate> days;
    if (takesFolder.isEmpty() || csvFolder.isEmpty())
        return false;
    for (const LoggingPeriod& period : readSensorLog(csvFolder).periods) {
        for (const LoggedDataset& dataset : period.datasets) {
            // Both the UTC and the local date are kept, since camera times carry no zone and are
            // compared by the date they show. A dataset at 23:30 UTC on the 1st is on the 2nd in a
            // zone two hours ahead, and a take of either day counts.
            days.insert(QDateTime::fromSecsSinceEpoch(dataset.timestamp, Qt::UTC).date());
            days.insert(QDateTime::fromSecsSinceEpoch(dataset.timestamp).date());
        }
    }
    if (days.isEmpty())
        return false;
    for (const Take& take : findTakes(takesFolder)) {
        const CameraTime time = takeCameraTime(take);
        if (time.valid && days.contains(QDateTime::fromSecsSinceEpoch(time.seconds, Qt::UTC).date()))
            return true;
    }
    return false;
}
