/*
 * Checks how readDiveCsv turns a dive's CSV file into a DivePeriod: what it reads back from the
 * download's own writer, what it refuses, which single values or lines it leaves out, and how the
 * period then describes itself. Most tests write their content into one temporary folder, read it
 * back and compare the error text, samples and counters. A function ending in _data fills the
 * table of rows for the test of the same name, which runs once for each row. The time zone is set
 * before the first test, because the expected dates and times are given in UTC.
 */
#include "divefixture.h"
#include "diveperiod.h"
#include "nmea0183.h"
#include "tasks.h"
#include "testenv.h"

#include <QTemporaryDir>

#include <cmath>
#include <ctime>
#include <sys/stat.h>

// A data sentence as the controller sends it, checksum added by the link's own codec.
static QString dataLine(int number, int flags, qint64 timestamp, const char* values)
{
    // Three numbers and then the values, already joined by commas, make up the fields. arg() fills
    // the lowest place marker that is left, so the order of the calls counts.
    Nmea sentence(
        QStringLiteral("$PMVXDATA,%1,%2,%3,%4,").arg(number).arg(flags).arg(timestamp).arg(values).toStdString());
    sentence.AddChecksum();
    return QString::fromStdString(sentence.GetSentence());
}

class TestCsv : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void readsWhatTheDownloadWrites();
    void notOurs_data();
    void notOurs();
    void notAFile_data();
    void notAFile();
    void acceptedHeaders_data();
    void acceptedHeaders();
    void impossibleValues_data();
    void impossibleValues();
    void skipsLinesThatAreNoDataset();
    void summary_data();
    void summary();
    void singleDatasetText();

private:
    QString write(const QString& name, const QByteArray& content);
    QTemporaryDir dir;
};

void TestCsv::initTestCase()
{
    // Date-times are local; a fixed zone makes them comparable.
    qputenv("TZ", "UTC");
    tzset();
    QVERIFY(dir.isValid());
}

// Returns the path even if writing failed; the warning then explains why the test fails on what it
// reads.
QString TestCsv::write(const QString& name, const QByteArray& content)
{
    QString path = dir.filePath(name);
    if (!writeFile(path, content))
        qWarning("cannot write %s", qPrintable(path));
    return path;
}

void TestCsv::readsWhatTheDownloadWrites()
{
    // Two periods through the download's own writer: the second crosses a multiple of 65536 seconds.
    const qint64 start = 1588514820; // 14:07:00
    // Ten seconds before the low 16 bits of the time start again at 0. The period opens at 65526
    // and its next line, 20 seconds later, carries 10, so the writer has to add 65536 to get back
    // the runtime of 20.
    const qint64 second = 0x5EAF0000 - 10;
    // The line with flag 1 opens a period and carries the full time; the others carry its low 16
    // bits. The flags 2 + 8 come back below as type 'v' and 2 + 16 as 'p'.
    const QStringList lines{dataLine(1, 1, start, "0,0,0,0,0,0"),
                            dataLine(2, 0, (start + 60) & 0xFFFF, "5.5,21.25,180,1,2,0"),
                            dataLine(3, 2 + 8, (start + 120) & 0xFFFF, "12.3456789,19,270,-1,-2,0"),
                            dataLine(4, 2 + 16, (start + 2460) & 0xFFFF, "0.5,20,0,0,0,0"),
                            dataLine(5, 1, second, "0,0,0,0,0,0"),
                            dataLine(6, 0, (second + 20) & 0xFFFF, "3,18,90,0,0,0")};
    const CsvWriteResult written = writeCsvFiles(lines, dir.filePath(QString()), QStringLiteral("reef"));
    QCOMPARE(written.files, 2);

    const DiveCsvResult first = readDiveCsv(written.paths.at(0));
    QVERIFY2(first.error.isEmpty(), qPrintable(first.error));
    const QVector<DiveSample>& samples = first.period.samples;
    QCOMPARE(samples.size(), 3);
    QCOMPARE(first.period.start, QDateTime::fromSecsSinceEpoch(start));
    QCOMPARE(samples[0].runtime, 60);
    QCOMPARE(samples[0].timestamp, start + 60);
    QCOMPARE(samples[0].number, 1);
    QCOMPARE(samples[0].depth, 5.5);
    QCOMPARE(samples[0].temperature, 21.25);
    QCOMPARE(samples[0].heading, 180.0);
    QCOMPARE(samples[0].type, '\0');
    QCOMPARE(samples[1].type, 'v');
    QCOMPARE(samples[1].depth, 12.3457); // as written: six significant digits
    QCOMPARE(samples[1].roll, -1.0);
    QCOMPARE(samples[1].pitch, -2.0);
    QCOMPARE(samples[2].type, 'p');
    QCOMPARE(first.period.duration(), 2460);
    // 2460 seconds are 41 minutes, and the deepest sample of 12.3457 m is shown with one decimal.
    QCOMPARE(first.period.summary(), QStringLiteral("2020-05-03 14:07, 41 min, max 12.3 m"));

    const DiveCsvResult crossing = readDiveCsv(written.paths.at(1));
    QVERIFY2(crossing.error.isEmpty(), qPrintable(crossing.error));
    QCOMPARE(crossing.period.samples.size(), 1);
    QCOMPARE(crossing.period.samples[0].runtime, 20);
    QCOMPARE(crossing.period.start, QDateTime::fromSecsSinceEpoch(second));
}

void TestCsv::notOurs_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("empty file") << QByteArray();
    QTest::newRow("another program's CSV") << QByteArray("Date,Time,Depth\r\n2020-05-03,14:07,12.5\r\n");
    QTest::newRow("our header with a column more")
        << QByteArray("Number,Id,Datetime,Timestamp,Runtime,Type,Depth,Temperature,Heading,Roll,Pitch,Extra\r\n");
    QTest::newRow("our header in other case")
        << QByteArray("number,id,datetime,timestamp,runtime,type,depth,temperature,heading,roll,pitch\r\n");
    QTest::newRow("our header after a blank line") << QByteArray("\r\n") + diveCsvText({{10, 1.0}});
    // The length is given because the data holds zero bytes, at which a plain C string would end.
    QTest::newRow("a picture") << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
    QTest::newRow("one very long line") << QByteArray(1 << 20, 'x');
}

void TestCsv::notOurs()
{
    QFETCH(QByteArray, content);
    const QString path = write(QStringLiteral("other file.csv"), content);
    const DiveCsvResult result = readDiveCsv(path);
    QCOMPARE(result.error, QStringLiteral("Not a data file of this application: other file.csv"));
    QVERIFY(result.period.samples.isEmpty());
}

// What only looks like a CSV file by its name is refused at once: a named pipe must not block the reader for good.
void TestCsv::notAFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("named pipe") << "pipe";
    QTest::newRow("link to a named pipe") << "link";
    QTest::newRow("folder") << "folder";
}

// Nothing here opens the pipe for writing, so a reader that opened it the usual way would wait
// without end. For the link, dive.csv points to a pipe of another name, and the message still has
// to name dive.csv.
void TestCsv::notAFile()
{
    QFETCH(QString, kind);
    // A folder of its own for each row, since the rows use the same names.
    const QTemporaryDir here;
    const QString path = here.filePath("dive.csv");
    const QString pipe = here.filePath("pipe");
    if (kind == "folder")
        QVERIFY(QDir().mkpath(path));
    else
        QVERIFY(::mkfifo(QFile::encodeName(kind == "link" ? pipe : path).constData(), 0600) == 0);
    if (kind == "link")
        QVERIFY(QFile::link(pipe, path));
    const DiveCsvResult result = readDiveCsv(path);
    QCOMPARE(result.error, QStringLiteral("Not a data file of this application: dive.csv"));
}

void TestCsv::acceptedHeaders_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("datasets");
    const QByteArray ours = diveCsvText({{10, 1.0}, {20, 2.0}});
    QTest::newRow("as written") << ours << 2;
    QTest::newRow("header only") << QByteArray(Record::headingCSV().toLatin1()) << 0;
    QTest::newRow("header without line end") << Record::headingCSV().trimmed().toLatin1() << 0;
    // An editor or a spreadsheet may have saved the file again.
    QTest::newRow("line feeds only") << QByteArray(ours).replace("\r\n", "\n") << 2;
    QTest::newRow("byte order mark") << QByteArray("\xEF\xBB\xBF") + ours << 2;
}

void TestCsv::acceptedHeaders()
{
    QFETCH(QByteArray, content);
    QFETCH(int, datasets);
    const DiveCsvResult result = readDiveCsv(write(QStringLiteral("ours.csv"), content));
    QVERIFY2(result.error.isEmpty(), qPrintable(result.error));
    QCOMPARE(result.period.samples.size(), datasets);
    // Neither the header nor a missing last line end may count as a skipped line.
    QCOMPARE(result.period.skippedLines, 0);
}

void TestCsv::impossibleValues_data()
{
    QTest::addColumn<double>("depth");
    QTest::addColumn<double>("temperature");
    QTest::addColumn<double>("heading");
    QTest::addColumn<int>("depths");
    QTest::addColumn<int>("temperatures");
    QTest::addColumn<int>("headings");
    // The bounds themselves count as possible: depth from -1 to 400, temperature from -5 to 45,
    // heading from 0 to 360. The last three columns are the expected counts of impossible values.
    QTest::newRow("all possible, on the bounds") << -1.0 << -5.0 << 0.0 << 0 << 0 << 0;
    QTest::newRow("upper bounds") << 400.0 << 45.0 << 360.0 << 0 << 0 << 0;
    QTest::newRow("above the surface") << -1.01 << 20.0 << 90.0 << 1 << 0 << 0;
    QTest::newRow("too deep") << 400.5 << 20.0 << 90.0 << 1 << 0 << 0;
    QTest::newRow("too cold") << 10.0 << -5.5 << 90.0 << 0 << 1 << 0;
    QTest::newRow("too warm") << 10.0 << 45.5 << 90.0 << 0 << 1 << 0;
    QTest::newRow("heading below 0") << 10.0 << 20.0 << -0.5 << 0 << 0 << 1;
    QTest::newRow("heading above 360") << 10.0 << 20.0 << 361.0 << 0 << 0 << 1;
    QTest::newRow("not numbers (nan)") << qQNaN() << qQNaN() << qQNaN() << 1 << 1 << 1;
    QTest::newRow("infinite") << qInf() << -qInf() << qInf() << 1 << 1 << 1;
}

void TestCsv::impossibleValues()
{
    QFETCH(double, depth);
    QFETCH(double, temperature);
    QFETCH(double, heading);
    QFETCH(int, depths);
    QFETCH(int, temperatures);
    QFETCH(int, headings);
    // The row under test stands between two with possible values, which shows that it keeps its
    // place among the samples whatever it holds.
    const QVector<Dataset> rows{{10, 5.0, 20.0}, {20, depth, temperature, 0, heading}, {30, 7.0, 19.0}};
    const int total = depths + temperatures + headings;
    // ignoreMessage() also fails the test if the message does not come, so it is set up only where
    // a value is impossible. The row with nan expects 3 in total, one of each kind.
    if (total > 0)
        QTest::ignoreMessage(QtInfoMsg, qPrintable(QStringLiteral("Profile odd.csv: %1 impossible values drawn as "
                                                                  "gaps (%2 depth, %3 temperature, %4 heading)")
                                                       .arg(total)
                                                       .arg(depths)
                                                       .arg(temperatures)
                                                       .arg(headings)));
    const DiveCsvResult result = readDiveCsv(write(QStringLiteral("odd.csv"), diveCsvText(rows)));
    QVERIFY2(result.error.isEmpty(), qPrintable(result.error));
    const DivePeriod& period = result.period;
    QCOMPARE(period.samples.size(), 3);
    QCOMPARE(period.impossibleDepths, depths);
    QCOMPARE(period.impossibleTemperatures, temperatures);
    QCOMPARE(period.impossibleHeadings, headings);
    const DiveSample& odd = period.samples[1];
    // An impossible value becomes NaN while the other values of the dataset stay. NaN is unequal
    // even to itself, hence isnan().
    QCOMPARE(std::isnan(odd.depth), depths > 0);
    QCOMPARE(std::isnan(odd.temperature), temperatures > 0);
    QCOMPARE(std::isnan(odd.heading), headings > 0);
    // The maximum comes from possible depths only.
    QCOMPARE(period.maxDepth(), depths > 0 ? 7.0 : std::max(7.0, depth));
}

void TestCsv::skipsLinesThatAreNoDataset()
{
    QByteArray content = diveCsvText({{10, 1.0}, {20, 2.0}, {30, 3.0}});
    // The start of the line after the header. The three inserts go in at the same place, so they
    // end up in reverse order ahead of the first dataset.
    const int secondLine = content.indexOf("\r\n") + 2;
    content.insert(secondLine, "1,2,2020-05-03 14:07:05,1588514825,5,,deep,20,90,1,2\r\n"); // not a number
    content.insert(secondLine, "1,2,2020-05-03 14:07:05,1588514825,5,,1,20\r\n");           // columns missing
    content.insert(secondLine, "1,2,2020-05-03 14:07:05,1588514825,5,vp,1,20,90,1,2\r\n");  // no type letter
    content.append("4,5,2020-05-03 14:07:40,1588514860,40,,4");                             // the last line cut short
    QTest::ignoreMessage(QtWarningMsg, "Profile cut.csv: 4 lines are no dataset and were skipped");
    const DiveCsvResult result = readDiveCsv(write(QStringLiteral("cut.csv"), content));
    QVERIFY2(result.error.isEmpty(), qPrintable(result.error));
    QCOMPARE(result.period.skippedLines, 4);
    QCOMPARE(result.period.samples.size(), 3);
    QCOMPARE(result.period.samples.last().depth, 3.0);
}

void TestCsv::summary_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("summary");
    QTest::newRow("a dive") << "a.csv" << diveCsvText({{30, 10.0}, {1200, 23.44}, {2460, 1.0}})
                            << "2020-05-03 14:07, 41 min, max 23.4 m";
    QTest::newRow("minutes rounded") << "a.csv" << diveCsvText({{10, 1.0}, {89, 2.0}})
                                     << "2020-05-03 14:07, 1 min, max 2.0 m";
    // The duration comes from the largest runtime, 600, and not from the last line.
    QTest::newRow("out of order") << "a.csv" << diveCsvText({{600, 3.0}, {30, 1.0}})
                                  << "2020-05-03 14:07, 10 min, max 3.0 m";
    // Both depths are outside the possible range, and the duration still counts their datasets: 20
    // seconds from the start of the period, not the 10 between them.
    QTest::newRow("no possible depth") << "a.csv" << diveCsvText({{10, 500.0}, {20, -3.0}})
                                       << "2020-05-03 14:07, 20 s, no depth";
    QTest::newRow("under a minute in seconds")
        << "a.csv" << diveCsvText({{0, 1.0}, {59, 2.0}}) << "2020-05-03 14:07, 59 s, max 2.0 m";
    QTest::newRow("a minute") << "a.csv" << diveCsvText({{0, 1.0}, {60, 2.0}}) << "2020-05-03 14:07, 1 min, max 2.0 m";
    // With no dataset to take the time from, it is read from the name: 20200503-140700 gives
    // 2020-05-03 14:07. A name without a time, as in the next row, is shown itself.
    QTest::newRow("no datasets, named by the download")
        << "marovex360_reef_20200503-140700-1.csv" << Record::headingCSV().toLatin1()
        << "2020-05-03 14:07, no datasets";
    QTest::newRow("no datasets, another name")
        << "mine.csv" << Record::headingCSV().toLatin1() << "mine.csv, no datasets";
}

void TestCsv::summary()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QString, summary);
    const DiveCsvResult result = readDiveCsv(write(name, content));
    QVERIFY2(result.error.isEmpty(), qPrintable(result.error));
    QCOMPARE(result.period.summary(), summary);
}

void TestCsv::singleDatasetText()
{
    // The dataset is 12 seconds after 14:07:00, 3.26 rounds to 3.3, and 'v' reads as video start.
    // Roll and pitch are not given here and come from the fixture.
    const DiveCsvResult one = readDiveCsv(write(QStringLiteral("one.csv"), diveCsvText({{12, 3.26, 18.5, 'v', 120}})));
    QCOMPARE(one.period.singleDatasetText(),
             QStringLiteral("One dataset, 2020-05-03 14:07:12: depth 3.3 m, temperature 18.5 °C, heading 120°, "
                            "roll 1.5°, pitch -2.0°, video start"));
    const DiveCsvResult none = readDiveCsv(write(QStringLiteral("none.csv"), Record::headingCSV().toLatin1()));
    QCOMPARE(none.period.singleDatasetText(), QStringLiteral("No datasets in this period."));
}

MAROVEX_TEST_MAIN(TestCsv)
#include "tst_csv.moc"
