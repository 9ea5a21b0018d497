// The sensor match of a long timelapse, in two parts.
//
// The offset search and pairing alone, as the match does them (ranges of offsets split where they may line up the
// most takes, a sweep over the sorted takes and events per range). Its baseline, measured in the same run, is what
// any pairing at a known offset costs: the events sorted and one nearest-event search per take.
//
// The whole first match through the files (matchSensorData: the takes listed, their EXIF times read, the offset
// found, every sensor file and sidecar written) of PHOTOS photo takes of three JPEG copies and 20 videos, and of a
// tenth of them; its baseline is reading the same EXIF times with exiv2 alone. Goals: the long timelapse in at most
// 3 s, and ten times the photos in at most 12 times the time.
//
//   bench_sensors [PHOTOS] [RUNS]   (default 3000 photos, a photo every 5 s, 5 runs; medians are printed)

#include "../../tests/sensors/sensorfixture.h"
#include "../common/medianms.h"
#include "clockmatch.h"
#include "sensormatch.h"

#include <QDirIterator>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <vector>

namespace {

const qint64 clockOffset = 3600 + 12; // a time zone and some seconds
const int videoCount = 20;
const double goalMs = 3000, goalGrowth = 12;
const double goalSearchRatio = 5; // an O(n log n) search: a few times one nearest-event search per take

const char* met(bool yes)
{
    return yes ? "met" : "NOT met";
}

void benchSearch(int photos, int runs)
{
    const qint64 start = 1714730400;
    QVector<Stamp> takes, events;
    for (int i = 0; i < photos; ++i) {
        const qint64 jitter = (i * 7919) % 3 - 1; // -1, 0 or 1 s
        takes.append({'p', start + 5 * i});
        events.append({'p', start + 5 * i + clockOffset + jitter});
    }
    for (int i = 0; i < videoCount; ++i) { // video starts among them
        takes.append({'v', start + 600 * i + 2});
        events.append({'v', start + 600 * i + 2 + clockOffset});
    }
    const QVector<Span> spans{{start + clockOffset - 10, start + clockOffset + 5 * photos + 10}};

    ClockOffset found;
    int paired = 0;
    const double matchMs = medianMs(runs, [&] {
        found = findClockOffset(takes, events, spans, defaultMaxClockOffset, 2.0);
        const QVector<int> eventOf = matchToEvents(takes, events, found.seconds, 2.0);
        paired = int(std::count_if(eventOf.begin(), eventOf.end(), [](int e) { return e >= 0; }));
    });
    int baselinePaired = 0;
    const double baselineMs = medianMs(runs, [&] {
        std::vector<qint64> times;
        times.reserve(size_t(events.size()));
        for (const Stamp& event : events)
            times.push_back(event.seconds);
        std::sort(times.begin(), times.end());
        baselinePaired = 0;
        for (const Stamp& take : takes) {
            const auto next = std::lower_bound(times.begin(), times.end(), take.seconds + clockOffset - 2);
            baselinePaired += next != times.end() && *next <= take.seconds + clockOffset + 2;
        }
    });
    std::printf("search: %d photos, %d videos; events: as many\n", photos, videoCount);
    std::printf("  offset found: %lld s (expected %lld), %d takes lined up, %d paired\n", (long long)found.seconds,
                (long long)clockOffset, found.linedUp, paired);
    std::printf("  offset search and pairing: %.1f ms\n", matchMs);
    std::printf("  baseline (sort, one search per take at the known offset): %.2f ms (%d paired)\n", baselineMs,
                baselinePaired);
    const double ratio = matchMs / std::max(baselineMs, 1e-3);
    std::printf("  ratio: %.1fx the baseline\n", ratio);
    std::printf("goal: the search and pairing of %d photos in at most %.0fx the baseline: %.1fx, %s\n", photos,
                goalSearchRatio, ratio, met(ratio <= goalSearchRatio));
}

// A rig's folder: photos takes of three JPEG copies every 5 s, videoCount videos among them, and the download of
// their events, the controller clockOffset ahead. The JPEGs are one picture whose DateTimeOriginal is set in place.
struct Rig {
    QString takes, csv;
    QList<QString> firstCopies; // camera 1's JPEG of each photo take

    bool make(const QString& folder, int photos)
    {
        using namespace sensorfixture;
        takes = folder + QStringLiteral("/takes");
        csv = folder + QStringLiteral("/data");
        const qint64 start = cameraStart();
        const QString sample = folder + QStringLiteral("/sample.jpg");
        if (!writeJpeg(sample, start))
            return false;
        const QByteArray picture = readFile(sample);
        const int at = picture.indexOf(timeText(start));
        if (at < 0)
            return false;
        QVector<LoggedEvent> events;
        for (int i = 0; i < photos; ++i) {
            const qint64 time = start + 60 + 5 * i;
            QByteArray copy = picture;
            copy.replace(at, 19, timeText(time));
            const QString stem = QStringLiteral("G%1").arg(i, 7, 10, QLatin1Char('0'));
            for (int camera = 1; camera <= 3; ++camera) {
                const QString path = copyPath(takes + QStringLiteral("/DCIM/100GOPRO"), stem, camera, "JPG");
                if (!writeFile(path, copy))
                    return false;
                if (camera == 1)
                    firstCopies << path;
            }
            events.append({'p', time + clockOffset, {}});
        }
        for (int i = 0; i < videoCount; ++i) {
            const qint64 time = start + 60 + 5 * photos * i / videoCount + 2;
            if (!writeVideoTake(takes + QStringLiteral("/DCIM/100GOPRO"),
                                QStringLiteral("V%1").arg(i, 7, 10, QLatin1Char('0')), time))
                return false;
            events.append({'v', time + clockOffset, {}});
        }
        int number = 0;
        return writeCsvFiles(periodSentences(start + clockOffset, 60 + 5 * photos + 60, events, &number), csv,
                             QStringLiteral("reef"))
            .error.isEmpty();
    }

    static QByteArray timeText(qint64 seconds)
    {
        return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC)
            .toString(QStringLiteral("yyyy:MM:dd hh:mm:ss"))
            .toLatin1();
    }

    // What a match wrote, so that the next run is a first match again.
    void removeSensorFiles() const
    {
        QDirIterator it(takes,
                        {QStringLiteral("*_sensors.json"), QStringLiteral("*_sensors.csv"), QStringLiteral("*.xmp")},
                        QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            QFile::remove(it.next());
    }
};

struct MatchTiming {
    double ms = 0;
    double exifMs = 0;
    MatchSummary summary;
};

MatchTiming benchMatch(const QString& folder, int photos, int runs)
{
    MatchTiming timing;
    Rig rig;
    if (!rig.make(folder, photos)) {
        std::printf("could not write the takes in %s\n", qPrintable(folder));
        std::exit(2);
    }
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        rig.removeSensorFiles();
        ::sync(); // the removals are not the match's to wait for
        QElapsedTimer timer;
        timer.start();
        timing.summary =
            matchSensorData(rig.takes, rig.csv, MatchOptions(), [](int, int, int, const QString&, Outcome) {});
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    timing.ms = times[times.size() / 2];
    // The same times read by exiv2 alone: each take's first copy opened and its DateTimeOriginal found.
    int read = 0;
    timing.exifMs = medianMs(runs, [&] {
        read = 0;
        for (const QString& path : qAsConst(rig.firstCopies)) {
            auto image = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
            image->readMetadata();
            const Exiv2::ExifData& exif = image->exifData();
            read += exif.findKey(Exiv2::ExifKey("Exif.Photo.DateTimeOriginal")) != exif.end();
        }
    });
    std::printf("whole match, %d photo takes (3 JPEG copies each) and %d videos:\n", photos, videoCount);
    std::printf("  %s\n", qPrintable(timing.summary.text));
    std::printf("  first match: %.0f ms; %d files written\n", timing.ms, timing.summary.written);
    std::printf("  baseline (the %d EXIF times read with exiv2 alone): %.0f ms; ratio %.1fx\n", read, timing.exifMs,
                timing.ms / std::max(timing.exifMs, 1e-3));
    return timing;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv); // the sample JPEG is drawn
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    const int photos = argc > 1 ? std::max(10, std::atoi(argv[1])) : 3000;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    prepareExiv2();

    benchSearch(photos, runs);

    QTemporaryDir dir;
    const MatchTiming small = benchMatch(dir.filePath(QStringLiteral("small")), photos / 10, runs);
    const MatchTiming large = benchMatch(dir.filePath(QStringLiteral("large")), photos, runs);
    const double growth = large.ms / std::max(small.ms, 1e-3);
    const bool right = large.summary.offset == clockOffset && large.summary.photosMatched == photos &&
                       small.summary.photosMatched == photos / 10;
    std::printf("goal: the first match of %d photo takes in at most %.0f ms: %.0f ms, %s\n", photos, goalMs, large.ms,
                met(large.ms <= goalMs));
    std::printf("goal: %d photos in at most %.0fx the time of %d: %.1fx, %s\n", photos, goalGrowth, photos / 10, growth,
                met(growth <= goalGrowth));
    std::printf("every photo matched at %lld s: %s\n", (long long)clockOffset, right ? "yes" : "NO");
    return right ? 0 : 1;
}
