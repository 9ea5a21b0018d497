// Renders each tab and dialog of the window with sample data into PNG files:
//   views_screenshots OUTPUT_FOLDER
// Run it under xvfb-run -a -s "-screen 0 1280x1024x24".
#include "divefixture.h"
#include "fakeappcontroller.h"
#include "findcontrol.h"
#include "testenv.h"
#include "windowtypes.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QJsonObject>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQmlProperty>
#include <QQuickWindow>
#include <QScreen>
#include <QUrl>

#include <cstdio>

namespace {

void settle(int ms = 1200)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

void call(QObject* window, const char* function, const QVariantList& args = {})
{
    QGenericArgument a[8];
    for (int i = 0; i < args.size() && i < 8; ++i)
        a[i] = Q_ARG(QVariant, args[i]);
    QMetaObject::invokeMethod(window, function, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]);
}

QObject* child(QObject* window, const char* name)
{
    QObject* found = findControl(window, QString::fromLatin1(name));
    if (!found)
        std::fprintf(stderr, "no control named %s\n", name);
    return found;
}

void open(QObject* window, const char* popup)
{
    if (QObject* found = child(window, popup))
        QMetaObject::invokeMethod(found, "open");
}

void close(QObject* window, const char* popup)
{
    if (QObject* found = child(window, popup))
        QMetaObject::invokeMethod(found, "close");
}

// Scrolls a tab's page until the control is in view, as a user would.
void showItem(QObject* window, const char* page, const char* name)
{
    settle(); // a page laid out only once it shows
    if (!QMetaObject::invokeMethod(child(window, page), "showItem",
                                   Q_ARG(QVariant, QVariant::fromValue(child(window, name)))))
        std::fprintf(stderr, "cannot scroll %s to %s\n", page, name);
}

bool save(QQuickWindow* window, const QString& path)
{
    settle();
    const QImage image = window->grabWindow();
    const bool ok = !image.isNull() && image.save(path);
    if (image.isNull())
        std::fprintf(stderr, "empty grab: run this under xvfb-run\n");
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(path));
    return ok;
}

QVariantMap entry(const QString& key, const QString& value)
{
    return {{"key", key}, {"value", value}};
}

// Three logging periods as a download leaves them: a 41-minute dive with videos and a timelapse, a shorter
// second dive, and a single dataset from the boat.
QStringList writeSampleDives(const QString& folder)
{
    QVector<Dataset> dive;
    for (int t = 2; t <= 2460; t += 2) {
        const double phase = t / 2460.0;
        double depth = 23.4 * std::pow(std::sin(phase * M_PI), 0.5) - 1.5 * std::sin(phase * 9.0);
        depth = std::max(0.2, depth + 0.3 * std::sin(t * 0.07));
        const char type = (t == 300 || t == 1500) ? 'v' : (t > 600 && t < 1400 && t % 20 == 0) ? 'p' : '\0';
        dive.append({t, depth, 24.5 - depth / 4.5 + 0.2 * std::sin(t * 0.01), type, double((t / 4) % 360)});
    }
    dive[700].depth = 999.0; // a sensor glitch, drawn as a gap
    QVector<Dataset> second = diveDatasets(900, 14.2);
    second[100].type = 'v';
    QStringList paths{folder + "/marovex360_Reef survey_20200503-140700.csv",
                      folder + "/marovex360_Reef survey_20200503-153000.csv",
                      folder + "/marovex360_Reef survey_20200503-171500.csv"};
    writeFile(paths[0], diveCsvText(dive, fixtureStart));
    writeFile(paths[1], diveCsvText(second, fixtureStart + 5040));
    writeFile(paths[2], diveCsvText({{4, 0.3, 26.0}}, fixtureStart + 11700));
    return paths;
}

} // namespace

int main(int argc, char** argv)
{
    // Under xvfb-run the X server is used; the offscreen platform cannot grab a window here.
    if (!qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    testenv::IsolatedHome home;
    QCoreApplication::setOrganizationName(QStringLiteral("Marovex"));
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(out);
    // The window takes the size it would on this screen; the pictures carry the screen's size.
    const QSize screen = QGuiApplication::primaryScreen()->size();
    const QString size = QStringLiteral("-%1x%2").arg(screen.width()).arg(screen.height());

    FakeAppController controller;
    controller.drives = {entry("/media/diver/360_01", "360_01"), entry("/media/diver/360_02", "360_02"),
                         entry("/media/diver/360_03", "360_03")};
    controller.templates = {
        entry("/home/diver/.local/share/Marovex 360/templates/Marovex360-Default.kava", "Marovex360-Default")};
    controller.devices = {QVariantMap{{"name", "ttyUSB0"}, {"serial", "MAROVEX360-0042"}, {"manufacturer", "FTDI"}}};
    controller.moviesLocation = QStringLiteral("/home/diver/Videos");
    controller.sensorDataFolders = QStringList{QStringLiteral("/home/diver/Videos")}; // an earlier download's CSV files
    // A rig's angles, so the tab shows no warning about them.
    controller.settings["Camera2Yaw"] = QStringLiteral("120");
    controller.settings["Camera3Yaw"] = QStringLiteral("-120");

    registerWindowTypes(); // start-up does this before the scene is loaded
    QQmlApplicationEngine engine;
    engine.rootContext()->setContextProperty(QStringLiteral("appController"), &controller);
    engine.load(QUrl(QStringLiteral("qrc:/views/Main.qml")));
    if (engine.rootObjects().isEmpty())
        return 1;
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
    if (!window)
        return 1;

    bool ok = true;
    child(window, "projectNameText")->setProperty("text", "Reef survey");
    // The Settings tab as it opens, before Connect has read anything.
    child(window, "tabBar")->setProperty("currentIndex", 2);
    showItem(window, "settingsPage", "saveHint");
    ok &= save(window, out + "/settings-before-connect" + size + ".png");
    QQmlProperty::write(child(window, "settingsPage"), "contentY", 0);
    child(window, "tabBar")->setProperty("currentIndex", 0);

    // The texts and ranges a running copy job reports: a card's summary, and cards still copying, on the byte
    // scale, with the job's share done in the title.
    call(window, "copyFilesClicked");
    call(window, "updateCardOutcome", {1, "done"});
    call(window, "updateCardProgress", {1, 0, 1, 1, "Copied 4/4 videos and 2/2 photos."});
    call(window, "updateCardProgress",
         {2, 0, 1000000, 612000,
          QString::fromUtf8("Copying /media/diver/360_02/DCIM/100MEDIA/CLIP0003.MOV — 23.4 GB of 38.2 GB, 85.3 MB/s, "
                            "3 min left")});
    call(window, "updateCardProgress",
         {3, 0, 1000000, 655000,
          QString::fromUtf8("Copying /media/diver/360_03/DCIM/100MEDIA/CLIP0004.MOV — 24.1 GB of 36.8 GB, 91.0 MB/s, "
                            "3 min left")});
    call(window, "updateCopyProgress", {73});
    ok &= save(window, out + "/copy-files-tab.png");
    // After a job: one card done, one short of its totals, one failed.
    call(window, "updateCardOutcome", {2, "partial"});
    call(window, "updateCardProgress", {2, 0, 1, 1, "Copied 3/4 videos and 2/2 photos."});
    call(window, "updateCardOutcome", {3, "failed"});
    call(window, "updateCardProgress",
         {3, 0, 1, 1, "Error: Could not write the copies to the destination: Input/output error"});
    showItem(window, "copyFilesPage", "stitchProgress");
    ok &= save(window, out + "/copy-files-failed-card" + size + ".png");
    // The same job's summary under the bars, as the copy job sends it.
    CopyJobSummary summary{QStringLiteral("/home/diver/Videos/Reef survey"), false, {}};
    const auto card = [](int number, int copiedVideos, int copiedPhotos, qint64 bytes) {
        CardCopySummary c;
        c.card = number;
        c.ran = true;
        c.videos = 4;
        c.photos = 2;
        c.copiedVideos = copiedVideos;
        c.copiedPhotos = copiedPhotos;
        c.copiedBytes = bytes;
        return c;
    };
    summary.cards << card(1, 4, 2, 38200000000) << card(2, 3, 2, 29100000000) << card(3, 0, 1, 24100000);
    summary.cards[1].failedFiles << QStringLiteral("/media/diver/360_02/DCIM/100MEDIA/CLIP0004.MOV");
    summary.cards[2].warnings << QStringLiteral("Could not write the copies to the destination: Input/output error");
    emit controller.copyFilesSummarized(summary);
    showItem(window, "copyFilesPage", "copySummaryPanel");
    ok &= save(window, out + "/copy-files-summary" + size + ".png");
    QQmlProperty::write(child(window, "copyFilesPage"), "contentY", 0);

    open(window, "stitchDialog");
    ok &= save(window, out + "/stitch-settings.png");
    // The download's answer shows over the dialog it came from.
    call(window, "showMessage", {"Calibration values for serial 360001 loaded."});
    ok &= save(window, out + "/message.png");
    close(window, "messagePopup");
    child(window, "overwriteCheck")->setProperty("checked", false);
    ok &= save(window, out + "/stitch-settings-disabled.png");
    close(window, "stitchDialog");

    // The check of the cards' copies while it reads them, then what it found: card 2 holds files without a
    // verified copy.
    QMetaObject::invokeMethod(window, "openEraseCards");
    for (int card = 1; card <= 3; ++card)
        call(window, "updateEraseCheckOutcome", {card, "running"});
    call(window, "updateEraseCheckProgress",
         {1, 0, 1000000, 324607, "Checking Card 1: 12.4 GB of 38.2 GB, 85.3 MB/s, 6 min left"});
    call(window, "updateEraseCheckProgress",
         {2, 0, 1000000, 31413, "Checking Card 2: 1.2 GB of 38.2 GB, 85.3 MB/s, 7 min left"});
    call(window, "updateEraseCheckProgress",
         {3, 0, 1000000, 287958, "Checking Card 3: 11.0 GB of 38.2 GB, 84.9 MB/s, 6 min left"});
    ok &= save(window, out + "/erase-check.png");
    call(window, "eraseCheckFinished",
         {QVariantMap{
             {"lines", QStringList{"Card 1: all 6 files have verified copies.",
                                   "Card 2: 3 of 9 files have no verified copy:", "  DCIM/100MEDIA/clip0009.mov",
                                   "  DCIM/100MEDIA/GOPR0010.MP4", "  DCIM/100MEDIA/CLIP0011.MOV",
                                   "Card 3: all 6 files have verified copies."}},
             {"confirm", true}}});
    ok &= save(window, out + "/erase-cards" + size + ".png");
    ok &= save(window, out + "/erase-cards.png");
    child(window, "eraseUnverifiedCheck")->setProperty("checked", true);
    ok &= save(window, out + "/erase-cards-confirmed.png");
    close(window, "eraseCardsPopup");

    child(window, "tabBar")->setProperty("currentIndex", 1);
    child(window, "projectNameDataText")->setProperty("text", "Reef survey");
    call(window, "updateDataOutcome", {"done"});
    call(window, "updateDataProgress", {0, 2, 2, "Wrote 120 records to 2 files in /home/diver/Videos"});
    ok &= save(window, out + "/copy-data-tab.png");
    call(window, "updateDataOutcome", {"done"});
    call(window, "updateDataProgress", {0, 2, 2, "Wrote 2134 records to 3 files in /home/diver/Videos"});
    const QVariantMap profiles = controller.profilesOf(writeSampleDives(home.path()));
    call(window, "updateProfiles", {profiles["periods"], profiles["errors"]});
    settle();
    // A pointer over the dive's deepest part.
    child(window, "profileChart")->setProperty("hoveredIndex", 640);
    showItem(window, "copyDataPage", "profileValues");
    ok &= save(window, out + "/copy-data-profile.png");
    // A sensor match that found two offsets fitting equally, and the one the user then gives.
    call(window, "updateDataOutcome", {"failed"});
    call(window, "updateDataProgress",
         {0, 4, 4,
          "Error: Ambiguous clock offset: -2 (cameras 2 s ahead) and 12 (cameras 12 s behind) fit equally; give it "
          "with --offset or in the Camera clock offset field."});
    ok &= save(window, out + "/sensor-match-ambiguous.png");
    close(window, "waitPopup");
    child(window, "clockOffsetText")->setProperty("text", "12");
    ok &= save(window, out + "/sensor-match-offset.png");
    child(window, "clockOffsetText")->setProperty("text", "");
    // Erase Memory after the download, not over the sensor match's error.
    call(window, "updateDataOutcome", {"done"});
    call(window, "updateDataProgress", {0, 2, 2, "Wrote 2134 records to 3 files in /home/diver/Videos"});
    open(window, "eraseMemoryPopup");
    call(window, "eraseMemoryChecked",
         {false, "The 2134 datasets in the controller have not all been downloaded: erasing them loses them."});
    ok &= save(window, out + "/erase-memory.png");
    call(window, "eraseMemoryChecked",
         {true, "All 2134 datasets were downloaded on 2026-12-31 09:12 into /home/diver/Videos."});
    ok &= save(window, out + "/erase-memory-downloaded.png");
    close(window, "eraseMemoryPopup");

    child(window, "tabBar")->setProperty("currentIndex", 2);
    // What Connect reports: the battery in steps of ten with a blank before "%".
    QMetaObject::invokeMethod(window, "connectButtonClicked");
    call(window, "updateCameraSettingsOutcome", {"running"});
    call(window, "updateCameraSettingsProgress", {0, 2, 1, "Reading settings ..."});
    ok &= save(window, out + "/wait.png");
    call(window, "updateCameraSettingsOutcome", {"done"});
    call(window, "updateCameraSettingsProgress", {0, 2, 2, "Success. Settings read."});
    call(window, "updateCameraSettings", {"MVX360 FW 2.4.1", "80 %", "2026-12-18 11:49:20", 1, 5.0, 15, 30, 29});
    ok &= save(window, out + "/settings-tab.png");
    // A failed job leaves its reason in the wait pop-up.
    call(window, "updateCameraSettingsOutcome", {"refused"});
    call(window, "updateCameraSettingsProgress", {0, 1, 1, "Error: Could not open port ttyUSB0."});
    ok &= save(window, out + "/wait-failed.png");
    close(window, "waitPopup");

    // An empty device list shows the hint and disables every controller job.
    controller.devices.clear();
    call(window, "refreshDevices");
    ok &= save(window, out + "/settings-no-device.png");
    return ok ? 0 : 1;
}
