/*
 * Tests the dive profile chart and the SVG pictures written from it. Chart tests pass datasets
 * through read(), which writes them as CSV and parses them back, then build a ProfilePlot on a
 * fixed rectangle and ask it for axes, labels and positions. Tests that look at pixels render the
 * plot and find their points through its own xForRuntime() and yForDepth(), so they depend on the
 * colours set in initTestCase(). Picture tests work on files in temporary folders, and one of them
 * starts this executable again as a child process.
 */
#include "divefixture.h"
#include "diveperiod.h"
#include "profilepicture.h"
#include "profileplot.h"
#include "testenv.h"

#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QSvgRenderer>
#include <QTemporaryDir>

#include <cmath>
#include <ctime>

// Needed for QVector<Dataset> to be a column of the test tables and to be read back with QFETCH.
Q_DECLARE_METATYPE(QVector<Dataset>)

namespace {

// Used both for the plot's rectangle and for the rendered image, so plot coordinates are pixel
// coordinates.
const QSize imageSize(800, 400);

// Any pixel within radius of at whose colour is close to color.
bool colorNear(const QImage& image, QPointF at, const QColor& color, int radius = 2)
{
    // The window is a square: radius 2 looks at 5 by 5 pixels, which absorbs rounding and
    // antialiased edges.
    for (int dy = -radius; dy <= radius; ++dy) {
        for (int dx = -radius; dx <= radius; ++dx) {
            const QPoint p(qRound(at.x()) + dx, qRound(at.y()) + dy);
            // Points off the image are skipped, so a window wholly outside it gives false.
            if (!image.rect().contains(p))
                continue;
            const QColor c = image.pixelColor(p);
            // The three channel differences are summed. White and pure blue are 510 apart, so a
            // line pixel blended half with the background (255) does not match.
            if (std::abs(c.red() - color.red()) + std::abs(c.green() - color.green()) +
                    std::abs(c.blue() - color.blue()) <=
                60)
                return true;
        }
    }
    return false;
}

QImage render(const ProfilePlot& plot)
{
    QImage image(imageSize, QImage::Format_RGB32);
    QPainter painter(&image);
    plot.draw(painter);
    return image;
}

// Without a graphical application a picture fails instead of crashing in the font code.
int childMain(int argc, char** argv)
{
    // A plain QCoreApplication is the point of this run: it is what leaves the process without a
    // graphical application.
    QCoreApplication app(argc, argv);
    DivePeriod period;
    period.csvPath = QDir(qEnvironmentVariable("HOME")).filePath(QStringLiteral("x.csv"));
    // Two samples, because a period with fewer has no chart to draw.
    period.samples = {DiveSample(), DiveSample()};
    const bool failed = writeProfilePicture(period) == PictureResult::Failed;
    // Exit code 0 needs both the Failed result and no file at the picture's path;
    // pictureWithoutGuiApplication() checks for that code.
    return failed && !QFile::exists(profilePicturePath(period.csvPath)) ? 0 : 1;
}
// Constructed during static initialisation, so childMain is handed over before main() begins.
testenv::ChildEntry child(childMain);

} // namespace

// Qt Test runs initTestCase() once before the other slots, and a slot ending in _data fills the
// table for the slot it is named after, which then runs once per row.
class TestPlot : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void axes_data();
    void axes();
    void niceSteps_data();
    void niceSteps();
    void timeAxis_data();
    void timeAxis();
    void gapForAnImpossibleValue();
    void marksOfVideoAndPhoto();
    void thinningKeepsTheExtremes();
    void sampleNear_data();
    void sampleNear();
    void fewerThanTwoDatasets();
    void picturesBesideTheFiles();
    void pictureNeverReplacesAFile();
    void pictureInAMissingFolder();
    void pictureWithoutGuiApplication();

private:
    DivePeriod read(const QVector<Dataset>& rows);
    // Removed with its contents when the test object is destroyed.
    QTemporaryDir dir;
    ProfileStyle style;
};

void TestPlot::initTestCase()
{
    qputenv("TZ", "UTC");
    // Makes the C library take up the changed TZ; a zone it had read earlier could otherwise stay
    // in use.
    tzset();
    QVERIFY(dir.isValid());
    // Pure colours far apart, so a pixel tells which part of the drawing it belongs to.
    style.background = Qt::white;
    style.text = Qt::black;
    // This grey is 51 from white by colorNear()'s measure, within its limit of 60, so colorNear()
    // cannot tell the grid from the background.
    style.grid = QColor(0xee, 0xee, 0xee);
    style.depth = Qt::blue;
    style.temperature = QColor(0xff, 0x80, 0x00);
    style.video = Qt::red;
    style.photo = QColor(0x00, 0xa0, 0x00);
}

// Failures are only warned about, since QVERIFY returns without a value and cannot be used in a
// function that returns one. The calling test then goes on with whatever period came back.
DivePeriod TestPlot::read(const QVector<Dataset>& rows)
{
    // The same path serves all calls, so the file belongs to the latest one.
    const QString path = dir.filePath(QStringLiteral("period.csv"));
    if (!writeFile(path, diveCsvText(rows)))
        qWarning("cannot write %s", qPrintable(path));
    const DiveCsvResult result = readDiveCsv(path);
    if (!result.error.isEmpty())
        qWarning("%s", qPrintable(result.error));
    return result.period;
}

void TestPlot::axes_data()
{
    QTest::addColumn<QVector<Dataset>>("rows");
    QTest::addColumn<double>("timeMax");
    QTest::addColumn<double>("depthMin");
    QTest::addColumn<double>("depthMax");
    QTest::addColumn<double>("coldest");
    QTest::addColumn<double>("warmest");
    // The time axis ends exactly at the last dataset, while the depth axis runs on to a round
    // value: 23.4 m gives 25 m.
    QTest::newRow("a dive") << QVector<Dataset>{{60, 2.0, 24.0}, {1200, 23.4, 18.2}, {2460, 0.5, 23.0}} << 2460.0 << 0.0
                            << 25.0 << 18.2 << 24.0;
    // A deepest value of 0.4 m still gets an axis of 1 m.
    QTest::newRow("at the surface") << QVector<Dataset>{{10, 0.1, 20.0}, {20, 0.4, 20.0}} << 20.0 << 0.0 << 1.0 << 20.0
                                    << 20.0;
    // A negative depth moves the top of the axis above the surface: -0.8 m gives -2 m.
    QTest::newRow("out of the water") << QVector<Dataset>{{10, -0.8, 20.0}, {20, 6.0, 20.0}} << 20.0 << -2.0 << 6.0
                                      << 20.0 << 20.0;
    // Impossible values leave the axes where the possible ones put them.
    QTest::newRow("impossible values") << QVector<Dataset>{{10, 10.0, 20.0}, {20, 999.0, 80.0}, {30, 12.0, 21.0}}
                                       << 30.0 << 0.0 << 15.0 << 20.0 << 21.0;
}

// Divers read a dive's time as hours and minutes: the axis is "h:mm" from a minute on, and whole seconds below.
void TestPlot::timeAxis_data()
{
    QTest::addColumn<QVector<Dataset>>("rows");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<QStringList>("labels");
    // 2460 s is just over eight steps of 300 s, so ten-minute steps are expected here, where the
    // next row still has five-minute ones.
    QTest::newRow("41 min") << QVector<Dataset>{{60, 2.0, 24.0}, {2460, 0.5, 23.0}} << "h:mm"
                            << QStringList{"0:00", "0:10", "0:20", "0:30", "0:40"};
    // 2400 s is exactly eight steps of 300 s, which gives nine labels with the one at zero.
    QTest::newRow("40 min") << QVector<Dataset>{{0, 2.0, 24.0}, {2400, 0.5, 23.0}} << "h:mm"
                            << QStringList{"0:00", "0:05", "0:10", "0:15", "0:20", "0:25", "0:30", "0:35", "0:40"};
    QTest::newRow("2 h 30 min") << QVector<Dataset>{{0, 2.0, 24.0}, {9000, 0.5, 23.0}} << "h:mm"
                                << QStringList{"0:00", "0:20", "0:40", "1:00", "1:20", "1:40", "2:00", "2:20"};
    QTest::newRow("6 min") << QVector<Dataset>{{0, 2.0, 24.0}, {360, 0.5, 23.0}} << "h:mm"
                           << QStringList{"0:00", "0:01", "0:02", "0:03", "0:04", "0:05", "0:06"};
    // The axis ends at 90 s, but the last label is at 60 s: there are no labels for half minutes.
    QTest::newRow("90 s: whole minutes only")
        << QVector<Dataset>{{0, 2.0, 24.0}, {90, 0.5, 23.0}} << "h:mm" << QStringList{"0:00", "0:01"};
    QTest::newRow("20 s") << QVector<Dataset>{{0, 2.0, 24.0}, {20, 0.5, 23.0}} << "s"
                          << QStringList{"0", "5", "10", "15", "20"};
    // The last label is 50, as the next step, 60, lies beyond the axis end.
    QTest::newRow("59 s") << QVector<Dataset>{{0, 2.0, 24.0}, {59, 0.5, 23.0}} << "s"
                          << QStringList{"0", "10", "20", "30", "40", "50"};
}

void TestPlot::timeAxis()
{
    QFETCH(QVector<Dataset>, rows);
    QFETCH(QString, unit);
    QFETCH(QStringList, labels);
    const DivePeriod period = read(rows);
    const ProfilePlot plot(period, QRectF(QPointF(), imageSize), style);
    QCOMPARE(plot.timeUnit(), unit);
    QCOMPARE(plot.timeLabels(), labels);
}

void TestPlot::axes()
{
    QFETCH(QVector<Dataset>, rows);
    QFETCH(double, timeMax);
    QFETCH(double, depthMin);
    QFETCH(double, depthMax);
    QFETCH(double, coldest);
    QFETCH(double, warmest);
    const DivePeriod period = read(rows);
    const ProfilePlot plot(period, QRectF(QPointF(), imageSize), style);
    QVERIFY(plot.hasChart());
    // QCOMPARE allows doubles a relative error, which against 0.0 leaves no tolerance at all.
    QCOMPARE(plot.timeAxis().min, 0.0);
    QCOMPARE(plot.timeAxis().max, timeMax);
    QCOMPARE(plot.depthAxis().min, depthMin);
    QCOMPARE(plot.depthAxis().max, depthMax);
    QVERIFY(plot.temperatureAxis().min <= coldest);
    QVERIFY(plot.temperatureAxis().max >= warmest);
    // The exact temperature limits are left open and only their span is bounded: 18.2 to 24.0
    // degrees may take at most 11.6, and a constant 20.0 at most 4.
    QVERIFY(plot.temperatureAxis().max - plot.temperatureAxis().min <= std::max(4.0, 2 * (warmest - coldest)));
    QVERIFY(plot.temperatureAxis().max <= 45.0);

    // Depth grows downwards from the surface at the top; temperature grows upwards.
    const QRectF area = plot.plotArea();
    QVERIFY(area.width() > imageSize.width() / 2.0 && area.height() > imageSize.height() / 2.0);
    QCOMPARE(plot.yForDepth(depthMin), area.top());
    QCOMPARE(plot.yForDepth(depthMax), area.bottom());
    QCOMPARE(plot.yForTemperature(plot.temperatureAxis().max), area.top());
    QCOMPARE(plot.xForRuntime(0), area.left());
    QCOMPARE(plot.xForRuntime(timeMax), area.right());
}

void TestPlot::niceSteps_data()
{
    QTest::addColumn<double>("span");
    QTest::addColumn<int>("count");
    QTest::addColumn<double>("step");
    // The expected step is span divided by count, rounded up to a round number: 23.4 / 5 = 4.68
    // gives 5, and 380 / 5 = 76 gives 100.
    QTest::newRow("25 m in 5") << 25.0 << 5 << 5.0;
    QTest::newRow("23.4 m in 5") << 23.4 << 5 << 5.0;
    QTest::newRow("1 m in 5") << 1.0 << 5 << 0.2;
    QTest::newRow("3 degrees in 4") << 3.0 << 4 << 1.0;
    QTest::newRow("380 m in 5") << 380.0 << 5 << 100.0;
    // Dividing a zero span would give a zero step, so 1 is expected instead.
    QTest::newRow("no span") << 0.0 << 5 << 1.0;
}

void TestPlot::niceSteps()
{
    QFETCH(double, span);
    QFETCH(int, count);
    QFETCH(double, step);
    QCOMPARE(niceStep(span, count), step);
}

void TestPlot::gapForAnImpossibleValue()
{
    // 10 m for 100 s with an impossible depth at 50 s: the line and its fill stop there.
    QVector<Dataset> rows;
    for (int t = 0; t <= 100; ++t)
        rows.append({t, t == 50 ? 1000.0 : 10.0, 30.0});
    rows.append({100, 40.0, 30.0}); // the axis goes to 40 m: 10 m and the fill above it clear of the grid
    const DivePeriod period = read(rows);
    QCOMPARE(period.impossibleDepths, 1);
    const ProfilePlot plot(period, QRectF(QPointF(), imageSize), style);
    const QImage image = render(plot);
    const double y = plot.yForDepth(10.0);
    // Half way between the surface and the line at 10 m, so inside the fill.
    const double fill = plot.yForDepth(5.0);
    QCOMPARE(plot.depthAxis().max, 40.0);
    QVERIFY(colorNear(image, {plot.xForRuntime(25), y}, style.depth));
    QVERIFY(colorNear(image, {plot.xForRuntime(75), y}, style.depth));
    // The neighbours at 49 s and 51 s leave a gap of 2 s. On a chart over 400 pixels wide that is
    // more than 8 pixels, room for the 5-pixel window.
    QVERIFY(!colorNear(image, {plot.xForRuntime(50), y}, style.depth));
    // Compared exactly, because a pale tint could pass colorNear() as background.
    QCOMPARE(image.pixelColor(QPointF(plot.xForRuntime(50), fill).toPoint()), style.background);
    QVERIFY(image.pixelColor(QPointF(plot.xForRuntime(25), fill).toPoint()) != style.background);
}

void TestPlot::marksOfVideoAndPhoto()
{
    const DivePeriod period = read({{10, 5.0}, {30, 8.0, 20.0, 'v'}, {70, 8.0, 20.0, 'p'}, {100, 20.0}});
    const ProfilePlot plot(period, QRectF(QPointF(), imageSize), style);
    const QImage image = render(plot);
    const QRectF area = plot.plotArea();
    // Below the chart, the 'v' row and then the 'p' row.
    auto markAt = [&](double seconds, const QColor& color) {
        const double x = plot.xForRuntime(seconds);
        for (double y = area.bottom() + 2; y < area.bottom() + 50; y += 1.0) {
            if (colorNear(image, {x, y}, color, 1))
                return y;
        }
        return -1.0;
    };
    const double video = markAt(30, style.video);
    const double photo = markAt(70, style.photo);
    QVERIFY(video > 0);
    // A larger y is lower in the image, so this fixes the order of the two rows.
    QVERIFY(photo > video);
    QCOMPARE(markAt(70, style.video), -1.0);
    QCOMPARE(markAt(30, style.photo), -1.0);
    QCOMPARE(markAt(50, style.video), -1.0);
    // A video start is also marked across the chart (looked for below the line, clear of the water's fill).
    QVERIFY(colorNear(image, {plot.xForRuntime(30), plot.yForDepth(15.0)}, style.video, 3));
    // The photo at 70 s must not get the line across the chart that a video start has.
    QVERIFY(!colorNear(image, {plot.xForRuntime(70), plot.yForDepth(15.0)}, style.video, 3));
}

void TestPlot::thinningKeepsTheExtremes()
{
    // 20,000 datasets on a few hundred pixel columns: a single deep and a single shallow one still show.
    QVector<Dataset> rows;
    // With 800 pixels at most for 20,000 datasets, a column stands for at least 25, so keeping one
    // dataset per column could lose either extreme.
    for (int i = 1; i <= 20000; ++i)
        rows.append({i, i == 7001 ? 30.0 : i == 13001 ? 2.0 : 10.0, 20.0});
    const DivePeriod period = read(rows);
    const ProfilePlot plot(period, QRectF(QPointF(), imageSize), style);
    const QImage image = render(plot);
    // Looks 1 m short of the 30 m peak, where the line can be only if the peak was kept.
    QVERIFY(colorNear(image, {plot.xForRuntime(7001), plot.yForDepth(29.0)}, style.depth, 1));
    QVERIFY(colorNear(image, {plot.xForRuntime(13001), plot.yForDepth(3.0)}, style.depth, 1));
    // The control: away from the two extremes there is no line at 20 m.
    QVERIFY(!colorNear(image, {plot.xForRuntime(10000), plot.yForDepth(20.0)}, style.depth, 1));
}

void TestPlot::sampleNear_data()
{
    QTest::addColumn<double>("seconds");
    QTest::addColumn<int>("index");
    QTest::newRow("before the first") << 0.0 << 0;
    QTest::newRow("on the first") << 10.0 << 0;
    QTest::newRow("nearer the first") << 14.0 << 0;
    QTest::newRow("nearer the second") << 16.0 << 1;
    // 30 s is equally far from the datasets at 20 s and 40 s; the earlier one is expected.
    QTest::newRow("half way") << 30.0 << 1;
    QTest::newRow("nearer the last") << 31.0 << 2;
    QTest::newRow("beyond the last") << 100.0 << 2;
}

void TestPlot::sampleNear()
{
    QFETCH(double, seconds);
    QFETCH(int, index);
    const DivePeriod period = read({{10, 1.0}, {20, 2.0}, {40, 3.0}});
    const ProfilePlot plot(period, QRectF(QPointF(), imageSize), style);
    // The time axis ends at 40 s, so the row beyond the last uses a position 20 pixels right of
    // the chart.
    const double x = seconds > 40 ? plot.plotArea().right() + 20 : plot.xForRuntime(seconds);
    QCOMPARE(plot.sampleNear(x), index);
}

void TestPlot::fewerThanTwoDatasets()
{
    // One dataset and none at all are both valid periods without a chart.
    for (const QVector<Dataset>& rows : {QVector<Dataset>{{12, 3.0}}, QVector<Dataset>{}}) {
        const DivePeriod period = read(rows);
        const ProfilePlot plot(period, QRectF(QPointF(), imageSize), style);
        QVERIFY(!plot.hasChart());
        QCOMPARE(plot.sampleNear(100), -1);
        const QImage image = render(plot);
        // Radius 50 covers 101 by 101 pixels around the middle, so a stray line there would be
        // seen.
        QVERIFY(!colorNear(image, plot.plotArea().center(), style.depth, 50));
        QVERIFY(profileSvg(period).contains(period.singleDatasetText().toUtf8()));
    }
}

void TestPlot::picturesBesideTheFiles()
{
    QTemporaryDir folder;
    const QStringList csv{folder.filePath("marovex360_20200503-140700.csv"),
                          folder.filePath("marovex360_20200503-153000.csv"), folder.filePath("notes.csv")};
    QVERIFY(writeFile(csv[0], diveCsvText(diveDatasets(300))));
    QVERIFY(writeFile(csv[1], diveCsvText({{5, 1.0}})));
    QVERIFY(writeFile(csv[2], "Date,Note\r\n"));
    // Expected messages have to be announced before the call; Qt Test fails the test if one does
    // not come.
    QTest::ignoreMessage(QtWarningMsg, "Profile: Not a data file of this application: notes.csv");
    QTest::ignoreMessage(QtInfoMsg, "Profile picture marovex360_20200503-140700.csv.svg written");
    QTest::ignoreMessage(QtInfoMsg, "Profile picture marovex360_20200503-153000.csv.svg written");
    const ProfilePictures pictures = writeProfilePictures(csv);
    QCOMPARE(pictures.written, 2);
    QCOMPARE(pictures.list.errors, QStringList{"Not a data file of this application: notes.csv"});
    QCOMPARE(pictures.list.periods.size(), 2);
    // The rejected notes.csv takes no place in the list, so periods[0] and periods[1] match csv[0]
    // and csv[1] in the loop below.
    QCOMPARE(pictures.list.periods[0]->samples.size(), 300);
    QCOMPARE(pictures.list.periods[1]->csvPath, csv[1]);
    QVERIFY(!QFile::exists(folder.filePath("notes.csv.svg")));

    for (int i = 0; i < 2; ++i) {
        const QString path = csv[i] + ".svg";
        QCOMPARE(profilePicturePath(csv[i]), path);
        QSvgRenderer renderer(path);
        QVERIFY2(renderer.isValid(), qPrintable(path));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray svg = file.readAll();
        QVERIFY(svg.contains("<title>" + pictures.list.periods[i]->summary().toUtf8() + "</title>"));
    }
    // No temporary file is left beside them.
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).size(), 5);
}

void TestPlot::pictureNeverReplacesAFile()
{
    QTemporaryDir folder;
    const QString csv = folder.filePath("marovex360_20200503-140700.csv");
    QVERIFY(writeFile(csv, diveCsvText(diveDatasets(30))));
    // Occupies the picture's path beforehand with content that can be recognised afterwards.
    QVERIFY(writeFile(csv + ".svg", "mine"));
    QTest::ignoreMessage(QtInfoMsg, "Profile picture marovex360_20200503-140700.csv.svg exists and is kept");
    const ProfilePictures pictures = writeProfilePictures({csv});
    QCOMPARE(pictures.written, 0);
    // A kept file is no error, and the period is still listed although nothing was written.
    QVERIFY(pictures.list.errors.isEmpty());
    QCOMPARE(pictures.list.periods.size(), 1);
    QFile file(csv + ".svg");
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("mine"));
}

void TestPlot::pictureInAMissingFolder()
{
    DivePeriod period = read(diveDatasets(10));
    // The period itself is valid; only its path now points into a folder that no test creates.
    period.csvPath = dir.filePath("gone/period.csv");
    QTest::ignoreMessage(QtWarningMsg, "Profile picture period.csv.svg could not be written");
    QCOMPARE(writeProfilePicture(period), PictureResult::Failed);
}

void TestPlot::pictureWithoutGuiApplication()
{
    // Declared before the process, so it is destroyed after it and the folder outlasts the child.
    QTemporaryDir root;
    QProcess process;
    process.setProcessEnvironment(testenv::childEnvironment(root.path()));
    process.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(testenv::childArgument)});
    QVERIFY(process.waitForFinished(30000));
    // A crash in the child shows up here as CrashExit, apart from the exit code that childMain()
    // chooses.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
}

MAROVEX_GUI_TEST_MAIN(TestPlot)
#include "tst_plot.moc"
