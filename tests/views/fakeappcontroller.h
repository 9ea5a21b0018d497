#pragma once

#include "copysummary.h"
#include "profilelist.h"
#include "stitchfields.h"

#include <QObject>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

// A scripted stand-in for the application controller: the tests set what its
// queries return and read back what the window handed to it.
class FakeAppController : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantList drives MEMBER drives)
    Q_PROPERTY(QVariantList devices MEMBER devices)
    Q_PROPERTY(QVariantList templates MEMBER templates)
    Q_PROPERTY(QVariantMap settings MEMBER settings)
    Q_PROPERTY(QString moviesLocation MEMBER moviesLocation)
    Q_PROPERTY(QStringList ports MEMBER ports)
    Q_PROPERTY(QVariantList savedSettings MEMBER savedSettings)
    Q_PROPERTY(QStringList firmwareUpdates MEMBER firmwareUpdates)
    Q_PROPERTY(QVariantMap cardCopies MEMBER cardCopies)
    Q_PROPERTY(QStringList cardCopyChecks MEMBER cardCopyChecks)
    Q_PROPERTY(QStringList sensorDataFolders MEMBER sensorDataFolders)
    Q_PROPERTY(int cancelledChecks MEMBER cancelledChecks)
    Q_PROPERTY(QStringList openedProfiles MEMBER openedProfiles)
    Q_PROPERTY(QVariantMap windowGeometry MEMBER windowGeometry)
    Q_PROPERTY(QVariantList savedGeometries MEMBER savedGeometries)
    // The real rules: the dialog's fields are tested against them.
    Q_PROPERTY(QObject* stitchFields READ stitchFields CONSTANT)
    Q_PROPERTY(QVariantList copyAgainCalls MEMBER copyAgainCalls)
    Q_PROPERTY(QString backupFolder MEMBER backupFolder)
    Q_PROPERTY(QStringList backupFolderCalls MEMBER backupFolderCalls)
public:
    // Starting through reset() gives a new object and a reset one the same state.
    explicit FakeAppController(QObject* parent = nullptr) : QObject(parent) { reset(); }

    QVariantList drives;
    QVariantList devices;
    QVariantList templates;
    QVariantMap settings;
    QString moviesLocation;
    QStringList ports;             // every setPort argument, in order
    QVariantList savedSettings;    // every updateSettings map, in order
    QStringList firmwareUpdates;   // "port|path" per updateFirmware call
    QVariantMap cardCopies;        // what the erase check answers
    QStringList cardCopyChecks;    // "card1|card2|card3" per checkCardCopies call
    QStringList sensorDataFolders; // the folders hasSensorData finds CSV files of a download in
    int cancelledChecks = 0;       // cancelEraseCheck calls
    QStringList openedProfiles;    // every path handed to openProfiles, in order
    QVariantMap windowGeometry;    // what getWindowGeometry returns
    QVariantList savedGeometries;  // every setWindowGeometry map, in order
    QVariantList copyAgainCalls;   // every setCopyAgain argument, in order
    QString backupFolder;          // what getBackupFolder returns (the stored one)
    QStringList backupFolderCalls; // every setBackupFolder argument, in order
    StitchFieldRules stitchFieldRules;
    QObject* stitchFields() { return &stitchFieldRules; }

signals:
    // The real controller's signal that the window reacts to with Connections.
    void copyFilesSummarized(const CopyJobSummary& summary);

public slots:
    void reset()
    {
        drives.clear();
        devices.clear();
        templates.clear();
        moviesLocation = QStringLiteral("/home/user/Movies");
        ports.clear();
        savedSettings.clear();
        firmwareUpdates.clear();
        cardCopies = {{"lines", QStringList()}, {"confirm", false}};
        cardCopyChecks.clear();
        cancelledChecks = 0;
        openedProfiles.clear();
        windowGeometry.clear();
        savedGeometries.clear();
        copyAgainCalls.clear();
        backupFolder.clear();
        backupFolderCalls.clear();
        sensorDataFolders.clear();
        settings = defaultSettings();
    }

    // Static, so the defaults can be had without an object. The values are strings throughout,
    // numbers and flags included.
    static QVariantMap defaultSettings()
    {
        QVariantMap map{
            {"Serialnumber", "000000"}, {"OverwriteAngles", "1"}, {"RadiansAngles", "0"}, {"AppName", "Marovex 360"}};
        for (int camera = 1; camera <= 3; ++camera) {
            const QString prefix = QStringLiteral("Camera%1").arg(camera);
            map[prefix + "Pitch"] = "0";
            map[prefix + "Roll"] = "-90";
            // As a string, "-0" stays distinct from "0", so comparisons with this default must
            // keep the sign.
            map[prefix + "Yaw"] = "-0";
            map[prefix + "OffsetX"] = "-20";
            map[prefix + "OffsetY"] = "0";
        }
        return map;
    }

    QVariantList getDrives() { return drives; }
    QVariantList getDevices() { return devices; }
    QVariantList getTemplates() { return templates; }
    QVariantMap getSettings() { return settings; }
    void updateSettings(const QVariantMap& map)
    {
        savedSettings.append(map);
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            settings[it.key()] = it.value().toString();
    }
    QVariant getMoviesLocation() { return moviesLocation; }
    bool hasSensorData(const QString& csvDir) { return sensorDataFolders.contains(csvDir); }
    QVariant getVersion() { return QStringLiteral("1.8.0"); }
    void setPort(const QVariant& port) { ports.append(port.toString()); }
    void setCopyAgain(bool again) { copyAgainCalls.append(again); }
    QString getBackupFolder() { return backupFolder; }
    void setBackupFolder(const QString& folder)
    {
        backupFolder = folder;
        backupFolderCalls.append(folder);
    }
    void updateFirmware(const QString& port, const QString& filePath) { firmwareUpdates.append(port + '|' + filePath); }
    // The test answers with the window's eraseCheckFinished (cardCopies, as a rule).
    void checkCardCopies(const QString& card1, const QString& card2, const QString& card3)
    {
        cardCopyChecks.append(card1 + '|' + card2 + '|' + card3);
    }
    void cancelEraseCheck() { ++cancelledChecks; }

    // Appending a list adds its paths one by one, so two calls with one path each look the same as
    // one call with two.
    void openProfiles(const QStringList& paths) { openedProfiles.append(paths); }

    // What the real controller's updateProfiles would hand over for these files, read by the real code:
    // { periods, errors }.
    Q_INVOKABLE QVariantMap profilesOf(const QStringList& paths) const
    {
        const ProfileList list = readProfiles(paths);
        return {{"periods", profileEntries(list.periods)}, {"errors", list.errors}};
    }

    // A copy job's end as the real controller sends it: card 1 ran, and these of its files were not copied.
    Q_INVOKABLE void summarizeCopy(const QString& destination, const QStringList& failedFiles)
    {
        CardCopySummary card;
        card.card = 1;
        card.ran = true;
        card.videos = int(failedFiles.size());
        card.failedFiles = failedFiles;
        emit copyFilesSummarized({destination, false, {card}});
    }

    QVariant getSettingsFilePath() { return QStringLiteral("/home/user/.local/share/Marovex 360/Marovex360.ini"); }
    QVariantMap getWindowGeometry() { return windowGeometry; }
    // Only recorded: getWindowGeometry() keeps returning what the test has set.
    void setWindowGeometry(const QVariantMap& geometry) { savedGeometries.append(geometry); }
};
