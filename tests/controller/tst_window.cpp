// The window on the real application controller: the jobs as a user starts
// them, against temporary card folders and the simulated rig on a pty.
#include "../cards/mountguard.h"
#include "../sensors/sensorfixture.h"
#include "../views/windowscene.h"
#include "paths.h"
#include "pmvxcomms.h"
#include "simulator.h"
#include "testenv.h"

#include <QDesktopServices>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>

namespace {

// Points the window at a serial port through the ini file. The tests call it after rig.start(),
// since rig.device() supplies the path, and before they build the WindowScene, so that the entry
// is in the file when the window comes up.
void useDevice(const QString& path)
{
    QSettings settings(getIniFilePath(), QSettings::IniFormat);
    settings.setValue(QStringLiteral("SerialPorts"), path);
    // Writes the entry out here, not at some later turn of the event loop, so the file holds it
    // when the function returns.
    settings.sync();
}

// Makes the missing parent folders first, then creates the file or replaces what it held. A file
// that cannot be opened and a short write both give false, so callers wrap it in QVERIFY.
bool writeFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// Three card folders with one video and one photo each, below work.
void makeCards(const QTemporaryDir& work)
{
    // The same names and folders on all three cards, but different sizes: card 2 gets a video of
    // 1002 bytes and a photo of 202. A copy's size therefore tells which card it came from, even
    // though the source names are equal.
    for (int card = 1; card <= 3; ++card) {
        const QString root = work.filePath(QStringLiteral("card%1").arg(card));
        QVERIFY(writeFile(root + "/DCIM/100MEDIA/CLIP0001.MOV", QByteArray(1000 + card, 'v')));
        QVERIFY(writeFile(root + "/DCIM/100MEDIA/IMG_0002.JPG", QByteArray(200 + card, 'p')));
    }
}

// The folders that makeCards made, as the window's three cards.
void chooseCards(WindowScene& scene, const QTemporaryDir& work)
{
    // Cards are counted from 1 here, as in the window's labels and in the folder names card1 to
    // card3.
    for (int card = 1; card <= 3; ++card)
        scene.call("addSourceFolder", {card, work.filePath(QStringLiteral("card%1").arg(card))});
}

// Lists files at any depth, hidden ones too, so a leftover with a leading dot would also show up.
// A folder that does not exist gives an empty list, which lets a test check a destination that was
// not made.
QStringList filesBelow(const QString& folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    return files;
}

// What the desktop would open for "file" URLs while it lives, instead of a file manager.
class OpenedFiles : public QObject {
    Q_OBJECT
public:
    OpenedFiles() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open"); }
    ~OpenedFiles() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    QList<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls << url; }
};

// Shorter reply limits for new links while it lives; the usual ones afterwards.
struct ShortReadTimeouts {
    // Being a scoped object, it puts the usual limits back even when a failed QVERIFY leaves the
    // test early. The destructor sets fixed numbers, not the values it found, so 2000 and 10000
    // have to follow any change of the usual limits.
    ShortReadTimeouts() { PMVXComms::setDefaultReadTimeouts(300, 300); }
    ~ShortReadTimeouts() { PMVXComms::setDefaultReadTimeouts(2000, 10000); }
};

// The backup folder in the INI file while it lives, for the window to find at its start; none afterwards.
struct StoredBackupFolder {
    explicit StoredBackupFolder(const QString& folder) { store(folder); }
    ~StoredBackupFolder() { store(QString()); }
    StoredBackupFolder(const StoredBackupFolder&) = delete;
    StoredBackupFolder& operator=(const StoredBackupFolder&) = delete;
    static void store(const QString& folder)
    {
        QSettings settings(getIniFilePath(), QSettings::IniFormat);
        settings.setValue(QStringLiteral("BackupFolder"), folder);
    }
};

// Where a card list shows text, -1 when it does not.
int listIndex(const WindowScene& scene, const char* combo, const QString& text)
{
    // Stays -1 if the call of find does not go through, so a test that waits for an entry to
    // vanish should first have seen it listed, as cardsFollowMounts does.
    int index = -1;
    QMetaObject::invokeMethod(scene.control(combo), "find", Q_RETURN_ARG(int, index), Q_ARG(QString, text));
    return index;
}

} // namespace

class WindowTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this once before the first test, so the process is prepared before any scene
    // exists.
    void initTestCase() { WindowScene::prepareProcess(); }

    void copyFilesFromThreeCards()
    {
        QTemporaryDir work;
        makeCards(work);
        const QString target = work.filePath(QStringLiteral("target"));
        QVERIFY(QDir().mkpath(target));

        WindowScene scene;
        QVERIFY(scene.load());
        // What the source folder dialog does for each card's "..." button.
        chooseCards(scene, work);
        scene.set("destinationFilesText", "text", target);
        scene.set("projectNameText", "text", "reef");
        QVERIFY(scene.click("copyFilesButton"));
        QVERIFY(!scene.value("exitButton", "enabled").toBool());

        for (const char* bar : {"card1Progress", "card2Progress", "card3Progress"}) {
            QVERIFY(scene.waitForValue(bar, "text", "Copied 1/1 videos and 1/1 photos."));
            QCOMPARE(scene.value(bar, "outcome").toString(), "done");
        }
        QVERIFY(scene.waitForValue("copyFilesButton", "enabled", true));
        QVERIFY(scene.value("exitButton", "enabled").toBool());
        for (int card = 1; card <= 3; ++card) {
            const QFileInfo video(target + QStringLiteral("/DCIM/100MEDIA/CLIP0001_reef_cam%1.MOV").arg(card));
            QVERIFY2(video.exists(), qPrintable(video.filePath()));
            QCOMPARE(video.size(), qint64(1000 + card));
            QVERIFY(QFileInfo::exists(target + QStringLiteral("/DCIM/100MEDIA/IMG_0002_reef_cam%1.JPG").arg(card)));
        }

        // Under the bars: what came from each card, where it went, and the folder opened on request.
        QVERIFY(scene.waitForValue("copySummaryPanel", "visible", true));
        QCOMPARE(scene.value("copySummaryHeading", "text").toString(), "Copy finished: 6 files, 3.6 kB.");
        QCOMPARE(scene.value("copySummaryDestination", "text").toString(), "Destination: " + target);
        for (int card = 1; card <= 3; ++card)
            QCOMPARE(scene.value(qPrintable(QStringLiteral("copySummaryCard%1").arg(card - 1)), "text").toString(),
                     QStringLiteral("Card %1: 1 video and 1 photo, 1.2 kB.").arg(card));
        QVERIFY(!scene.control("copySummaryProblem0"));
        OpenedFiles opened;
        QVERIFY(scene.click("openFolderButton"));
        QCOMPARE(opened.urls, QList<QUrl>{QUrl::fromLocalFile(target)});
        // Another destination: the summary told of the last one, and goes.
        scene.set("destinationFilesText", "text", work.filePath(QStringLiteral("elsewhere")));
        QVERIFY(scene.waitForValue("copySummaryPanel", "visible", false));
    }

    // The backup folder kept from the last run is shown and used: every file is copied into both folders, and the
    // folder stays for the next start.
    void copyFilesWithBackupFolder()
    {
        QTemporaryDir work;
        makeCards(work);
        const QString target = work.filePath(QStringLiteral("target"));
        const QString backup = work.filePath(QStringLiteral("backup drive/Reef"));
        const StoredBackupFolder stored(backup);

        WindowScene scene;
        QVERIFY(scene.load());
        QCOMPARE(scene.value("backupFolderText", "text").toString(), backup);
        chooseCards(scene, work);
        scene.set("destinationFilesText", "text", target);
        QVERIFY(scene.click("copyFilesButton"));
        for (const char* bar : {"card1Progress", "card2Progress", "card3Progress"}) {
            QVERIFY(scene.waitForValue(bar, "text", "Copied 1/1 videos and 1/1 photos to both folders."));
            QCOMPARE(scene.value(bar, "outcome").toString(), "done");
        }
        for (const QString& folder : {target, backup}) {
            for (int card = 1; card <= 3; ++card) {
                const QFileInfo video(folder + QStringLiteral("/DCIM/100MEDIA/CLIP0001_cam%1.MOV").arg(card));
                QVERIFY2(video.exists(), qPrintable(video.filePath()));
                QCOMPARE(video.size(), qint64(1000 + card));
                QVERIFY(QFileInfo::exists(folder + QStringLiteral("/DCIM/100MEDIA/IMG_0002_cam%1.JPG").arg(card)));
            }
        }
        QCOMPARE(QSettings(getIniFilePath(), QSettings::IniFormat).value("BackupFolder").toString(), backup);
    }

    // The erase pop-up after a copy job: every card verified; a new file on a card, or a copy deleted from the
    // destination, makes that card's line count it and keeps Erase disabled until the third box is ticked.
    void eraseGateAfterCopy()
    {
        QTemporaryDir work;
        for (int card = 1; card <= 3; ++card) {
            const QString root = work.filePath(QStringLiteral("card%1").arg(card));
            QVERIFY(writeFile(root + "/DCIM/100MEDIA/CLIP0001.MOV", QByteArray(1000 + card, 'v')));
            QVERIFY(writeFile(root + "/DCIM/100MEDIA/IMG_0002.JPG", QByteArray(200 + card, 'p')));
            QVERIFY(writeFile(root + "/MISC/cfg", "preparation's own, never counted"));
        }
        const QString target = work.filePath(QStringLiteral("target"));

        WindowScene scene;
        QVERIFY(scene.load());
        chooseCards(scene, work);
        scene.set("destinationFilesText", "text", target);
        QVERIFY(scene.click("copyFilesButton"));
        for (const char* bar : {"card1Progress", "card2Progress", "card3Progress"})
            QVERIFY(scene.waitForValue(bar, "text", "Copied 1/1 videos and 1/1 photos."));
        QVERIFY(scene.waitForValue("copyFilesButton", "enabled", true));

        const auto openPopup = [&] {
            if (!scene.click("eraseCardsButton") || !scene.waitForValue("eraseCardsPopup", "opened", true))
                return false;
            // Erase waits for the check, which reads the cards and their copies.
            return scene.waitForValue("eraseCardsPopup", "checking", false);
        };
        const auto closePopup = [&] {
            return scene.click("eraseCardsCancelButton") && scene.waitForValue("eraseCardsPopup", "visible", false);
        };
        QVERIFY(openPopup());
        for (int card = 1; card <= 3; ++card)
            QCOMPARE(scene.value(qPrintable(QString("copyLine%1").arg(card - 1)), "text").toString(),
                     QString("Card %1: all 2 files have verified copies.").arg(card));
        QVERIFY(!scene.value("eraseUnverifiedCheck", "visible").toBool());
        QVERIFY(scene.value("eraseCardsConfirmButton", "enabled").toBool());
        QVERIFY(closePopup());

        QVERIFY(writeFile(work.filePath("card2/DCIM/100MEDIA/CLIP0003.MOV"), "shot after the copy"));
        QVERIFY(openPopup());
        QCOMPARE(scene.value("copyLine1", "text").toString(), QString("Card 2: 1 of 3 files have no verified copy:"));
        QCOMPARE(scene.value("copyLine2", "text").toString(), QString("  DCIM/100MEDIA/CLIP0003.MOV"));
        QVERIFY(scene.value("eraseUnverifiedCheck", "visible").toBool());
        QVERIFY(!scene.value("eraseUnverifiedCheck", "checked").toBool());
        QVERIFY(!scene.value("eraseCardsConfirmButton", "enabled").toBool());
        QVERIFY(scene.click("eraseUnverifiedCheck"));
        QVERIFY(scene.value("eraseCardsConfirmButton", "enabled").toBool());
        QVERIFY(closePopup());

        QVERIFY(QFile::remove(target + "/DCIM/100MEDIA/IMG_0002_cam3.JPG"));
        QVERIFY(openPopup());
        QCOMPARE(scene.value("copyLine0", "text").toString(), QString("Card 1: all 2 files have verified copies."));
        QCOMPARE(scene.value("copyLine3", "text").toString(), QString("Card 3: 1 of 2 files have no verified copy:"));
        QCOMPARE(scene.value("copyLine4", "text").toString(), QString("  DCIM/100MEDIA/IMG_0002.JPG"));
        QVERIFY(!scene.value("eraseCardsConfirmButton", "enabled").toBool());
        QVERIFY(scene.click("eraseUnverifiedCheck"));
        QVERIFY(scene.click("eraseCardsConfirmButton"));
        for (const char* bar : {"card1Progress", "card2Progress", "card3Progress"})
            QVERIFY(scene.waitForValue(bar, "text", "Erased and prepared."));
        QVERIFY(!QFileInfo::exists(work.filePath("card2/DCIM/100MEDIA/CLIP0003.MOV")));
    }

    // A card inserted while the window runs is listed and selected by its name without "Refresh Cards";
    // when it goes, it is deselected and its bar says so.
    void cardsFollowMounts()
    {
        MOUNTTEST_REQUIRE_ROOT();
        WindowScene scene;
        QVERIFY(scene.load());
        // The starting point: nothing is selected for card 2, so the selection seen later comes
        // from the mount.
        QCOMPARE(scene.value("card2Combo", "currentIndex").toInt(), -1);

        // Other tests may mount their volumes meanwhile: only this card's entry is looked at.
        mounttest::MountGuard card("360_02");
        QVERIFY2(card.mountTmpfs("1m"), qPrintable(card.lastError()));
        // A volume without a label is listed by its path, once.
        const QString entry = card.mountPoint();
        // The 02 at the end of the volume's name is what puts it on card 2. The list is not
        // refreshed by the test; the window has to notice the mount by itself.
        QVERIFY(scene.waitForValue("card2Combo", "currentText", entry, 5000));
        // The other card's list offers the new volume too, but must not select it, or one card
        // would be chosen twice.
        QVERIFY(listIndex(scene, "card1Combo", entry) >= 0);
        QVERIFY(scene.value("card1Combo", "currentText").toString() != entry);

        card.unmount();
        // Waits for the entry to leave the list, and only then reads the selection and the bar,
        // which have to change along with it.
        QVERIFY(scene.waitFor([&] { return listIndex(scene, "card2Combo", entry) < 0; }, 5000));
        QCOMPARE(scene.value("card2Combo", "currentIndex").toInt(), -1);
        QCOMPARE(scene.value("card2Progress", "text").toString(), QString("Card removed."));
    }

    // A long copy as the user follows it: the bars tell size, speed and time left, the title the share done,
    // and Cancel stops every card, which says what it copied.
    void followAndCancelACopy()
    {
        MOUNTTEST_REQUIRE_ROOT();
        QTemporaryDir work;
        mounttest::MountGuard destination;
        // The delay on writes makes the copy last long enough to read its progress and to cancel
        // it midway. On an ordinary folder these small files could be done before the first look.
        QVERIFY2(destination.mountFaultFs({"slow-write"}, {"--write-delay", "0.2"}),
                 qPrintable(destination.lastError()));
        // Declared after the folders and the volume, so it is destroyed before them and the window
        // does not outlive what it works on.
        WindowScene scene;
        QVERIFY(scene.load());
        for (int card = 1; card <= 3; ++card) {
            const QString root = work.filePath(QStringLiteral("card%1").arg(card));
            // 40 files of 65536 bytes are 2,621,440 bytes for each card, which the bar shows as
            // 2.6 MB, counted in millions. Changing either number changes the pattern below. The
            // names run from CLIP0001 to CLIP0040.
            for (int i = 1; i <= 40; ++i)
                QVERIFY(
                    writeFile(root + QString("/DCIM/CLIP%1.MOV").arg(i, 4, 10, QChar('0')), QByteArray(65536, 'v')));
            scene.call("addSourceFolder", {card, root});
        }
        scene.set("destinationFilesText", "text", destination.mountPoint());
        QVERIFY(scene.click("copyFilesButton"));
        // Waits for the full form of the text, with the time left at its end, before the pattern
        // is applied to it.
        QVERIFY(scene.waitFor([&] { return scene.value("card1Progress", "text").toString().endsWith(" left"); }));
        QVERIFY2(QRegularExpression("^Copying .*/card1/DCIM/CLIP\\d{4}\\.MOV — [0-9.]+ [kM]B of 2\\.6 MB, "
                                    "[0-9.]+ [k]?B/s, \\d+ (s|min) left$")
                     .match(scene.value("card1Progress", "text").toString())
                     .hasMatch(),
                 qPrintable(scene.value("card1Progress", "text").toString()));
        // One or two digits, so the share shown has to be below 100 % while the copy is still
        // running.
        QVERIFY2(QRegularExpression("^\\d{1,2}% — Marovex 360$").match(scene.window->title()).hasMatch(),
                 qPrintable(scene.window->title()));

        QVERIFY(scene.click("cancelCopyButton"));
        // The Copy button's return marks the end of the cancel. The bars are read after it without
        // any further waiting, so their final text has to be in place by then.
        QVERIFY(scene.waitForValue("copyFilesButton", "visible", true));
        for (const char* bar : {"card1Progress", "card2Progress", "card3Progress"})
            QVERIFY2(scene.value(bar, "text").toString().startsWith("Cancelled: copied "),
                     qPrintable(scene.value(bar, "text").toString()));
        QCOMPARE(scene.window->title(), QString("Marovex 360"));
        // The window can look idle before its jobs have wound down. Waiting for a count of zero
        // keeps a job from still using the volume when the test ends and its objects are
        // destroyed.
        QVERIFY(scene.waitFor([&] { return scene.controller.runningJobs() == 0; }));
    }

    // A fresh profile's angles point all cameras one way: the tab says so, and a copy job with
    // a template logs it.
    void unsetCameraAnglesWarned()
    {
        QTemporaryDir work;
        makeCards(work);
        const QString templatePath = work.filePath(QStringLiteral("rig.kava"));
        // A template with three cameras, as many as the cards, and with yaw, pitch and roll 0
        // throughout. It is there because the warning is logged by a copy job that has a template.
        QVERIFY(writeFile(templatePath, R"(<?xml version="1.0" encoding="UTF-8"?>
<kava version="2.3"><videos><video file="a.MOV" dt="1"/><video file="b.MOV" dt="1"/><video file="c.MOV" dt="1"/></videos>
<pano version="4.4"><images>
<image id="0"><def filename="a.jpg"/><camera yaw="0" pitch="0" roll="0" offset_x="0" offset_y="0"/></image>
<image id="1"><def filename="b.jpg"/><camera yaw="0" pitch="0" roll="0" offset_x="0" offset_y="0"/></image>
<image id="2"><def filename="c.jpg"/><camera yaw="0" pitch="0" roll="0" offset_x="0" offset_y="0"/></image>
</images></pano><output file="x.kava"/></kava>
)"));
        const QString warning = QStringLiteral("Camera angles are not set: all three cameras face the same way. Use "
                                               "Change to set them, or download the calibration.");
        WindowScene scene;
        QVERIFY(scene.load());
        // Shown as soon as the window is loaded, before any template or card is chosen: the label
        // depends on the profile's angles.
        QCOMPARE(scene.value("cameraAnglesLabel", "text").toString(), warning);
        chooseCards(scene, work);
        scene.call("addTemplateFile", {templatePath});
        scene.set("destinationFilesText", "text", work.filePath("target"));
        // This is the check that the warning is logged: Qt Test fails the test if an announced
        // message does not arrive. It has to stand before the click, and the text has to match
        // exactly.
        QTest::ignoreMessage(QtWarningMsg, qPrintable(warning));
        QVERIFY(scene.click("copyFilesButton"));
        // The warning does not stop the job: all three cards are copied as usual.
        for (const char* bar : {"card1Progress", "card2Progress", "card3Progress"})
            QVERIFY(scene.waitForValue(bar, "text", "Copied 1/1 videos and 1/1 photos."));
    }

    void connectAndSaveSettings()
    {
        // The numbers are the settings that the window has to show after Connect: LED off, 2500
        // for a video interval of 2.5 s, 30000 for a photo interval of 30 s, a photo timeout of
        // 60, and E1 firmware 30.
        Simulator rig({"--settings", "0,2500,30000,60,30", "--battery", "4.10"});
        QVERIFY(rig.start());
        useDevice(rig.device());

        WindowScene scene;
        QVERIFY(scene.load());
        QVERIFY(scene.showTab(2));
        // The simulated rig's serial is its link's file name, which is not auto-selected.
        QCOMPARE(scene.value("devicesComboSettings", "currentIndex").toInt(), -1);
        // Without a chosen device there is nothing to connect to; the click below works only
        // because an entry is selected first.
        QVERIFY(!scene.value("connectButton", "enabled").toBool());
        scene.set("devicesComboSettings", "currentIndex", 0);
        QVERIFY(scene.click("connectButton"));
        QVERIFY(scene.waitForValue("firmwareLabel", "text", "MVX360 FW 2.4.1"));
        QCOMPARE(scene.controller.port, rig.device()); // switched off at exit
        // The settings are in the fields, but the wait popup can still cover the window. It has to
        // be gone before the controls are used.
        QVERIFY(scene.waitForValue("waitPopup", "visible", false));
        QCOMPARE(scene.value("batteryLabel", "text").toString(), "90 %"); // 4.10 V
        // Only the format is checked, since the time itself depends on when the test runs.
        QVERIFY(QDateTime::fromString(scene.value("datetimeText", "text").toString(), "yyyy-MM-dd hh:mm:ss").isValid());
        QCOMPARE(scene.value("recLedCheck", "checked").toBool(), false);
        QCOMPARE(scene.value("videoIntervalSlider", "value").toDouble(), 2.5);
        QCOMPARE(scene.value("photoIntervalSlider", "value").toDouble(), 30.0);
        QCOMPARE(scene.value("photoTimeoutSlider", "value").toDouble(), 60.0);
        // Entry 2 stands for the 30 sent by the rig, entry 1 for 29, as the saved command below
        // confirms.
        QCOMPARE(scene.value("e1FirmwareCombo", "currentIndex").toInt(), 2);
        QVERIFY(scene.value("saveSettingsButton", "enabled").toBool());

        scene.set("recLedCheck", "checked", true);
        scene.set("videoIntervalSlider", "value", 0.5);
        scene.set("e1FirmwareCombo", "currentIndex", 1);
        QVERIFY(scene.click("saveSettingsButton"));
        // The way back: LED on gives 1, 0.5 s gives 500, and entry 1 gives 29. The photo values
        // 30000 and 60 were not touched, yet they are sent along, because the command carries all
        // five settings.
        QVERIFY(rig.waitForReceived("$PMVXSETSETTINGS,1,500,30000,60,29"));
        QVERIFY(scene.waitForValue("saveSettingsButton", "enabled", true));
        QVERIFY(scene.waitForValue("waitPopup", "visible", false));
    }

    // Update Firmware after Connect: the file from the firmware dialog, the question, then the firmware tool of the
    // application's utilities folder (our stand-in) on the Settings tab's port, its lines on the Settings bar.
    void updateFirmwareRunsTheBootloader()
    {
        QTemporaryDir app;
        QVERIFY(QDir().mkpath(app.filePath("utilities")));
        QVERIFY(QFile::copy(MAROVEX_BIN_DIR "/bootloader", app.filePath("utilities/bootloader")));
        const QString firmware = app.filePath("my firmware/rig 2.5.hex");
        QVERIFY(writeFile(firmware, ":00000001FF\n"));
        const QString args = app.filePath("args.txt");
        qputenv("MAROVEX_BOOTLOADER_ARGS", QFile::encodeName(args));
        const QString appPath = getAppPath();
        setAppPathFromExecutable(app.filePath("marovex360"));
        const auto restore = qScopeGuard([&] {
            qunsetenv("MAROVEX_BOOTLOADER_ARGS");
            setAppPathFromExecutable(appPath + "/marovex360");
        });

        Simulator rig;
        QVERIFY(rig.start());
        useDevice(rig.device());
        WindowScene scene;
        QVERIFY(scene.load());
        QVERIFY(scene.showTab(2));
        scene.set("devicesComboSettings", "currentIndex", 0);
        // Only a controller that answered gets new firmware.
        QVERIFY(!scene.value("updateFirmwareButton", "enabled").toBool());
        QVERIFY(scene.click("connectButton"));
        QVERIFY(scene.waitForValue("firmwareLabel", "text", "MVX360 FW 2.4.1"));
        QVERIFY(scene.waitForValue("waitPopup", "visible", false));
        QVERIFY(scene.waitForValue("updateFirmwareButton", "enabled", true));
        QVERIFY(scene.click("updateFirmwareButton"));
        QObject* dialog = scene.control("firmwareFileDialog");
        QVERIFY(dialog);
        QVERIFY(scene.waitFor([dialog] { return dialog->property("visible").toBool(); }));
        // What the dialog does when the user picks the file.
        QMetaObject::invokeMethod(dialog, "close");
        QMetaObject::invokeMethod(dialog, "chosen", Q_ARG(QString, firmware));
        QVERIFY(scene.waitForValue("updateFirmwarePopup", "visible", true));
        // Every question pop-up has its confirmQuestion: this one's.
        QObject* question = findControl(scene.control("updateFirmwarePopup"), "confirmQuestion");
        QVERIFY(question);
        QCOMPARE(question->property("text").toString(),
                 "Update the controller's firmware with rig 2.5.hex? Do not unplug the controller until it is done.");
        QVERIFY(!QFileInfo::exists(args));
        QVERIFY(scene.click("updateFirmwareConfirmButton"));
        QVERIFY(scene.waitForValue("settingsProgress", "text", "Done"));
        QCOMPARE(scene.value("settingsProgress", "outcome").toString(), "done");
        QVERIFY(scene.waitForValue("waitPopup", "visible", false));
        QVERIFY(scene.value("updateFirmwareButton", "enabled").toBool());
        QFile argsFile(args);
        QVERIFY(argsFile.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(argsFile.readAll()).split('\n', Qt::SkipEmptyParts),
                 (QStringList{"-p", rig.device(), firmware}));
    }

    // While a job runs the frame's close is refused, so no job outlives the window.
    void closeRefusedWhileJobRuns()
    {
        // The rig takes in commands but answers none of them, so the job stays busy until its
        // reply limits run out.
        Simulator rig({"--fault", "silent=ALL"});
        QVERIFY(rig.start());
        useDevice(rig.device());
        // Made before the scene, so the link that Connect opens gets the short limits, and
        // destroyed after it, so the usual ones return when the window is gone.
        ShortReadTimeouts shortTimeouts; // a silent rig: let the job give up soon
        WindowScene scene;
        QVERIFY(scene.load());
        QVERIFY(scene.showTab(2));
        scene.set("devicesComboSettings", "currentIndex", 0);
        QVERIFY(scene.click("connectButton"));
        // The command at the rig proves that the job is really under way. A close tried before
        // that might meet an idle window.
        QVERIFY(rig.waitForReceived("$PMVXBEEP"));
        // The silent rig keeps the job busy for several reply time limits.
        QVERIFY(!scene.value("connectButton", "enabled").toBool());
        scene.window->close();
        QVERIFY(scene.window->isVisible());
        QVERIFY(scene.waitForValue("messageText", "text", "Please wait until the running job has finished."));
        QVERIFY(scene.value("messagePopup", "visible").toBool());
        // Several limits have to run out one after another before the job gives up, hence the
        // longer wait.
        QVERIFY(scene.waitForValue("connectButton", "enabled", true, 60000));
        // The refusal goes with the job; the job's failure stays until the user has seen it.
        QVERIFY(scene.waitForValue("messagePopup", "visible", false));
        QCOMPARE(scene.value("waitTitle", "text").toString(), "Error");
        QVERIFY(scene.value("waitText", "text").toString().startsWith("Error getting settings: "));
        QCOMPARE(scene.value("settingsProgress", "outcome").toString(), "failed");
        QVERIFY(scene.click("waitOkButton"));
        QVERIFY(scene.waitForValue("waitPopup", "visible", false));
        // The same call as before, now with no job running and the error acknowledged: this time
        // the window has to close.
        scene.window->close();
        QVERIFY(scene.waitFor([&] { return !scene.window->isVisible(); }));
    }

    // Before Connect the fields hold placeholders: Save cannot send them. Reset asks first and
    // then shows what the controller holds.
    void settingsSavedOnlyAfterTheyWereRead()
    {
        Simulator rig({"--settings", "0,2500,30000,60,30"});
        QVERIFY(rig.start());
        useDevice(rig.device());
        WindowScene scene;
        QVERIFY(scene.load());
        QVERIFY(scene.showTab(2));
        scene.set("devicesComboSettings", "currentIndex", 0);
        QVERIFY(scene.value("connectButton", "enabled").toBool());
        QVERIFY(!scene.value("saveSettingsButton", "enabled").toBool());
        scene.call("saveCameraSettingsClicked"); // a stale call sends nothing either
        QTest::qWait(500);
        QVERIFY(!rig.waitForReceived("$PMVXBEEP", 0));

        QVERIFY(scene.click("connectButton"));
        QVERIFY(scene.waitForValue("saveSettingsButton", "enabled", true));
        QVERIFY(scene.waitForValue("waitPopup", "visible", false));
        QCOMPARE(scene.value("videoIntervalSlider", "value").toDouble(), 2.5);

        QVERIFY(scene.click("resetSettingsButton"));
        QVERIFY(scene.waitForValue("resetSettingsPopup", "opened", true));
        QCOMPARE(scene.value("resetSettingsPopup", "question").toString(),
                 "Reset the controller's settings to their defaults?");
        QVERIFY(!rig.waitForReceived("$PMVXFACTORYSETTINGS", 0));
        QVERIFY(scene.click("resetSettingsConfirmButton"));
        QVERIFY(rig.waitForReceived("$PMVXFACTORYSETTINGS"));
        // The controller's defaults: 5 s video interval, LED on, E1 0.29.
        QVERIFY(scene.waitForValue("videoIntervalSlider", "value", 5.0));
        QVERIFY(scene.waitForValue("waitPopup", "visible", false));
        QCOMPARE(scene.value("recLedCheck", "checked").toBool(), true);
        QCOMPARE(scene.value("e1FirmwareCombo", "currentIndex").toInt(), 1);
        QCOMPARE(scene.value("settingsProgress", "text").toString(), "Settings reset to the controller's defaults.");
        QVERIFY(scene.value("saveSettingsButton", "enabled").toBool());
    }

    // The same folder chosen for two cards is refused before anything is copied.
    void sameCardTwiceRefused_data()
    {
        QTest::addColumn<QStringList>("cards"); // relative to the work folder
        QTest::addColumn<QString>("message");
        QTest::newRow("cards 1 and 2") << QStringList{"card1", "card1", "card3"}
                                       << "Card 1 and Card 2 are the same folder.";
        // Two different paths to one folder: link2 is a symbolic link to card2, and the slash at
        // the end must not matter either. Comparing the paths as text would miss this.
        QTest::newRow("through a link") << QStringList{"card1", "card2", "link2/"}
                                        << "Card 2 and Card 3 are the same folder.";
        // The dot at the end gives another spelling of the same folder. With three equal cards one
        // message names them all, instead of one message for each pair.
        QTest::newRow("all three") << QStringList{"card3", "card3/.", "card3"}
                                   << "Card 1, Card 2 and Card 3 are the same folder.";
    }

    void sameCardTwiceRefused()
    {
        QFETCH(QStringList, cards);
        QFETCH(QString, message);
        QTemporaryDir work;
        makeCards(work);
        QVERIFY(QFile::link(work.filePath("card2"), work.filePath("link2")));
        const QString target = work.filePath(QStringLiteral("target"));

        WindowScene scene;
        QVERIFY(scene.load());
        for (int card = 1; card <= 3; ++card)
            scene.call("addSourceFolder", {card, work.filePath(cards[card - 1])});
        scene.set("destinationFilesText", "text", target);
        QVERIFY(scene.click("copyFilesButton"));
        for (const char* bar : {"card1Progress", "card2Progress", "card3Progress"}) {
            QVERIFY(scene.waitForValue(bar, "text", "Error: " + message));
            QCOMPARE(scene.value(bar, "outcome").toString(), "refused");
        }
        QVERIFY(scene.waitForValue("copyFilesButton", "enabled", true));
        QVERIFY(filesBelow(target).isEmpty());
    }

    // A destination that cannot be made refuses every card with the reason, on a red bar.
    void destinationFolderCannotBeMade()
    {
        QTemporaryDir work;
        makeCards(work);
        QVERIFY(writeFile(work.filePath("plain"), "a file, not a folder"));
        const QString target = work.filePath(QStringLiteral("plain/Reef survey"));

        WindowScene scene;
        QVERIFY(scene.load());
        chooseCards(scene, work);
        scene.set("destinationFilesText", "text", target);
        QVERIFY(scene.click("copyFilesButton"));
        const QString expected = "Error: Could not create the destination folder: " + target + ": Not a directory";
        for (const char* bar : {"card1Progress", "card2Progress", "card3Progress"}) {
            QVERIFY(scene.waitForValue(bar, "text", expected));
            QCOMPARE(scene.value(bar, "outcome").toString(), "refused");
        }
    }

    // Read-only: the reason is the volume's, and nothing is written.
    void destinationReadOnly()
    {
        MOUNTTEST_REQUIRE_ROOT();
        QTemporaryDir work;
        makeCards(work);
        mounttest::MountGuard volume;
        QVERIFY2(volume.mountTmpfs(QStringLiteral("16m")), qPrintable(volume.lastError()));
        // Mounted writable and switched afterwards, so the volume is sound and present, and only
        // writing to it fails.
        QVERIFY2(volume.remountReadOnly(), qPrintable(volume.lastError()));

        WindowScene scene;
        QVERIFY(scene.load());
        chooseCards(scene, work);
        scene.set("destinationFilesText", "text", volume.mountPoint());
        QVERIFY(scene.click("copyFilesButton"));
        const QString expected =
            "Error: Could not create the destination folder: " + volume.mountPoint() + ": Read-only file system";
        for (const char* bar : {"card1Progress", "card2Progress", "card3Progress"})
            QVERIFY(scene.waitForValue(bar, "text", expected));
    }

    // A card whose file cannot be read ends amber, the others teal.
    void cardWithUnreadableFileShowsAmber()
    {
        MOUNTTEST_REQUIRE_ROOT();
        QTemporaryDir work;
        makeCards(work);
        mounttest::MountGuard card;
        // Reading the video fails on this card while the photo stays readable, which gives a card
        // that is neither done nor failed as a whole.
        QVERIFY2(card.mountFaultFs({"fail-read=CLIP0001.MOV"}), qPrintable(card.lastError()));
        // The files are put in through the backing folder, beneath the mount, and the window then
        // reads them through the mount point, where the fault applies.
        QVERIFY(writeFile(card.backingPath("DCIM/100MEDIA/CLIP0001.MOV"), QByteArray(1000, 'v')));
        QVERIFY(writeFile(card.backingPath("DCIM/100MEDIA/IMG_0002.JPG"), QByteArray(200, 'p')));

        WindowScene scene;
        QVERIFY(scene.load());
        scene.call("addSourceFolder", {1, card.mountPoint()});
        for (int number = 2; number <= 3; ++number)
            scene.call("addSourceFolder", {number, work.filePath(QStringLiteral("card%1").arg(number))});
        scene.set("destinationFilesText", "text", work.filePath("target"));
        QVERIFY(scene.click("copyFilesButton"));
        // The unreadable video is counted as 0 of 1, and the job goes on to the photo instead of
        // giving up on the card.
        QVERIFY(scene.waitForValue("card1Progress", "text", "Copied 0/1 videos and 1/1 photos."));
        QCOMPARE(scene.value("card1Progress", "outcome").toString(), "partial");
        for (const char* bar : {"card2Progress", "card3Progress"}) {
            QVERIFY(scene.waitForValue(bar, "text", "Copied 1/1 videos and 1/1 photos."));
            QCOMPARE(scene.value(bar, "outcome").toString(), "done");
        }
    }

    // Copy Data writes the CSV files. Erase Memory asks the controller and the record of downloads first:
    // datasets that no complete download holds are erased only with the second box ticked; after the download,
    // Erase erases.
    void copyDataWritesCsvFilesThenEraseMemory()
    {
        Simulator rig({"--generate", "60"});
        QVERIFY(rig.start());
        useDevice(rig.device());
        QTemporaryDir target;
        WindowScene scene;
        QVERIFY(scene.load());
        QVERIFY(scene.showTab(1));
        scene.set("devicesComboData", "currentIndex", 0);
        const auto openPopup = [&] {
            return scene.click("eraseMemoryButton") && scene.waitForValue("eraseMemoryPopup", "opened", true) &&
                   scene.waitForValue("eraseMemoryPopup", "checking", false);
        };
        QVERIFY(openPopup());
        QCOMPARE(scene.value("eraseMemoryCheckText", "text").toString(),
                 QString("The 60 datasets in the controller have not all been downloaded: erasing them loses them."));
        QVERIFY(scene.value("eraseNotDownloadedCheck", "visible").toBool());
        QVERIFY(!scene.value("eraseMemoryConfirmButton", "enabled").toBool());
        QVERIFY(scene.click("eraseNotDownloadedCheck"));
        QVERIFY(scene.value("eraseMemoryConfirmButton", "enabled").toBool());
        QVERIFY(scene.click("eraseMemoryCancelButton"));
        QVERIFY(scene.waitForValue("eraseMemoryPopup", "visible", false));

        QVERIFY(scene.downloadData(target.path(), "Dive"));
        QCOMPARE(scene.value("dataProgress", "value"), scene.value("dataProgress", "to"));
        const QStringList files = QDir(target.path()).entryList({"marovex360_Dive_*.csv"}, QDir::Files);
        QCOMPARE(files.size(), 2); // a start record every 50 datasets: two logging periods
        QCOMPARE(scene.controller.port, rig.device());

        QVERIFY(openPopup());
        const QString text = scene.value("eraseMemoryCheckText", "text").toString();
        QVERIFY2(text.startsWith("All 60 datasets were downloaded on ") &&
                     text.endsWith(QString(" into %1.").arg(target.path())),
                 qPrintable(text));
        QVERIFY(!scene.value("eraseNotDownloadedCheck", "visible").toBool());
        QVERIFY(scene.click("eraseMemoryConfirmButton"));
        QVERIFY(scene.waitForValue("dataProgress", "text", "Success. Memory erased."));
        QCOMPARE(rig.received().filter("$PMVXFORMAT").size(), 1);
    }

    // A download from the simulated rig, the suggestion it brings, and Match Sensor Data on its CSV files and the
    // takes, the cameras' clocks 12 s behind the controller's.
    void matchSensorDataAfterDownload()
    {
        const qint64 base = sensorfixture::cameraStart() + 40; // the first generated dataset's controller time
        const qint64 clock = base + 300 + 60;
        QTemporaryDir dir;
        const QString takes = dir.filePath("takes"), data = dir.filePath("data");
        const QString folder = takes + "/DCIM/100GOPRO";
        QVERIFY(sensorfixture::writeVideoTake(folder, "V0010001", base + 20 - 12));
        QVERIFY(sensorfixture::writePhotoTake(folder, "P0010001", base + 120 - 12));
        QVERIFY(sensorfixture::writePhotoTake(folder, "P0010002", base + 170 - 12));
        QVERIFY(sensorfixture::writePhotoTake(folder, "P0010003", base + 5000)); // no event
        const QMap<QString, QByteArray> copies = sensorfixture::snapshot(takes);

        Simulator rig({"--clock", QString::number(clock), "--generate", "300", "--event",
                       QStringLiteral("v@%1").arg(base + 20), "--event", QStringLiteral("p@%1").arg(base + 120),
                       "--event", QStringLiteral("p@%1:novalues").arg(base + 170)});
        QVERIFY(rig.start());
        useDevice(rig.device());
        WindowScene scene;
        QVERIFY(scene.load());
        scene.set("destinationFilesText", "text", takes);
        QVERIFY(scene.showTab(1));
        scene.set("devicesComboData", "currentIndex", 0);
        scene.set("destinationDataText", "text", data);
        QVERIFY(scene.click("copyDataButton"));
        // The download's count and place stay on the bar, the suggestion goes on the line below.
        QVERIFY(scene.waitForValue("dataSuggestion", "text", "Takes found: use Match Sensor Data to tag them.", 60000));
        QVERIFY(scene.value("dataProgress", "text").toString().startsWith("Wrote "));
        QVERIFY(scene.value("dataProgress", "text").toString().endsWith(" files in " + data));

        QVERIFY(scene.waitForValue("waitPopup", "visible", false));
        QVERIFY(scene.value("matchSensorDataButton", "enabled").toBool());
        QVERIFY(scene.click("matchSensorDataButton"));
        const QString summary = "Matched 2/3 photo takes and 1/1 video takes (cameras 12 s behind the controller); 1 "
                                "takes lie outside the logged periods.";
        QVERIFY(scene.waitForValue("dataProgress", "text", summary, 60000));
        QVERIFY(scene.waitFor([&] { return scene.value("matchSensorDataButton", "enabled").toBool(); }));

        const QJsonObject photo =
            QJsonDocument::fromJson(sensorfixture::readFile(folder + "/P0010001_reef_sensors.json")).object();
        QCOMPARE(photo["event"]["timestamp"].toVariant().toLongLong(), base + 120);
        QCOMPARE(photo["depth"].toDouble(), 12.42); // as the simulator logs 120 s into its data
        QCOMPARE(photo["interpolated"].toBool(), false);
        const QJsonObject bare =
            QJsonDocument::fromJson(sensorfixture::readFile(folder + "/P0010002_reef_sensors.json")).object();
        QCOMPARE(bare["interpolated"].toBool(), true);
        QVERIFY(QFileInfo::exists(folder + "/P0010002_reef_cam3.JPG.xmp"));
        QVERIFY(QFileInfo::exists(folder + "/V0010001_reef_sensors.csv"));
        QVERIFY(!QFileInfo::exists(folder + "/P0010003_reef_sensors.json"));
        const QMap<QString, QByteArray> after = sensorfixture::snapshot(takes);
        for (auto copy = copies.cbegin(); copy != copies.cend(); ++copy)
            QVERIFY2(after.value(copy.key()) == copy.value(), qPrintable(copy.key()));
    }
};

MAROVEX_GUI_TEST_MAIN(WindowTest)

#include "tst_window.moc"
