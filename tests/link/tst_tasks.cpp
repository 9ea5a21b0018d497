/*
 * Tests the tasks behind the program's actions and the helpers they use: labels and settings for
 * the window, the clock value sent to the controller, and the splitting of a dump into one CSV
 * file per logging period. The file tests build sentences with dataLine or datasets, pass them to
 * writeCsvFiles in a temporary folder and read the results back. The link tests run whole tasks
 * against a Simulator, with Reports collecting what the task tells its caller and an atomic flag
 * asking it to stop. Each table slot ending in _data feeds the slot of the same name.
 */
#include "crlflines.h"
#include "linktestutil.h"
#include "pmvxcomms.h"
#include "projectname.h"
#include "simulator.h"
#include "tasks.h"
#include "testenv.h"

#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <atomic>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// One call of the progress callback, without its first argument, which these tests do not look at.
struct Report {
    int to = 0;
    int value = 0;
    QString text;
    Outcome outcome = Outcome::Running;
};

// Every report of a task, in order.
struct Reports {
    QList<Report> list;
    // The callback holds a pointer to this object, so the Reports must stay in place for as long
    // as a task may report.
    ProgressCallback callback()
    {
        return [this](int, int to, int value, const QString& text, Outcome outcome) {
            list.append({to, value, text, outcome});
        };
    }
    // Used to look for a message anywhere in a run, where only the last report is otherwise
    // compared.
    QStringList texts() const
    {
        QStringList texts;
        for (const Report& report : list)
            texts << report.text;
        return texts;
    }
};

// Names the tasks so that one table can run the same stop test on each of them through runTask.
enum class LinkTask { ReadSettings, SaveSettings, Reset, EraseMemory, Download };

// The sum is the XOR of the bytes between $ and *, in two uppercase hex digits with a leading zero
// where needed. Bodies that are deliberately wrong get a right checksum too, so that they are
// refused for their fields and not for the sum.
QString textSentence(const QString& body)
{
    quint8 checksum = 0;
    for (const char c : body.toLatin1())
        checksum ^= quint8(c);
    return QStringLiteral("$%1*%2").arg(body,
                                        QString::number(checksum, 16).rightJustified(2, QLatin1Char('0')).toUpper());
}

// A logged dataset as the controller sends it.
QString dataLine(int number, int flags, qint64 timestamp, double depth = 1.5)
{
    // Only the depth can vary among the values; a test changes it to get a dataset with the same
    // number and time but other content.
    return textSentence(
        QStringLiteral("PMVXDATA,%1,%2,%3,%4,20.5,180,1,2,0,").arg(number).arg(flags).arg(timestamp).arg(depth));
}

// A local time with seconds other than zero: file names carry the minute only, so 14:07:45 shows
// as 140700. Fifteen seconds later the name changes to the next minute, which matters when offsets
// are chosen.
const QDateTime periodStart(QDate(2020, 5, 3), QTime(14, 7, 45));

// Datasets numbered from 1 with the given flags, one second apart from periodStart
// unless offsets are given.
QStringList datasets(const QList<int>& flags, const QList<int>& offsets = {})
{
    // Given offsets must be at least as many as the flags, as they are read by the same index.
    // Numbers run on over all periods, as the controller counts them.
    QStringList lines;
    for (int i = 0; i < flags.size(); ++i)
        lines << dataLine(i + 1, flags.at(i), periodStart.toSecsSinceEpoch() + (offsets.isEmpty() ? i : offsets.at(i)));
    return lines;
}

// The Number column of every data line (after the heading).
QStringList numbersIn(const QString& path)
{
    QStringList numbers;
    const QStringList lines = readCrlfLines(path);
    // Starts at 1 to skip the heading. A file that holds nothing else gives an empty list, which
    // is what a period with only its start record expects.
    for (int i = 1; i < lines.size(); ++i)
        numbers << lines.at(i).section(QLatin1Char(','), 0, 0);
    return numbers;
}

} // namespace

using FileNumbers = QList<QStringList>;
// QTest stores table cells by metatype, so an enum of this file such as LinkTask could not be a
// column without being declared.
Q_DECLARE_METATYPE(FileNumbers)
Q_DECLARE_METATYPE(LinkTask)

static void runTask(LinkTask task, PMVXComms& link, const QString& port, const QString& folder, Reports& reports)
{
    // There is no default, so a compiler can warn when a new task is not handled here. The tasks
    // return nothing, which lets each case end with a return of the call.
    switch (task) {
    case LinkTask::ReadSettings:
        return readSettingsTask(link, port, reports.callback(), {});
    case LinkTask::SaveSettings:
        // Any valid date and settings will do, since the stop test that uses this expects them
        // never to be sent.
        return saveSettingsTask(link, port, "2026-03-04 05:06:07", PMVXConfig(), reports.callback());
    case LinkTask::Reset:
        return resetSettingsTask(link, port, reports.callback());
    case LinkTask::EraseMemory:
        return eraseMemoryTask(link, port, reports.callback());
    case LinkTask::Download:
        return downloadDataTask(link, port, folder, QString(), reports.callback());
    }
}

class TestTasks : public QObject {
    Q_OBJECT
private slots:
    void voltsToPercent_data()
    {
        QTest::addColumn<double>("volts");
        QTest::addColumn<QString>("label");
        // The limits belong to the step above them: 3.5 V is already 10 %, and each further 0.07 V
        // adds ten, up to 100 % at 4.13 V. The rows test values on the limits and just below them,
        // such as 3.5699 and 3.57. Under 0.5 V, negative readings included, there is no level to
        // show.
        const struct {
            double volts;
            const char* label;
        } rows[] = {{0.0, "-"},       {0.49, "-"},     {0.5, "Empty"}, {3.49, "Empty"}, {3.5, "10 %"},
                    {3.5699, "10 %"}, {3.57, "20 %"},  {3.64, "30 %"}, {3.71, "40 %"},  {3.78, "50 %"},
                    {3.85, "60 %"},   {3.92, "70 %"},  {3.98, "70 %"}, {3.99, "80 %"},  {4.06, "90 %"},
                    {4.1299, "90 %"}, {4.13, "100 %"}, {5.2, "100 %"}, {-1.0, "-"}};
        for (const auto& row : rows)
            QTest::addRow("%g V", row.volts) << row.volts << QString::fromLatin1(row.label);
    }
    void voltsToPercent()
    {
        QFETCH(double, volts);
        QFETCH(QString, label);
        // The leading :: is required: the slot has the same name and would otherwise hide the
        // function under test.
        QCOMPARE(::voltsToPercent(volts), label);
    }

    void settingsForTheWindow()
    {
        PMVXConfig config;
        config.firmware = "MVX360 FW 2.4.1";
        config.batteryVoltage = 3.99;
        // Built from local time, as the window shows the controller's time in local time too.
        config.controllerTime = qint32(QDateTime(QDate(2021, 7, 1), QTime(9, 30, 5)).toSecsSinceEpoch());
        config.recLedOn = 1;
        config.videoLoggingInterval = 5000;
        // The two intervals are converted from milliseconds differently: the video interval keeps
        // its fraction, the time-lapse interval is cut to whole seconds. So 1500 gives 1 here, and
        // 5000 gives 5.0.
        config.timeLapseInterval = 1500;
        config.timeLapseTimeout = 30;
        // Zero stands for no version and is shown as 29; the second half of the test checks that a
        // real 26 passes unchanged.
        config.e1FirmwareVersion = 0;
        CameraSettings settings = cameraSettingsFromConfig(config);
        QCOMPARE(settings.firmware, "MVX360 FW 2.4.1");
        QCOMPARE(settings.battery, "80 %");
        QCOMPARE(settings.date, "2021-07-01 09:30:05");
        QCOMPARE(settings.recLedOn, 1);
        QCOMPARE(settings.videoLoggingInterval, 5.0);
        QCOMPARE(settings.timelapseInterval, 1);
        QCOMPARE(settings.timelapseTimeout, 30);
        QCOMPARE(settings.e1FirmwareVersion, 29);

        config.videoLoggingInterval = 1999;
        // 2999 must give 2, which shows that the value is cut and not rounded.
        config.timeLapseInterval = 2999;
        config.e1FirmwareVersion = 26;
        settings = cameraSettingsFromConfig(config);
        QCOMPARE(settings.videoLoggingInterval, 1.999);
        QCOMPARE(settings.timelapseInterval, 2);
        QCOMPARE(settings.e1FirmwareVersion, 26);
    }

    void controllerClock_data()
    {
        QTest::addColumn<QString>("date");
        QTest::addColumn<quint32>("clock");
        // The fallback for text that is no full, valid date-time. controllerClock passes the same
        // moment as the current time, so the expected values do not depend on when the test runs.
        const QDateTime now(QDate(2022, 2, 2), QTime(2, 2, 2));
        const auto local = [](int y, int m, int d, int h, int min, int s) {
            return QDateTime(QDate(y, m, d), QTime(h, min, s)).toSecsSinceEpoch();
        };
        QTest::newRow("local text") << "2020-05-03 14:07:45" << quint32(local(2020, 5, 3, 14, 7, 45));
        QTest::newRow("empty: now") << "" << quint32(now.toSecsSinceEpoch());
        // A date alone is not completed with midnight; the whole text is given up for the current
        // time.
        QTest::newRow("no time: now") << "2020-05-03" << quint32(now.toSecsSinceEpoch());
        QTest::newRow("month 13: now") << "2020-13-03 14:07:45" << quint32(now.toSecsSinceEpoch());
        QTest::newRow("words: now") << "yesterday" << quint32(now.toSecsSinceEpoch());
        // Beyond 32 bits only the low bits are kept.
        QTest::newRow("year 2107") << "2107-01-01 00:00:00"
                                   << quint32(quint64(local(2107, 1, 1, 0, 0, 0)) & 0xFFFFFFFFu);
        // Seconds before 1970 are negative and wrap: in UTC this is -86400, which becomes
        // 4294967296 - 86400 = 4294880896.
        QTest::newRow("before 1970") << "1969-12-31 00:00:00"
                                     << quint32(quint64(local(1969, 12, 31, 0, 0, 0)) & 0xFFFFFFFFu);
    }
    void controllerClock()
    {
        QFETCH(QString, date);
        QFETCH(quint32, clock);
        QCOMPARE(controllerClockFromText(date, QDateTime(QDate(2022, 2, 2), QTime(2, 2, 2))), clock);
    }

    void projectNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("valid");
        // An empty name is allowed because it means a file name without a project part, as
        // fileNames checks.
        QTest::newRow("empty") << "" << true;
        QTest::newRow("plain") << "Reef" << true;
        // Dots are refused only when they are the whole name; inside a longer name they cannot
        // lead to another folder.
        QTest::newRow("blank and dots") << "Reef 2.1..x" << true;
        QTest::newRow("dot") << "." << false;
        QTest::newRow("dot dot") << ".." << false;
        QTest::newRow("slash") << "a/b" << false;
        QTest::newRow("climbing") << "../up" << false;
        QTest::newRow("backslash") << "a\\b" << false;
        // Put together from pieces because a plain literal would end at the NUL, and the row would
        // test just "a".
        QTest::newRow("NUL") << QString("a") + QChar(0) + "b" << false;
    }
    void projectNames()
    {
        QFETCH(QString, name);
        QFETCH(bool, valid);
        QCOMPARE(isSafeProjectName(name), valid);
    }

    void fileNames_data()
    {
        QTest::addColumn<QString>("projectName");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("fileName");
        QTest::newRow("no project") << "" << 0 << "marovex360_20200503-140700.csv";
        QTest::newRow("project") << "Reef" << 0 << "marovex360_Reef_20200503-140700.csv";
        // Index 0 adds nothing to the name; higher ones are appended after a dash, without
        // padding.
        QTest::newRow("numbered") << "" << 1 << "marovex360_20200503-140700-1.csv";
        QTest::newRow("numbered project") << "Reef" << 12 << "marovex360_Reef_20200503-140700-12.csv";
    }
    void fileNames()
    {
        QFETCH(QString, projectName);
        QFETCH(int, index);
        QFETCH(QString, fileName);
        QCOMPARE(csvFileName(projectName, periodStart, index), fileName);
    }

    void splitIntoPeriods_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("projectName");
        QTest::addColumn<QStringList>("fileNames");
        QTest::addColumn<FileNumbers>("numbers");

        // The second start comes 120 seconds later, at 14:09:45, and so gets a name of its own. A
        // start record opens a file but is no row, and numbers are counted from it: dataset 5 less
        // start 4 is row 1.
        QTest::newRow("start, data, data, start, data")
            << datasets({1, 0, 0, 1, 0}, {0, 1, 2, 120, 121}) << ""
            << QStringList{"marovex360_20200503-140700.csv", "marovex360_20200503-140900.csv"}
            << FileNumbers{{"1", "2"}, {"1"}};
        // Ten seconds later is still 14:07, so both periods want the same name and the second
        // takes -1.
        QTest::newRow("two periods in one minute")
            << datasets({1, 0, 1, 0}, {0, 1, 10, 11}) << ""
            << QStringList{"marovex360_20200503-140700.csv", "marovex360_20200503-140700-1.csv"}
            << FileNumbers{{"1"}, {"1"}};
        // Starts at 14:07:45, :46 and :47 share one minute. The first two periods have no data,
        // yet each gets its file with just the heading.
        QTest::newRow("three periods in one minute")
            << datasets({1, 1, 1, 0}) << "Reef"
            << QStringList{"marovex360_Reef_20200503-140700.csv", "marovex360_Reef_20200503-140700-1.csv",
                           "marovex360_Reef_20200503-140700-2.csv"}
            << FileNumbers{{}, {}, {"1"}};
        // Without a start there is no period to file the data under. That gives no files, but it
        // is not an error either.
        QTest::newRow("no start record") << datasets({0, 0, 2 + 8}) << "" << QStringList{} << FileNumbers{};
        // The two datasets before the start are left out, and numbering begins after dataset 3.
        // The event with flags 2 + 16 is a row like plain data.
        QTest::newRow("data before the first start")
            << datasets({0, 0, 1, 0, 2 + 16}) << "" << QStringList{"marovex360_20200503-140700.csv"}
            << FileNumbers{{"1", "2"}};
    }
    void splitIntoPeriods()
    {
        QFETCH(QStringList, lines);
        QFETCH(QString, projectName);
        QFETCH(QStringList, fileNames);
        QFETCH(FileNumbers, numbers);
        QTemporaryDir dir;

        // The count and the end of the dump are left at their defaults here, so this test is about
        // the splitting alone.
        const CsvWriteResult result = writeCsvFiles(lines, dir.path(), projectName);
        QCOMPARE(result.error, QString());
        QCOMPARE(result.files, fileNames.size());
        QStringList expectedPaths;
        for (const QString& name : fileNames)
            expectedPaths << dir.filePath(name);
        QCOMPARE(result.paths, expectedPaths);
        // Paths come in the order of the periods, but the folder is listed by name, where "-1.csv"
        // sorts before ".csv" because the dash comes before the dot.
        QStringList sortedNames = fileNames;
        sortedNames.sort();
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files, QDir::Name), sortedNames);
        for (int i = 0; i < fileNames.size(); ++i) {
            QCOMPARE(readCrlfLines(result.paths.at(i)).value(0),
                     "Number,Id,Datetime,Timestamp,Runtime,Type,Depth,Temperature,Heading,Roll,Pitch");
            QCOMPARE(numbersIn(result.paths.at(i)), numbers.at(i));
        }
    }

    void csvLinesEndWithCrLf()
    {
        QTemporaryDir dir;
        // One start and two datasets make a heading and two rows, hence the three line ends
        // counted below.
        const CsvWriteResult result = writeCsvFiles(datasets({1, 0, 0}), dir.path(), QString());
        QCOMPARE(result.files, 1);
        QFile file(result.paths.value(0));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray content = file.readAll();
        QCOMPARE(content.count('\n'), 3);
        // Equal counts of \n and \r\n prove that no line ends in a bare \n.
        QCOMPARE(content.count("\r\n"), 3);
        QVERIFY(content.endsWith("\r\n"));
        // Index 0 is the heading, so index 2 is the second data row: dataset 3, two after start 1
        // and two seconds later.
        const QList<QByteArray> second = content.split('\n').at(2).trimmed().split(',');
        // Number, Id and the Runtime from the period's start.
        QCOMPARE(second.value(0), "2");
        QCOMPARE(second.value(1), "3");
        QCOMPARE(second.value(4), "2");
    }

    void earlierFilesAreKept()
    {
        QTemporaryDir dir;
        // Both names that the new period would try first are taken, by files whose content differs
        // from the period's.
        const QString taken = dir.filePath("marovex360_20200503-140700.csv");
        const QString takenToo = dir.filePath("marovex360_20200503-140700-1.csv");
        for (const QString& path : {taken, takenToo}) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("earlier download\n");
        }
        // A dangling link holds a name as well.
        QVERIFY(QFile::link(dir.filePath("nowhere"), dir.filePath("marovex360_20200503-140700-2.csv")));

        // With the plain name, -1 and -2 taken, the file must become -3. An existence check that
        // follows links would think -2 free, as the link's target is missing.
        const CsvWriteResult result = writeCsvFiles(datasets({1, 0}), dir.path(), QString());
        QCOMPARE(result.paths, QStringList{dir.filePath("marovex360_20200503-140700-3.csv")});
        for (const QString& path : {taken, takenToo}) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), QByteArray("earlier download\n"));
        }
        // Had the file been written through the link, its target would exist now.
        QVERIFY(!QFile::exists(dir.filePath("nowhere")));
    }

    // Lines that are no dataset never become rows: the files hold exactly the rows of the readable datasets.
    void unreadableLinesAreNoRows_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QStringList>("rows"); // Number and Datetime of each data row
        // The start's own time; the one expected row lies a second later.
        const qint64 start = periodStart.toSecsSinceEpoch();
        const QString first = periodStart.addSecs(1).toString("yyyy-MM-dd hh:mm:ss");
        // The unreadable line leaves a gap and the row keeps number 2, because numbers come from
        // the dataset's own number, 3 - 1, and not from counting rows. Without an announced count
        // the gap does not cost the period.
        QTest::newRow("fewer than nine fields")
            << QStringList{dataLine(1, 1, start), textSentence("PMVXDATA,2,0,4660"), dataLine(3, 0, start + 1)}
            << QStringList{"2 " + first};
        QTest::newRow("fields that are not numbers")
            << QStringList{dataLine(1, 1, start), textSentence("PMVXDATA,x,flags,time,1,2,3,4,5,6,"),
                           dataLine(3, 0, start + 1)}
            << QStringList{"2 " + first};
    }
    void unreadableLinesAreNoRows()
    {
        QFETCH(QStringList, lines);
        QFETCH(QStringList, rows);
        QTemporaryDir dir;
        const CsvWriteResult result = writeCsvFiles(lines, dir.path(), QString());
        QCOMPARE(result.error, QString());
        QCOMPARE(result.files, 1);
        QStringList written;
        // Skips the heading and keeps columns 0 and 2, Number and Datetime.
        for (const QString& line : readCrlfLines(result.paths.value(0)).mid(1))
            written << line.section(',', 0, 0) + ' ' + line.section(',', 2, 2);
        QCOMPARE(written, rows);
    }

    // The controller's clock is 32 bits of unsigned seconds: a period across its 2^31st second (January 2038) or in
    // 2100 is written whole; a time past 2105 is the dataset's own error, and only that dataset is left out.
    void controllerClockOf32Bits_data()
    {
        QTest::addColumn<qint64>("start");
        QTest::addColumn<QList<int>>("offsets"); // of the datasets after the start record
        QTest::addColumn<QStringList>("rows");   // Number and Timestamp of each row
        QTest::addColumn<QStringList>("timeErrors");
        // 2^31 is one more than a signed 32-bit integer can hold. The start lies two seconds
        // before it, so the three datasets fall just under, on and just over the limit.
        const qint64 crossing = 0x80000000LL;
        QTest::newRow("across the 2^31st second")
            << crossing - 2 << QList<int>{1, 2, 3} << QStringList{"1 2147483647", "2 2147483648", "3 2147483649"}
            << QStringList{};
        const qint64 in2100 = QDateTime(QDate(2100, 6, 1), QTime(12, 0), Qt::UTC).toSecsSinceEpoch();
        // The offset of 60000 stays below 65536, the longest distance from the start that 16 bits
        // of time can tell apart.
        QTest::newRow("in 2100") << in2100 << QList<int>{1, 60000}
                                 << QStringList{QString("1 %1").arg(in2100 + 1), QString("2 %1").arg(in2100 + 60000)}
                                 << QStringList{};
        // The last second that is accepted. Offset 0 puts a dataset on it, and offset 1 moves the
        // next one, number 3, into 2106, where it is reported and left out while the rest of the
        // period is still written.
        const qint64 lastSecond = QDateTime(QDate(2105, 12, 31), QTime(23, 59, 59), Qt::UTC).toSecsSinceEpoch();
        QTest::newRow("a dataset past 2105")
            << lastSecond << QList<int>{0, 1} << QStringList{QString("1 %1").arg(lastSecond)}
            << QStringList{QString("Dataset 3 has a time the controller cannot have: %1 (2106-01-01 00:00:00 UTC)")
                               .arg(lastSecond + 1)};
    }
    void controllerClockOf32Bits()
    {
        QFETCH(qint64, start);
        QFETCH(QList<int>, offsets);
        QFETCH(QStringList, rows);
        QFETCH(QStringList, timeErrors);
        QStringList lines{dataLine(1, 1, start)};
        // Only the start record carries its full time. The others send the low 16 bits, so their
        // times are right only if they are rebuilt from the start.
        for (int i = 0; i < offsets.size(); ++i)
            lines << dataLine(i + 2, 0, (start + offsets.at(i)) & 0xFFFF);
        QTemporaryDir dir;
        const CsvWriteResult result = writeCsvFiles(lines, dir.path(), QString());
        QCOMPARE(result.error, QString());
        QCOMPARE(result.timeErrors, timeErrors);
        // Even with a dataset refused for its time, the period keeps its file and the name made
        // from its start.
        QCOMPARE(result.paths, QStringList{dir.filePath(csvFileName(QString(), QDateTime::fromSecsSinceEpoch(start)))});
        QStringList written;
        for (const QString& line : readCrlfLines(result.paths.value(0)).mid(1))
            written << line.section(',', 0, 0) + ' ' + line.section(',', 3, 3);
        QCOMPARE(written, rows);
        // The start record counts as kept although it is no row, hence the 1; the refused dataset
        // does not count.
        QCOMPARE(result.keptDatasets, 1 + rows.size());
    }

    void startPastTheClockIsNoPeriod()
    {
        const qint64 in2106 = QDateTime(QDate(2106, 1, 1), QTime(0, 0, 10), Qt::UTC).toSecsSinceEpoch();
        QTemporaryDir dir;
        // The second dataset has a time that depends on the refused start, so it has no period to
        // belong to.
        const CsvWriteResult result =
            writeCsvFiles({dataLine(1, 1, in2106), dataLine(2, 0, (in2106 + 1) & 0xFFFF)}, dir.path(), QString());
        QCOMPARE(
            result.timeErrors,
            QStringList{
                QString("Dataset 1 has a time the controller cannot have: %1 (2106-01-01 00:00:10 UTC)").arg(in2106)});
        // The period is counted as begun even though nothing of it is kept or written. Only the
        // start is reported, not the dataset after it.
        QCOMPARE(result.periodsBegun, 1);
        QCOMPARE(result.keptDatasets, 0);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList());
    }

    // Only complete logging periods are written: every number from a period's start to the next one's, and for
    // the last, to the announced count of a dump that ended.
    void onlyCompletePeriods_data()
    {
        // The starts at 1, 4 and 7 make periods of numbers 1 to 3, 4 to 6 and 7 to the end, all
        // within the minute 14:07. Kept datasets include the start records.
        QTest::addColumn<QList<int>>("numbers"); // of the datasets that arrived; 1, 4 and 7 start periods
        QTest::addColumn<int>("announced");
        QTest::addColumn<bool>("ended");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<int>("kept");
        const QString first = "marovex360_20200503-140700.csv";
        const QString second = "marovex360_20200503-140700-1.csv";
        QTest::newRow("all of them") << QList<int>{1, 2, 3, 4, 5, 6, 7, 8} << 8 << true
                                     << QStringList{first, second, "marovex360_20200503-140700-2.csv"} << 8;
        // Number 5 is missing, so the period of 4 to 6 is dropped and 3 + 2 = 5 datasets are kept.
        // The last period takes the name -1, as a dropped period uses up no name.
        QTest::newRow("a gap in the second period")
            << QList<int>{1, 2, 3, 4, 6, 7, 8} << 8 << true << QStringList{first, second} << 5;
        // Where the first period ended is not known either.
        QTest::newRow("the second period's start lost")
            << QList<int>{1, 2, 3, 5, 6, 7, 8} << 8 << true << QStringList{first} << 2;
        // Numbers 9 and 10 were announced but did not come, so the last period is short and only 3
        // + 3 = 6 datasets are kept.
        QTest::newRow("the last period short of the count")
            << QList<int>{1, 2, 3, 4, 5, 6, 7, 8} << 10 << true << QStringList{first, second} << 6;
        // All eight numbers came, but the dump did not end properly, so nothing shows that the
        // last period is complete.
        QTest::newRow("broken off in the last period")
            << QList<int>{1, 2, 3, 4, 5, 6, 7, 8} << 8 << false << QStringList{first, second} << 6;
        // The only period is also the last one, and without an end of the dump it cannot be
        // written.
        QTest::newRow("broken off in the first period") << QList<int>{1, 2} << 8 << false << QStringList{} << 0;
        // Logged on during the dump: more than announced, with a gap that is no loss of the count.
        QTest::newRow("more than announced, one lost")
            << QList<int>{1, 2, 3, 4, 5, 7, 8, 9} << 8 << true << QStringList{first, second} << 6;
    }
    void onlyCompletePeriods()
    {
        QFETCH(QList<int>, numbers);
        QFETCH(int, announced);
        QFETCH(bool, ended);
        QFETCH(QStringList, files);
        QFETCH(int, kept);
        QStringList lines;
        // Each dataset's time follows its number, so a missing one leaves a gap in time as well
        // and the others stay as they were.
        for (const int number : numbers)
            lines << dataLine(number, number == 1 || number == 4 || number == 7 ? 1 : 0,
                              periodStart.toSecsSinceEpoch() + number);
        QTemporaryDir dir;
        const CsvWriteResult result = writeCsvFiles(lines, dir.path(), QString(), announced, ended);
        QCOMPARE(result.error, QString());
        files.sort();
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files, QDir::Name), files);
        QCOMPARE(result.keptDatasets, kept);
    }

    // The same datasets again: the files are there with the same content and nothing is written twice; a period
    // of the same start with other content takes the next number.
    void repeatedDownloadWritesNothingTwice()
    {
        QTemporaryDir dir;
        // Three periods: two within 14:07, named with and without -1, and a third at 14:12:45 that
        // has only its start record.
        const QStringList lines = datasets({1, 0, 0, 1, 0, 1}, {0, 1, 2, 10, 11, 300});
        const CsvWriteResult first = writeCsvFiles(lines, dir.path(), QString());
        QCOMPARE(first.files, 3);
        const QStringList names = QDir(dir.path()).entryList(QDir::Files, QDir::Name);

        const CsvWriteResult again = writeCsvFiles(lines, dir.path(), QString());
        // Nothing is written, yet all six datasets count as kept, because their content is already
        // in the folder.
        QCOMPARE(again.files, 0);
        QCOMPARE(again.rows, 0);
        QCOMPARE(again.keptDatasets, 6);
        QStringList already;
        // A period not recognised as already there adds an empty string, so the comparison also
        // fails if just one of them was missed.
        for (const CsvPeriodFile& file : again.periods)
            already << (file.alreadyThere ? file.path : QString());
        QCOMPARE(already, first.paths);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files, QDir::Name), names);

        QStringList other = lines;
        // Dataset 2 gets a depth of 9.5 in place of 1.5, which changes the first period alone.
        other[1] = dataLine(2, 0, periodStart.toSecsSinceEpoch() + 1, 9.5);
        const CsvWriteResult changed = writeCsvFiles(other, dir.path(), QString());
        // The plain name holds the old first period and -1 the second, so the changed one becomes
        // -2. The two unchanged periods are found again and add no path.
        QCOMPARE(changed.paths, QStringList{dir.filePath("marovex360_20200503-140700-2.csv")});
        QCOMPARE(changed.keptDatasets, 6);
    }

    // A named pipe where a period's file would go is no file of the same content: never opened to wait for a
    // writer, and the period takes the next number.
    void pipeUnderAPeriodsName()
    {
        QTemporaryDir dir;
        // Opening a pipe for reading blocks until something opens it for writing, so comparing
        // contents without checking the file type would hang this test.
        QVERIFY(::mkfifo(QFile::encodeName(dir.filePath("marovex360_20200503-140700.csv")).constData(), 0600) == 0);
        const CsvWriteResult result = writeCsvFiles(datasets({1, 0}), dir.path(), QString());
        QCOMPARE(result.paths, QStringList{dir.filePath("marovex360_20200503-140700-1.csv")});
    }

    // A full disk must not pass for a complete download.
    void fullDiskIsAnError()
    {
        if (geteuid() != 0)
            QSKIP("mounting a small file system needs root");
        QTemporaryDir dir;
        const QString mountPoint = dir.filePath("small");
        QDir().mkpath(mountPoint);
        if (QProcess::execute("mount", {"-t", "tmpfs", "-o", "size=4k", "tmpfs", mountPoint}) != 0)
            QSKIP("cannot mount a tmpfs here");
        // The 400 rows cannot fit in 4096 bytes: the date-time column alone takes 19 characters a
        // row, 7600 in all.
        QList<int> flags{1};
        for (int i = 0; i < 400; ++i)
            flags << 0;
        const CsvWriteResult result = writeCsvFiles(datasets(flags), mountPoint, QString());
        // Hidden files are listed too, so that a temporary file with a leading dot would be
        // noticed. The list must be taken before the unmount, which makes the content disappear.
        const QStringList left = QDir(mountPoint).entryList(QDir::Files | QDir::Hidden);
        // Unmounted before any comparison: a failing one returns at once and would leave the mount
        // behind inside the temporary folder.
        QProcess::execute("umount", {mountPoint});
        QCOMPARE(result.files, 0);
        // The message names the file the user would have got, not a temporary one.
        QVERIFY2(result.error.startsWith(mountPoint + "/marovex360_20200503-140700.csv: "), qPrintable(result.error));
        // No name shows the part that fitted, and nothing of it is left behind.
        QCOMPARE(left, QStringList());
    }

    // A stop that comes before a task's command: the command is never sent, and the task says
    // what was not done.
    void stopBeforeCommand_data()
    {
        QTest::addColumn<LinkTask>("task");
        // Compared as a prefix, so the request is caught whatever arguments follow it.
        QTest::addColumn<QString>("request"); // what the controller must not receive
        QTest::addColumn<QString>("text");
        QTest::newRow("read settings") << LinkTask::ReadSettings << "$PMVXVER"
                                       << "Stopped: settings not read.";
        QTest::newRow("save settings") << LinkTask::SaveSettings << "$PMVXSETSETTINGS"
                                       << "Stopped: settings not saved.";
        QTest::newRow("reset") << LinkTask::Reset << "$PMVXFACTORYSETTINGS"
                               << "Stopped: controller not reset.";
        QTest::newRow("erase memory") << LinkTask::EraseMemory << "$PMVXFORMAT"
                                      << "Stopped: memory not erased.";
        QTest::newRow("download") << LinkTask::Download << "$PMVXNUMDUMP"
                                  << "Stopped: no datasets read; they stay in the controller.";
    }
    void stopBeforeCommand()
    {
        QFETCH(LinkTask, task);
        QFETCH(QString, request);
        QFETCH(QString, text);
        Simulator sim({"--generate", "20"});
        QVERIFY(sim.start());
        setConfiguredPorts({sim.device()});
        QTemporaryDir dir;
        // Set before the task starts, so the first place where the task looks at the flag already
        // sees the stop.
        std::atomic<bool> stop{true};
        PMVXComms link;
        // The link keeps a pointer to the flag, so the flag is declared first and outlives the
        // link.
        link.setStopFlag(&stop);
        Reports reports;
        runTask(task, link, sim.device(), dir.path(), reports);
        QVERIFY(!reports.list.isEmpty());
        QCOMPARE(reports.list.last().text, text);
        // Progress of 2 out of 2 ends the display although the work was not done; the outcome,
        // Partial, tells the two cases apart.
        QCOMPARE(reports.list.last().to, 2);
        QCOMPARE(reports.list.last().value, 2);
        QCOMPARE(reports.list.last().outcome, Outcome::Partial);
        link.close();
        // Other sentences may have been sent before the stop took effect; only the task's own
        // command must be absent.
        for (const QString& line : sim.received())
            QVERIFY2(!line.startsWith(request), qPrintable(line));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList());
    }

    // A stop during a dump ends it after the dataset being read: nothing is written, and the
    // next download, once the controller has sent what is left of the first, gets every dataset.
    void stopDuringDump()
    {
        // Sixty datasets leave enough of the dump outstanding when the stop comes at the fifth for
        // the second download to meet the rest.
        Simulator sim({"--generate", "60", "--pace", "38400"});
        QVERIFY(sim.start());
        setConfiguredPorts({sim.device()});
        QTemporaryDir dir;
        std::atomic<bool> stop{false};
        Reports reports;
        {
            // The block ends the first link before the second one opens the same port. The flag
            // lies outside it because the link's handler writes to it.
            PMVXComms link;
            link.setStopFlag(&stop);
            // The message about dataset 5 raises the flag from inside the running download, so the
            // stop always comes at the same dataset and does not depend on timing.
            connect(&link, &PMVXComms::newMessage, this, [&](const QString& message) {
                if (message == "Reading dataset 5 of 60")
                    stop = true;
            });
            downloadDataTask(link, sim.device(), dir.path(), QString(), reports.callback());
        }
        // Dataset 5 is finished before the stop takes effect, so it counts as read, though nothing
        // is written.
        QCOMPARE(reports.list.last().text,
                 QString("Stopped after 5 of 60 datasets: nothing written; the datasets stay in the controller."));
        QCOMPARE(reports.list.last().outcome, Outcome::Partial);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList());

        // This link gets no stop flag: the old one is still true and would stop it as well.
        PMVXComms link;
        Reports again;
        downloadDataTask(link, sim.device(), dir.path(), QString(), again.callback());
        // The controller is still sending the first dump. The new download has to wait that out,
        // or old datasets would mix with its own answer.
        QVERIFY2(again.texts().contains("Waiting for the controller to end an earlier transfer ..."),
                 qPrintable(again.texts().join('\n')));
        // Two of the sixty datasets are start records, which open files and are not counted as
        // records: 60 - 2 = 58.
        QCOMPARE(again.list.last().text, QString("Wrote 58 records to 2 files in %1").arg(dir.path()));
        QCOMPARE(again.list.last().outcome, Outcome::Done);
        // Neither the broken-off download nor the complete one may erase the controller's memory.
        QCOMPARE(sim.received().filter("$PMVXFORMAT"), QStringList());
    }
};

// As the class with its Q_OBJECT is defined in this .cpp file, its moc output must be included
// after it.
MAROVEX_TEST_MAIN(TestTasks)
#include "tst_tasks.moc"
