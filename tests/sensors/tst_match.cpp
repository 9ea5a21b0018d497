/*
 * Checks how camera takes are matched to the events a controller logged: takes and CSV downloads
 * with known times are built, matchSensorData runs on them, and the summary, the sidecar files and
 * the camera copies are compared with what those times imply. The expected numbers rest on one
 * convention: an event's time is the take's time plus the offset, so 12 means cameras 12 s behind.
 * initTestCase builds one rig of five takes, and the first four test functions use it in
 * declaration order, each finding the sidecars left by the one before. Cases that need other
 * timings build a rig of their own in a temporary folder.
 */
#include "../cards/mountguard.h"
#include "sensorfixture.h"
#include "sensorlog.h"
#include "sensormatch.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

#include "exiv2support.h"

using namespace sensorfixture;

namespace {

// The values the controller logged with the first timelapse photo's event.
const char* const photoEventValues = "12.34,18.50,271.25,3.5,-4.0,0.000";

// Decodes the sidecar instead of comparing its text, so the layout and the order of properties do
// not matter. A packet that does not decode gives an empty map, and the comparisons then see empty
// strings. Rationals stay in their stored form, such as 1234/100.
QVariantMap xmpValues(const QString& path)
{
    prepareExiv2();
    Exiv2::XmpData xmp;
    QVariantMap values;
    if (Exiv2::XmpParser::decode(xmp, readFile(path).toStdString()) != 0)
        return values;
    for (const Exiv2::Xmpdatum& datum : xmp)
        values.insert(QString::fromStdString(datum.key()), QString::fromStdString(datum.toString()));
    return values;
}

// Content that does not parse as a JSON object gives an empty object, whose members read as empty
// strings or zeros, so a broken file shows up in the value comparisons.
QJsonObject readJson(const QString& path)
{
    return QJsonDocument::fromJson(readFile(path)).object();
}

QList<QByteArray> dataLines(const QString& path)
{
    // Splitting even an empty file gives one element, so removeFirst has something to take. The
    // newline at the end of the last line gives an empty last element, which removeAll drops so
    // that line counts are counts of datasets.
    QList<QByteArray> lines = readFile(path).split('\n');
    lines.removeFirst(); // the header
    lines.removeAll(QByteArray());
    return lines;
}

// Runs a match and checks the rules of its progress reports along the way. Without an offset the
// match has to find one itself; with reports given, the report texts are collected there in order.
MatchSummary runMatch(const QString& takes, const QString& csv, bool force = false, QStringList* reports = nullptr,
                      std::optional<qint64> offset = {})
{
    MatchOptions options;
    options.force = force;
    options.offset = offset;
    return matchSensorData(takes, csv, options,
                           [reports](int, int to, int value, const QString& text, Outcome outcome) {
                               // A failed check inside the lambda returns from the lambda only:
                               // the test function is marked as failed, but the match runs on to
                               // its end.
                               QVERIFY(value <= to);
                               // Only the last report ends the match.
                               QCOMPARE(outcome == Outcome::Running, value < to);
                               if (reports)
                                   *reports << text;
                           });
}

} // namespace

// The members hold the rig shared by the functions that work on takes. Qt Test runs the private
// slots in the order they are declared, and the first four after initTestCase depend on that
// order, so a new function that changes the shared folders belongs after them or needs a rig of
// its own.
class TestMatch : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void tagsEveryTakeWithItsEvent();
    void secondRunWritesNothing();
    void forceRewritesOnlyOurSidecars();
    void forceKeepsWhatEditorsAddedToXmp();
    void believesOnlyPlausibleOffsets_data();
    void believesOnlyPlausibleOffsets();
    void tagsOnlyTheLoggedDive();
    void saysWhenOffsetsFitEqually();
    void findsEachDivesOwnOffset();
    void readsOffsetsAsGiven_data();
    void readsOffsetsAsGiven();
    void refusesWhatItCannotMatch_data();
    void refusesWhatItCannotMatch();
    void tellsOfFilesItCouldNotWrite();
    void suggestsOnlyForLoggedDays_data();
    void suggestsOnlyForLoggedDays();
    void pipeAmongTheFiles();
    void holdsCsvOfADownload_data();
    void holdsCsvOfADownload();

private:
    // Takes on the cameras' clocks, events 12 s later on the controller's, in two downloads.
    void makeRig(const QString& takes, const QString& csv);
    // Removed with its content when the object is destroyed, so the shared takes and downloads
    // last for the whole run.
    QTemporaryDir dir;
    // takes and csv are the roots handed to the match. folder is the card folder below takes and
    // ends in a slash, so file names are appended to it directly.
    QString takes, csv, folder;
    // The content of the takes' files by path as the cameras left them, taken before the first
    // match writes any sidecar.
    QMap<QString, QByteArray> copies;
};

// Also used on a mounted volume by tellsOfFilesItCouldNotWrite. A failed QVERIFY in here returns
// from this helper only, so the caller goes on with an incomplete rig.
void TestMatch::makeRig(const QString& takesFolder, const QString& csvFolder)
{
    const qint64 t = cameraStart();
    const QString cards = takesFolder + QStringLiteral("/DCIM/100GOPRO");
    QVERIFY(writeVideoTake(cards, "V0010001", t));
    QVERIFY(writeVideoTake(cards, "V0010002", t + 300));
    QVERIFY(writePhotoTake(cards, "P0010001", t + 100));
    QVERIFY(writePhotoTake(cards, "P0010002", t + 130));
    // With the 12 s added this is t + 5012, while the two periods below cover about t + 2 to t +
    // 202 and t + 302 to t + 402.
    QVERIFY(writePhotoTake(cards, "P0010003", t + 5000)); // shot while the controller was not logging

    const qint64 c = t + 12;
    // One counter goes through both periodSentences calls, which take it by pointer.
    int number = 0;
    // The period starts 10 s before the video event and lasts 200 s. The first photo event carries
    // values of its own, the second only zeros, which gives one take for each way of getting
    // sensor values.
    const QStringList first = periodSentences(
        c - 10, 200, {{'v', c, {}}, {'p', c + 100, photoEventValues}, {'p', c + 130, QStringLiteral("0,0,0,0,0,0")}},
        &number);
    QVERIFY(writeCsvFiles(first, csvFolder, QStringLiteral("reef")).error.isEmpty());
    const QStringList second = periodSentences(c + 290, 100, {{'v', c + 300, {}}}, &number);
    QVERIFY(writeCsvFiles(second, csvFolder, QStringLiteral("reef")).error.isEmpty());
}

void TestMatch::initTestCase()
{
    // These paths must be set before makeRig and before the data functions, which use csv and
    // takes in their rows.
    takes = dir.filePath(QStringLiteral("takes"));
    csv = dir.filePath(QStringLiteral("data"));
    folder = takes + QStringLiteral("/DCIM/100GOPRO/");
    QDir().mkpath(csv);
    makeRig(takes, csv);
    copies = snapshot(takes);
    // Five takes with a copy from each of three cameras. If this fails, Qt Test runs none of the
    // test functions.
    QCOMPARE(copies.size(), 15);
}

// The main case, and the one that writes the sidecars on which the next three functions build.
void TestMatch::tagsEveryTakeWithItsEvent()
{
    QStringList reports;
    const MatchSummary summary = runMatch(takes, csv, false, &reports);
    QCOMPARE(summary.text, QStringLiteral("Matched 2/3 photo takes and 2/2 video takes (cameras 12 s behind the "
                                          "controller); 1 takes lie outside the logged periods."));
    // P0010003 falls outside both periods. That makes the outcome a warning, not a failure, since
    // the other four takes were matched and written.
    QCOMPARE(summary.outside, 1);
    QCOMPARE(summary.outcome, Outcome::Warned);
    QCOMPARE(reports.last(), summary.text);
    QCOMPARE(summary.offset, qint64(12));
    QCOMPARE(summary.unmatched, QStringList{QStringLiteral("P0010003_reef")});
    QCOMPARE(summary.failed, 0);
    QCOMPARE(summary.written, 2 * 3 + 2 + 2 * 2); // sidecars of six photo copies, four files for two videos

    const qint64 c = cameraStart() + 12;
    // The photo was taken at t + 100, which the camera's clock shows as 10:01:40. Its event is at
    // t + 112, so event time minus camera time gives the 12 of offsetSeconds.
    const QJsonObject photo = readJson(folder + "P0010001_reef_sensors.json");
    QCOMPARE(photo["take"].toString(), QStringLiteral("P0010001_reef"));
    QCOMPARE(photo["cameraTimeSource"].toString(), QStringLiteral("EXIF DateTimeOriginal of camera 1"));
    QCOMPARE(photo["cameraTime"].toString(), QStringLiteral("2024-05-03 10:01:40"));
    QCOMPARE(photo["offsetSeconds"].toInt(), 12);
    QCOMPARE(photo["event"]["timestamp"].toVariant().toLongLong(), c + 100);
    QCOMPARE(photo["event"]["type"].toString(), QStringLiteral("p"));
    // 110 s into its period, after the video start's own record
    QCOMPARE(photo["event"]["dataset"].toInt(), 112);
    // These are the event record's own values from photoEventValues, in the order depth,
    // temperature, heading, roll and pitch. They are taken as they are, so interpolated is false.
    QCOMPARE(photo["depth"].toDouble(), 12.34);
    QCOMPARE(photo["temperature"].toDouble(), 18.5);
    QCOMPARE(photo["heading"].toDouble(), 271.25);
    QCOMPARE(photo["roll"].toDouble(), 3.5);
    QCOMPARE(photo["pitch"].toDouble(), -4.0);
    QCOMPARE(photo["interpolated"].toBool(), false);
    // The sidecar's name is the copy's full name with .xmp added, one for each camera. XMP holds
    // the values as fractions of 100, so 12.34 becomes 1234/100, and the reference M marks the
    // heading as magnetic.
    for (int camera = 1; camera <= 3; ++camera) {
        const QVariantMap xmp = xmpValues(copyPath(folder, "P0010001", camera, "JPG") + ".xmp");
        QCOMPARE(xmp.value("Xmp.exifEX.WaterDepth").toString(), QStringLiteral("1234/100"));
        QCOMPARE(xmp.value("Xmp.exifEX.Temperature").toString(), QStringLiteral("1850/100"));
        QCOMPARE(xmp.value("Xmp.exif.GPSImgDirection").toString(), QStringLiteral("27125/100"));
        QCOMPARE(xmp.value("Xmp.exif.GPSImgDirectionRef").toString(), QStringLiteral("M"));
    }

    // An event record without values (zeros): those of the datasets around it.
    const QJsonObject bare = readJson(folder + "P0010002_reef_sensors.json");
    // The event lies 140 s into its period, and the rig's depth is 10 m plus 0.1 m for each
    // second, which gives 10 + 14 = 24.0. Taking the record's zeros as a measurement would give 0.
    QCOMPARE(bare["interpolated"].toBool(), true);
    QCOMPARE(bare["depth"].toDouble(), 24.0);
    QCOMPARE(bare["heading"].toDouble(), 60.0);
    QCOMPARE(xmpValues(copyPath(folder, "P0010002", 2, "JPG") + ".xmp").value("Xmp.exifEX.WaterDepth").toString(),
             QStringLiteral("2400/100"));

    // A video's datasets run from its start event to the end of its logging period.
    const QJsonObject video = readJson(folder + "V0010001_reef_sensors.json");
    QCOMPARE(video["cameraTimeSource"].toString(), QStringLiteral("movie header of camera 1"));
    QCOMPARE(video["event"]["timestamp"].toVariant().toLongLong(), c);
    const QList<QByteArray> lines = dataLines(folder + "V0010001_reef_sensors.csv");
    // dataLines drops the header, so it is checked here on the raw file.
    QCOMPARE(readFile(folder + "V0010001_reef_sensors.csv").left(9), QByteArray("Number,Id"));
    // This comes to 193: the video event and the 190 datasets after it make 191, and the two photo
    // events at c + 100 and c + 130 add two.
    QCOMPARE(lines.size(), 200 - 10 + 1 + 2); // the event, the datasets after it and the two photo events
    // The first line has to be the start event itself, at time c and 10 s into the period, not a
    // dataset from before the video.
    QVERIFY2(lines.first().contains(QByteArray(",") + QByteArray::number(c) + ",10,v,"), lines.first());
    QVERIFY(lines.last().contains(QByteArray(",") + QByteArray::number(c + 190) + ","));
    // The second period starts 10 s before its video event and lasts 100 s, which leaves the event
    // and 90 datasets, 91 lines.
    QCOMPARE(dataLines(folder + "V0010002_reef_sensors.csv").size(), 100 - 10 + 1);

    // A take without an event gets no sidecar of either kind, so nobody mistakes guessed values
    // for logged ones.
    QVERIFY(!QFileInfo::exists(folder + "P0010003_reef_sensors.json"));
    QVERIFY(!QFileInfo::exists(copyPath(folder, "P0010003", 1, "JPG") + ".xmp"));
    // The copies are as they were, byte for byte.
    const QMap<QString, QByteArray> after = snapshot(takes);
    // Goes through the earlier snapshot, not the new one, because the new one also holds the
    // sidecars just written.
    for (auto copy = copies.cbegin(); copy != copies.cend(); ++copy)
        QVERIFY2(after.value(copy.key()) == copy.value(), qPrintable(copy.key()));
}

// Needs the sidecars of tagsEveryTakeWithItsEvent. The takes are matched again as before, but the
// 12 files already there are kept.
void TestMatch::secondRunWritesNothing()
{
    const QMap<QString, QByteArray> before = snapshot(takes);
    // Makes sure that sidecars are there to be kept; on a bare rig the comparisons below would
    // mean nothing.
    QVERIFY(before.size() > copies.size());
    const MatchSummary summary = runMatch(takes, csv);
    QCOMPARE(summary.written, 0);
    QCOMPARE(summary.kept, 12);
    QCOMPARE(summary.photosMatched + summary.videosMatched, 4);
    QCOMPARE(snapshot(takes), before);
}

void TestMatch::forceRewritesOnlyOurSidecars()
{
    // A photo manager's own sidecar under the same name, and one of ours damaged.
    const QString foreign = copyPath(folder, "P0010001", 2, "JPG") + ".xmp";
    QFile::remove(foreign);
    // A valid but empty packet without a CreatorTool, unlike the edited sidecar in
    // forceKeepsWhatEditorsAddedToXmp.
    const QByteArray theirs = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>\n";
    QVERIFY(writeFile(foreign, theirs));
    const QString json = folder + "P0010001_reef_sensors.json";
    QByteArray ours = readFile(json);
    ours.replace("12.34", "99.99");
    QVERIFY(writeFile(json, ours));

    // Without force an existing file is kept whatever it holds, even a JSON file with a wrong
    // depth.
    QCOMPARE(runMatch(takes, csv).written, 0);
    QCOMPARE(readFile(json), ours);
    const MatchSummary forced = runMatch(takes, csv, true);
    // Of the 12 sidecars, 11 are written anew and the foreign one is kept, force or not.
    QCOMPARE(forced.written, 11);
    QCOMPARE(forced.kept, 1);
    QCOMPARE(readFile(foreign), theirs);
    QCOMPARE(readJson(json)["depth"].toDouble(), 12.34);
}

// Force replaces the match's own properties inside an XMP file that others have added to, and
// leaves the rest of the packet alone. Camera 3 is used because camera 2's sidecar is the foreign
// one from the function before.
void TestMatch::forceKeepsWhatEditorsAddedToXmp()
{
    // Our sidecar as a photo editor leaves it: a rating, keywords, an edit history, a namespace of its own, our
    // CreatorTool kept, and a depth that is no longer what the match writes.
    const QString path = copyPath(folder, "P0010001", 3, "JPG") + ".xmp";
    const QByteArray edited =
        "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
        " <rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"\n"
        "   xmlns:exifEX=\"http://cipa.jp/exif/1.0/\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\"\n"
        "   xmlns:xmpMM=\"http://ns.adobe.com/xap/1.0/mm/\"\n"
        "   xmlns:stEvt=\"http://ns.adobe.com/xap/1.0/sType/ResourceEvent#\"\n"
        "   xmlns:darktable=\"http://darktable.sf.net/\"\n"
        "   xmp:CreatorTool=\"Marovex 360\" xmp:Rating=\"4\" exifEX:WaterDepth=\"9999/100\"\n"
        "   darktable:history_end=\"2\">\n"
        "  <dc:subject><rdf:Bag><rdf:li>reef</rdf:li><rdf:li>turtle</rdf:li></rdf:Bag></dc:subject>\n"
        "  <xmpMM:History><rdf:Seq>\n"
        "   <rdf:li stEvt:action=\"saved\" stEvt:softwareAgent=\"darktable 4.4\"/>\n"
        "   <rdf:li stEvt:action=\"derived\" stEvt:softwareAgent=\"darktable 4.4\"/>\n"
        "  </rdf:Seq></xmpMM:History>\n"
        " </rdf:Description>\n"
        "</rdf:RDF></x:xmpmeta>\n"
        "<?xpacket end=\"w\"?>\n";
    // The edited packet takes the place of the sidecar the match wrote earlier; the removal fails
    // if there was none.
    QVERIFY(QFile::remove(path));
    QVERIFY(writeFile(path, edited));

    QCOMPARE(runMatch(takes, csv).written, 0);
    QCOMPARE(readFile(path), edited);
    runMatch(takes, csv, true);
    const QVariantMap xmp = xmpValues(path);
    // The stale 9999/100 is replaced, and temperature and direction, which the edited packet
    // lacks, are added.
    QCOMPARE(xmp.value("Xmp.exifEX.WaterDepth").toString(), QStringLiteral("1234/100"));
    QCOMPARE(xmp.value("Xmp.exifEX.Temperature").toString(), QStringLiteral("1850/100"));
    QCOMPARE(xmp.value("Xmp.exif.GPSImgDirection").toString(), QStringLiteral("27125/100"));
    QCOMPARE(xmp.value("Xmp.xmp.CreatorTool").toString(), QStringLiteral("Marovex 360"));
    QCOMPARE(xmp.value("Xmp.xmp.Rating").toString(), QStringLiteral("4"));
    QCOMPARE(xmp.value("Xmp.dc.subject").toString(), QStringLiteral("reef, turtle"));
    // XMP arrays count from 1, so the two history entries are 1 and 2. Checking both, with a field
    // of the second, shows that the order and the nested structure survive the rewrite.
    QCOMPARE(xmp.value("Xmp.xmpMM.History[1]/stEvt:action").toString(), QStringLiteral("saved"));
    QCOMPARE(xmp.value("Xmp.xmpMM.History[2]/stEvt:action").toString(), QStringLiteral("derived"));
    QCOMPARE(xmp.value("Xmp.xmpMM.History[2]/stEvt:softwareAgent").toString(), QStringLiteral("darktable 4.4"));
    QCOMPARE(xmp.value("Xmp.darktable.history_end").toString(), QStringLiteral("2"));
}

void TestMatch::believesOnlyPlausibleOffsets_data()
{
    QTest::addColumn<bool>("video");
    // The offset column is what separates the events from the takes, added to each take's time.
    QTest::addColumn<qint64>("offset");
    // A timelapse against the download of a dive three days before: the same pattern of events, out of reach.
    QTest::newRow("another day's dive") << false << -qint64(72 * 3600 + 13 * 60 + 44);
    // One video, its nearest video start hours away: one take lining up proves nothing.
    QTest::newRow("a lone video") << true << -qint64(4 * 3600 + 21 * 60 + 7);
}

// Both rows have an offset that lines up takes and events, and both must be turned down. The
// first, -260024 s, is beyond the reach of 14 h 30 min (52200 s). The second, -15667 s, is within
// reach but rests on a single take.
void TestMatch::believesOnlyPlausibleOffsets()
{
    QFETCH(bool, video);
    QFETCH(qint64, offset);
    QTemporaryDir rig;
    const QString takesFolder = rig.filePath("takes"), data = rig.filePath("data");
    const qint64 t = cameraStart();
    QVector<LoggedEvent> events;
    if (video) {
        QVERIFY(writeVideoTake(takesFolder, "V0010001", t));
        events = {{'v', t + offset, {}}, {'p', t + offset + 30, {}}, {'p', t + offset + 60, {}}};
    } else {
        for (int i = 0; i < 10; ++i) {
            QVERIFY(writePhotoTake(takesFolder, QStringLiteral("P00100%1").arg(i, 2, 10, QLatin1Char('0')),
                                   t + 100 + 10 * i));
            events.append({'p', t + 100 + 10 * i + offset, {}});
        }
    }
    int number = 0;
    QVERIFY(writeCsvFiles(periodSentences(t + offset - 20, 200, events, &number), data, "reef").error.isEmpty());
    const QMap<QString, QByteArray> before = snapshot(takesFolder);

    QStringList reports;
    const MatchSummary summary = runMatch(takesFolder, data, false, &reports);
    QCOMPARE(
        summary.text,
        QStringLiteral("Error: No clock offset within 14 h 30 min 0 s lines up the takes with the logged events."));
    QCOMPARE(reports.last(), summary.text);
    // Failed, not Refused: the folders were usable and the match started, but it found no offset
    // to believe.
    QCOMPARE(summary.outcome, Outcome::Failed);
    QCOMPARE(summary.photosMatched + summary.videosMatched, 0);
    QCOMPARE(snapshot(takesFolder), before);
}

// The other dive would fit better if distance did not count. Its photos 10 to 19 hit the ten
// events to the second at an offset of 12 - 86940 = -86928 s, while at 12 s only four of the
// logged dive's photos do. That offset is beyond the reach of 52200 s, so it must not win.
void TestMatch::tagsOnlyTheLoggedDive()
{
    // The logged dive's ten photos, each a second or so off its event; the other dive's twenty a day later, on
    // the seconds of the logged dive's events shifted by a day, with no download of their own.
    QTemporaryDir rig;
    const QString takesFolder = rig.filePath("takes"), data = rig.filePath("data");
    const qint64 t = cameraStart(), nextDay = 24 * 3600 + 9 * 60;
    // Seconds added to a photo's time. Photo 1 is at t + 111 and its event at t + 122, so on its
    // own it suggests 11 s; photo 2 suggests 13 s.
    const int jitter[] = {0, 1, -1, 0, 1, -1, 0, 1, -1, 0};
    QVector<LoggedEvent> events;
    for (int i = 0; i < 10; ++i) {
        QVERIFY(writePhotoTake(takesFolder + "/100GOPRO", QStringLiteral("P00100%1").arg(i, 2, 10, QLatin1Char('0')),
                               t + 100 + 10 * i + jitter[i]));
        events.append({'p', t + 112 + 10 * i, {}});
    }
    for (int i = 0; i < 20; ++i)
        QVERIFY(writePhotoTake(takesFolder + "/101GOPRO", QStringLiteral("P00200%1").arg(i, 2, 10, QLatin1Char('0')),
                               t + nextDay + 100 + 10 * (i - 10)));
    int number = 0;
    QVERIFY(writeCsvFiles(periodSentences(t + 90, 150, events, &number), data, "reef").error.isEmpty());

    const MatchSummary summary = runMatch(takesFolder, data);
    QCOMPARE(summary.text, QStringLiteral("Matched 10/30 photo takes and 0/0 video takes (cameras 12 s behind the "
                                          "controller); 20 takes lie outside the logged periods."));
    QCOMPARE(summary.outside, 20);
    for (int i = 0; i < 10; ++i) {
        const QJsonObject photo = readJson(
            takesFolder + QStringLiteral("/100GOPRO/P00100%1_reef_sensors.json").arg(i, 2, 10, QLatin1Char('0')));
        // The offset written is the common one, not the photo's own distance from its event, which
        // is 11 or 13 s for six of the ten.
        QCOMPARE(photo["offsetSeconds"].toInt(), 12);
        QCOMPARE(photo["event"]["timestamp"].toVariant().toLongLong(), t + 112 + 10 * i);
    }
    QVERIFY(QDir(takesFolder + "/101GOPRO").entryList({"*_sensors.json", "*.xmp"}).isEmpty());
}

// When two offsets line up equally many takes equally well, the match has to name both and write
// nothing, because a wrong choice would tag each photo with its neighbour's values.
void TestMatch::saysWhenOffsetsFitEqually()
{
    // A timelapse every 14 s, and one photo event more in the download, before the first photo: shifted by an
    // interval the photos line up as well as at the true 12 s.
    QTemporaryDir rig;
    const QString takesFolder = rig.filePath("takes"), data = rig.filePath("data");
    const qint64 t = cameraStart();
    // The extra event at t + 98 is what makes -2 s fit: photo 0 meets it, photo 1 at t + 114 meets
    // the event at t + 112, and so on for all eight. At 26 s the last photo would need an event at
    // t + 224, but the last one is at t + 210.
    QVector<LoggedEvent> events{{'p', t + 112 - 14, {}}};
    for (int i = 0; i < 8; ++i) {
        QVERIFY(writePhotoTake(takesFolder, QStringLiteral("P00100%1").arg(i), t + 100 + 14 * i));
        events.append({'p', t + 112 + 14 * i, {}});
    }
    int number = 0;
    QVERIFY(writeCsvFiles(periodSentences(t + 80, 160, events, &number), data, "reef").error.isEmpty());
    const QMap<QString, QByteArray> before = snapshot(takesFolder);

    const MatchSummary ambiguous = runMatch(takesFolder, data);
    QCOMPARE(ambiguous.text, QStringLiteral("Error: Ambiguous clock offset: -2 (cameras 2 s ahead) and 12 (cameras "
                                            "12 s behind) fit equally; give it with --offset or in the Camera clock "
                                            "offset field."));
    QCOMPARE(ambiguous.candidates, QVector<qint64>({-2, 12}));
    QCOMPARE(ambiguous.outcome, Outcome::Failed);
    QCOMPARE(snapshot(takesFolder), before);

    // The same files with the offset given: the choice is settled, and the eight photos are
    // tagged.
    const MatchSummary given = runMatch(takesFolder, data, false, nullptr, 12);
    QCOMPARE(given.text,
             QStringLiteral("Matched 8/8 photo takes and 0/0 video takes (cameras 12 s behind the controller)."));
    QCOMPARE(given.outcome, Outcome::Done);
    for (int i = 0; i < 8; ++i) {
        const QJsonObject photo = readJson(takesFolder + QStringLiteral("/P00100%1_reef_sensors.json").arg(i));
        QCOMPARE(photo["event"]["timestamp"].toVariant().toLongLong(), t + 112 + 14 * i);
        // The events carry no values, so the depth comes from the seconds into the period, which
        // starts at t + 80. Photo 0's event is 32 s in, which gives 13.2, and photo 7's is 130 s
        // in, which gives 23.0.
        QCOMPARE(photo["depth"].toDouble(), std::round((10.0 + 0.1 * double(32 + 14 * i)) * 100) / 100);
    }
}

// A single offset could match only half of the takes here, and the two offsets tie at five each.
// Unlike in saysWhenOffsetsFitEqually they serve different takes, so both are used and neither is
// ambiguous.
void TestMatch::findsEachDivesOwnOffset()
{
    // Two dives, each with its download; between them the cameras' clocks were set an hour back, so each offset
    // lines up as many takes over both dives.
    QTemporaryDir rig;
    const QString takesFolder = rig.filePath("takes"), data = rig.filePath("data");
    const qint64 t = cameraStart(), later = 2 * 3600;
    QVector<LoggedEvent> first, second;
    for (int i = 0; i < 5; ++i) {
        QVERIFY(writePhotoTake(takesFolder, QStringLiteral("P00100%1").arg(i), t + 100 + 10 * i));
        first.append({'p', t + 112 + 10 * i, {}});
        // Photo i is at t + 3700 + 13 * i and its event at t + 7312 + 13 * i, hence 3612 s. The
        // spacing of 13 s against the first dive's 10 s makes one dive's photos drift 3 s further
        // from the other's events with each step.
        QVERIFY(writePhotoTake(takesFolder, QStringLiteral("P00200%1").arg(i), t + later - 3600 + 100 + 13 * i));
        second.append({'p', t + later + 112 + 13 * i, {}});
    }
    int number = 0;
    QVERIFY(writeCsvFiles(periodSentences(t + 90, 100, first, &number), data, "reef").error.isEmpty());
    QVERIFY(writeCsvFiles(periodSentences(t + later + 90, 100, second, &number), data, "reef").error.isEmpty());

    const MatchSummary summary = runMatch(takesFolder, data);
    QCOMPARE(summary.text, QStringLiteral("Matched 10/10 photo takes and 0/0 video takes (cameras 12 s behind the "
                                          "controller and cameras 1 h 0 min 12 s behind the controller)."));
    QCOMPARE(summary.outcome, Outcome::Done);
    for (int i = 0; i < 5; ++i) {
        const QJsonObject early = readJson(takesFolder + QStringLiteral("/P00100%1_reef_sensors.json").arg(i));
        QCOMPARE(early["event"]["timestamp"].toVariant().toLongLong(), t + 112 + 10 * i);
        const QJsonObject late = readJson(takesFolder + QStringLiteral("/P00200%1_reef_sensors.json").arg(i));
        QCOMPARE(late["offsetSeconds"].toInt(), 3612);
        QCOMPARE(late["event"]["timestamp"].toVariant().toLongLong(), t + later + 112 + 13 * i);
    }
}

// Each row holds one text for the offset and one value for the setting, and both must be accepted
// or both refused. The seconds column is for the offset alone.
void TestMatch::readsOffsetsAsGiven_data()
{
    QTest::addColumn<QString>("field");    // the window's field or --offset
    QTest::addColumn<QVariant>("setting"); // SensorMaxClockOffset; invalid: not in the INI file
    QTest::addColumn<bool>("valid");
    QTest::addColumn<qint64>("seconds");
    QTest::newRow("behind") << "12" << QVariant() << true << qint64(12);
    QTest::newRow("ahead, with blanks") << " -3600 " << QVariant("3600") << true << qint64(-3600);
    // Zero is a valid range for the setting, and blanks around a number are ignored in both
    // places.
    QTest::newRow("signed") << "+7212" << QVariant(" 0 ") << true << qint64(7212);
    QTest::newRow("fraction") << "12.5" << QVariant("1.5") << false << qint64(0);
    QTest::newRow("unit") << "12 s" << QVariant("2h") << false << qint64(0);
    // An empty setting is refused, whereas a setting that is absent, as in the first row, falls
    // back to the default.
    QTest::newRow("empty") << "" << QVariant("") << false << qint64(0);
    QTest::newRow("beyond reach") << "99999999999" << QVariant("604801") << false << qint64(0);
    QTest::newRow("negative range") << "-" << QVariant("-1") << false << qint64(0);
}

void TestMatch::readsOffsetsAsGiven()
{
    QFETCH(QString, field);
    QFETCH(QVariant, setting);
    QFETCH(bool, valid);
    QFETCH(qint64, seconds);
    qint64 offset = 0;
    QCOMPARE(parseClockOffset(field, &offset), valid);
    if (valid)
        QCOMPARE(offset, seconds);
    QVariantMap settings;
    if (setting.isValid())
        settings.insert(QStringLiteral("SensorMaxClockOffset"), setting);
    // Starts at a value no valid row expects, so a range left unset would be noticed.
    qint64 range = -1;
    QString problem;
    QCOMPARE(maxClockOffsetSetting(settings, &range, &problem), valid);
    // A problem is told exactly when the setting is refused.
    QCOMPARE(problem.isEmpty(), valid);
    if (valid)
        QCOMPARE(range, setting.isValid() ? setting.toString().trimmed().toLongLong() : defaultMaxClockOffset);
}

// Each row has one unusable input and otherwise good ones, so the text can only come from that
// input.
void TestMatch::refusesWhatItCannotMatch_data()
{
    QTest::addColumn<QString>("takesFolder");
    QTest::addColumn<QString>("csvFolder");
    QTest::addColumn<double>("tolerance");
    QTest::addColumn<QString>("text");
    const QString empty = dir.filePath(QStringLiteral("empty"));
    // The folder stays for the rest of the run, and suggestsOnlyForLoggedDays uses it as well.
    QDir().mkpath(empty);
    QTest::newRow("no takes folder") << QString() << csv << 2.0
                                     << "Error: Please choose the folder of the takes (the Copy Files destination).";
    QTest::newRow("no data folder") << takes << QString() << 2.0
                                    << "Error: Please choose the folder of the CSV files (the data destination).";
    QTest::newRow("missing folder") << takes << empty + "/gone" << 2.0
                                    << QStringLiteral("Error: %1/gone is not a folder.").arg(empty);
    QTest::newRow("no takes") << empty << csv << 2.0 << QStringLiteral("Error: No takes found in %1.").arg(empty);
    QTest::newRow("no events") << takes << empty << 2.0
                               << QStringLiteral("Error: No video or photo events in the CSV files in %1.").arg(empty);
    QTest::newRow("negative tolerance") << takes << csv << -1.0
                                        << "Error: The tolerance must be between 0 and 3600 seconds.";
}

// Inputs turned down before the match starts give Refused, in contrast to the Failed of a match
// that ran without a usable result. The callback is used directly, not through runMatch, because
// the range and the outcome of the last report matter here.
void TestMatch::refusesWhatItCannotMatch()
{
    QFETCH(QString, takesFolder);
    QFETCH(QString, csvFolder);
    QFETCH(double, tolerance);
    QFETCH(QString, text);
    const QMap<QString, QByteArray> before = snapshot(takes);
    MatchOptions options;
    options.tolerance = tolerance;
    QVector<int> last;
    QString lastText;
    Outcome lastOutcome = Outcome::Running;
    const MatchSummary summary = matchSensorData(
        takesFolder, csvFolder, options, [&](int from, int to, int value, const QString& report, Outcome outcome) {
            last = {from, to, value};
            lastText = report;
            lastOutcome = outcome;
        });
    // A range of one: the match did not start.
    QCOMPARE(last, QVector<int>({0, 1, 1}));
    QCOMPARE(lastText, text);
    QCOMPARE(lastOutcome, Outcome::Refused);
    QCOMPARE(summary.outcome, Outcome::Refused);
    QVERIFY(!summary.started);
    QCOMPARE(snapshot(takes), before);
}

void TestMatch::tellsOfFilesItCouldNotWrite()
{
    if (!mounttest::isRoot())
        QSKIP("needs root to mount a read-only volume");
    mounttest::MountGuard volume;
    QVERIFY2(volume.mountTmpfs(QStringLiteral("4m")), qPrintable(volume.lastError()));
    const QString data = dir.filePath(QStringLiteral("data-ro"));
    QDir().mkpath(data);
    // The takes are written while the volume is still writable, and only then is it made
    // read-only. The CSV files lie outside it and stay readable and writable.
    makeRig(volume.mountPoint(), data);
    QVERIFY2(volume.remountReadOnly(), qPrintable(volume.lastError()));
    const MatchSummary summary = runMatch(volume.mountPoint(), data);
    // The same 12 sidecars that tagsEveryTakeWithItsEvent sees written. The matching itself
    // succeeds, so its counts still follow the error in the text.
    QCOMPARE(summary.failed, 12);
    QCOMPARE(summary.text, QStringLiteral("Error: Could not write 12 files: see the log. Matched 2/3 photo takes and "
                                          "2/2 video takes (cameras 12 s behind the controller); 1 takes lie outside "
                                          "the logged periods."));
    QCOMPARE(summary.outcome, Outcome::Failed);
}

void TestMatch::suggestsOnlyForLoggedDays_data()
{
    QTest::addColumn<qint64>("logged");
    QTest::addColumn<bool>("suggested");
    // Two hours from the first take no event lines up with it, but the day is the same, and that
    // is enough for a suggestion.
    QTest::newRow("the same day") << cameraStart() + 7200 << true;
    QTest::newRow("two days later") << cameraStart() + 2 * 86400 << false;
}

void TestMatch::suggestsOnlyForLoggedDays()
{
    QFETCH(qint64, logged);
    QFETCH(bool, suggested);
    QTemporaryDir data;
    int number = 0;
    QVERIFY(writeCsvFiles(periodSentences(logged, 20, {{'p', logged + 5, {}}}, &number), data.path(), QString())
                .error.isEmpty());
    QCOMPARE(takesOfLoggedDays(takes, data.path()), suggested);
    // Without takes there is nothing to suggest, whatever day was logged.
    QVERIFY(!takesOfLoggedDays(dir.filePath(QStringLiteral("empty")), data.path()));
}

// A named pipe named like a download's file, or linked to as a sensor file, is refused at once, never opened to wait
// for a writer.
void TestMatch::pipeAmongTheFiles()
{
    QTemporaryDir folder;
    const QString path = folder.filePath("marovex360_20200503-140700.csv");
    // Opening a pipe for reading blocks until someone opens it for writing, and nobody does here,
    // so code that opened it would hang instead of failing a check.
    QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
    QStringList problems;
    const LoggingPeriod period = readLoggingPeriod(path, &problems);
    QCOMPARE(problems, QStringList{"Not a data file of this application: marovex360_20200503-140700.csv"});
    QVERIFY(period.datasets.isEmpty());

    // A link to it as a take's sensor file, beside the take's panorama: the panoramas' scan passes it by.
    QVERIFY(QFile::link(path, folder.filePath("P0010001_sensors.json")));
    // The panorama has to exist, or the scan would have no take to look up sensor values for. An
    // empty file is enough.
    QVERIFY(QFile(panoramaPathOf(folder.filePath("P0010001"))).open(QIODevice::WriteOnly));
    int asked = 0;
    const PanoramaTagger tagger = [&asked](const QString&, const SensorValues&, bool, QString*) {
        ++asked;
        return SidecarResult::Written;
    };
    QCOMPARE(tagStitchedPanoramas(folder.path(), tagger), 0);
    // A call of the tagger would mean that values had been read for the take.
    QCOMPARE(asked, 0);
}

void TestMatch::holdsCsvOfADownload_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<bool>("holds");
    // The rows set a download's files apart from the _sensors.csv files that a match writes beside
    // the takes; a folder with only the latter holds no download.
    QTest::newRow("a download's file") << QStringList{"marovex360_reef_0001.csv"} << true;
    QTest::newRow("any CSV name") << QStringList{"dive.csv"} << true;
    QTest::newRow("only a match's sensor file") << QStringList{"P0010001_sensors.csv"} << false;
    QTest::newRow("only below the folder") << QStringList{"older/marovex360_0001.csv"} << false;
    QTest::newRow("no CSV file") << QStringList{"notes.txt"} << false;
    QTest::newRow("empty") << QStringList{} << false;
}

// The window offers the match on a folder that holds a download's CSV files by looking at that folder alone.
void TestMatch::holdsCsvOfADownload()
{
    QFETCH(QStringList, files);
    QFETCH(bool, holds);
    QTemporaryDir data;
    QVERIFY(data.isValid());
    for (const QString& file : files)
        QVERIFY(writeFile(data.filePath(file), "Date and time,Dataset\n"));
    QCOMPARE(holdsSensorCsv(data.path()), holds);
    QVERIFY(!holdsSensorCsv(data.filePath("missing")));
    // QDir takes an empty path as the working directory, so a folder not chosen yet must be
    // answered without looking there.
    QVERIFY(!holdsSensorCsv(QString()));
}

// Runs without a GUI application, so no display is needed. The moc include below is required
// because the Q_OBJECT class is declared in a source file.
QTEST_GUILESS_MAIN(TestMatch)
#include "tst_match.moc"
