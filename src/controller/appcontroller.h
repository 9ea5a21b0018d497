#pragma once

#include "copysummary.h"
#include "pmvxconfig.h"
#include "stitchfields.h"

#include <QDir>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <QVector>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class PMVXComms;

class CopyFilesJob;
class CopyJobState;
struct EraseCheckResult;
class MountWatcher;

// The one object through which the window reaches the system. Slots called by
// the window run on the main thread; jobs run on the global thread pool and
// report back only through the signals below.
class AppController : public QObject {
    Q_OBJECT
    // What the stitch settings dialog's angle and offset fields take.
    Q_PROPERTY(QObject* stitchFields READ stitchFields CONSTANT)
public:
    explicit AppController(QObject* parent = nullptr);
    ~AppController() override;

    QQuickWindow* appWindow = nullptr;
    QString version;
    QString port;
    // "Copy again": the next copy jobs copy every card file again under new numbered names, also those with a verified
    // copy in the destination already; off unless set, never stored.
    std::atomic_bool copyAgain{false};

    // The port on which a controller job of this run got a valid reply from a controller, the
    // one the shutdown turns off; empty when none did (a selected port alone is never used).
    QString answeringPort() const;
    QObject* stitchFields() { return &stitchFieldRules; }

private:
    StitchFieldRules stitchFieldRules;
    // Called by the controller jobs' workers, on their threads.
    void noteAnsweringPort(const PMVXComms& link, const QString& jobPort);
    void forgetAnsweringPort(const QString& jobPort);

    mutable QMutex answeringPortMutex;
    QString answeringPortName;

signals:
    void updateCardProgress(QVariant cardNumber, QVariant progressFrom, QVariant progressTo, QVariant progressValue,
                            QVariant progressText);
    void updateDataProgress(QVariant progressFrom, QVariant progressTo, QVariant progressValue, QVariant progressText);
    void updateCameraSettingsProgress(QVariant progressFrom, QVariant progressTo, QVariant progressValue,
                                      QVariant progressText);
    void updateFirmwareProgress(QVariant progressFrom, QVariant progressTo, QVariant progressValue,
                                QVariant progressText);
    void updateCameraSettings(QVariant firmware, QVariant battery, QVariant date, QVariant recLedOn,
                              QVariant videoLoggingInterval, QVariant timelapseInterval, QVariant timelapseTimeout,
                              QVariant e1FirmwareVersion);
    void updateStitchProgress(QVariant progressFrom, QVariant progressTo, QVariant progressValue,
                              QVariant progressText);
    // The logging periods to show (profile entries) and a line per file that could not be shown.
    void updateProfiles(QVariant periods, QVariant errors);
    // Volumes were mounted or unmounted: the card lists are out of date.
    void mountsChanged();
    // After a download: the takes folder holds takes of the days logged (text to show in the data bar).
    void sensorMatchSuggested(QVariant text);
    // The running copy job's share done, 0 to 100 (the window's title).
    void updateCopyProgress(QVariant percent);
    // The erase check's reports per card ("Checking Card 1: 1.2 GB of 38.2 GB, ..."), then its outcome: "lines" to
    // show, "confirm" (a card holds files without a verified copy, or that could not be told), "cancelled",
    // "ledgerError" (empty when the ledger was read) and "cards", per card "card", "lines", "folder", "erasable",
    // "verified" (every file has a verified copy), "files", "unverified" (their paths on the card) and "unreadable"
    // (destinations that cannot be read now).
    void updateEraseCheckProgress(QVariant cardNumber, QVariant progressFrom, QVariant progressTo,
                                  QVariant progressValue, QVariant progressText);
    void eraseCheckFinished(QVariant result);
    // What Erase Memory's pop-up tells: whether every dataset in the controller was downloaded, and the text.
    void eraseMemoryChecked(QVariant safe, QVariant text);
    // The outcome ("running", "done", "warned", "partial", "failed", "refused") of the card report that
    // updateCardProgress sends next, decided where the card's work is done; the window colours the card's bar by it.
    void updateCardOutcome(QVariant cardNumber, QVariant outcome);
    // Every card file's result in a copy job, none thinned (the window's bar shows them thinned): its path, its
    // outcome's name and, for a verified copy, the copy's XXH64 in hex (else empty). The command line lists them.
    void cardFileResult(QVariant cardNumber, QVariant path, QVariant outcome, QVariant xxh64);
    // The outcome of the stitch report that updateStitchProgress sends next, as updateCardOutcome for a card.
    void updateStitchOutcome(QVariant outcome);
    // The outcomes of the reports that updateDataProgress (a download, Erase Memory, the sensor match),
    // updateCameraSettingsProgress, updateFirmwareProgress and updateEraseCheckProgress send next, as
    // updateCardOutcome for a card: the bars' colours, the wait pop-up and the command line read them.
    void updateDataOutcome(QVariant outcome);
    void updateCameraSettingsOutcome(QVariant outcome);
    void updateFirmwareOutcome(QVariant outcome);
    void updateEraseCheckOutcome(QVariant cardNumber, QVariant outcome);
    // A copy job's end, after its cards' last reports: what each card brought into the destination and what not.
    void copyFilesSummarized(const CopyJobSummary& summary);

public slots:
    QVariantList getDrives();
    QVariantList getDevices();
    QVariantList getTemplates();
    QVariantMap getSettings();
    void updateSettings(const QVariantMap& settings);
    QVariant getMoviesLocation();
    QVariant getVersion();
    void setPort(const QVariant& port);
    void setCopyAgain(bool again) { copyAgain = again; }
    // The folder the next copy jobs also write every card file into, a second copy on another drive (INI
    // "BackupFolder"; empty for none).
    QString getBackupFolder();
    void setBackupFolder(const QString& folder);
    void copyFiles(const QString& card1, const QString& card2, const QString& card3, const QString& targetDir,
                   const QString& templatePath, const QString& projectName);
    void copyData(const QString& port, const QString& targetDir, const QString& projectName);
    void readCameraSettings(const QString& port);
    void resetCameraSettings(const QString& port);
    void turnOff(const QString& port);
    void updateFirmware(const QString& port, const QString& filePath);
    void saveCameraSettings(const QString& port, const QString& date, int recLedOn, double videoLoggingIntervalSeconds,
                            double timelapseIntervalSeconds, double timelapseTimeoutMinutes, int e1FirmwareVersion);
    void eraseCards(const QString& card1, const QString& card2, const QString& card3, bool eraseCards,
                    bool createSyncConfig);
    // Erases only datasets that a complete download holds, unless force.
    void eraseMemory(const QString& port, bool force);
    // Counts the controller's datasets and compares them with its last complete download; answers through
    // eraseMemoryChecked.
    void checkEraseMemory(const QString& port);
    void exitApp();
    void recvDataMessage(const QString& message);
    void recvSettingsMessage(const QString& message);
    void recvFirmwareMessage(const QString& message);
    void init(QQuickWindow* appWindow);
    void turnOffWorker(const QString& port);
    void stitchPhotos(const QString& targetDir);
    void stitchVideos(const QString& targetDir);
    void cancelStitching();
    // Starts the erase check of the cards (an empty folder for none): it reads every file that has a recorded
    // copy from the card and from its copy, and answers through updateEraseCheckProgress and eraseCheckFinished.
    // Nothing when a check runs already.
    void checkCardCopies(const QString& card1, const QString& card2, const QString& card3);
    // Stops the running erase check after the blocks in hand; it then ends as cancelled.
    void cancelEraseCheck();
    // Reads CSV files of earlier downloads for the profile view; answers through updateProfiles.
    void openProfiles(const QStringList& paths);
    // The sensor match of the takes below takesDir with the CSV files below csvDir, reported like a data job; offset
    // as the Camera clock offset field holds it (empty: found from the data), maxOffset the seconds searched
    // either way (negative: the INI file's "SensorMaxClockOffset").
    void matchSensorData(const QString& takesDir, const QString& csvDir, double tolerance, bool force,
                         const QString& offset, int maxOffset);
    // Whether csvDir itself holds CSV files of a download, as one of an earlier run: the sensor match has data.
    bool hasSensorData(const QString& csvDir);
    // Looks whether takesDir holds takes of the days the CSV files in csvDir log; emits sensorMatchSuggested if so.
    void suggestSensorMatch(const QString& csvDir, const QString& takesDir);
    // Stops the running copy job's cards after the file in flight; nothing when no copy job runs.
    void cancelCopy();
    QVariant getSettingsFilePath();
    QVariantMap getWindowGeometry();
    void setWindowGeometry(const QVariantMap& geometry);

private slots:
    QString getTemplateJpg();
    void copyDataWorker(QString& port, const QString& targetDir, const QString& projectName);
    void readSettingsWorker(const QString& port);
    void resetCameraSettingsWorker(const QString& port);
    void eraseMemoryWorker(const QString& port, bool force);
    void checkEraseMemoryWorker(const QString& port);
    void saveCameraSettingsWorker(const QString& port, const QString& date, const PMVXConfig& cfg);
    void updateFirmwareWorker(const QString& port, const QString& filePath);
    void stitchPhotosWorker(const QString& targetDir);
    void stitchVideosWorker(const QString& targetDir);
    void matchSensorDataWorker(const QString& takesDir, const QString& csvDir, double tolerance, bool force,
                               const QString& offset, int maxOffset);
    void suggestSensorMatchWorker(const QString& csvDir, const QString& takesDir);

public:
    // The copy job on some of the cards: card number (1 to 3) and folder; a CopyFilesJob, created, connected to this
    // object's signals and started. copyFiles runs it on all three.
    void copyCards(const QMap<int, QString>& cards, const QString& targetDir, const QString& templatePath,
                   const QString& projectName);

    // A firmware tool silent this long is stuck: it is ended and the update fails.
    int firmwareSilenceLimitMs = 10 * 60 * 1000;

    // Jobs dispatched to the pool and not yet ended, as the main thread sees them.
    int runningJobs() const { return jobsRunning; }
    // Prepares some cards (number 1 to 3 and folder) as eraseCards does the three, the command line's erase; false
    // when a card was refused or not prepared in full.
    bool prepareCards(const QMap<int, QString>& cards, bool erase, bool createSyncConfig);
    // The erase check at work, as the main thread sees it.
    bool eraseCheckRunning() const { return eraseCheckBusy; }
    // Cards of a copy job still at work, as the main thread sees them.
    bool copyJobRunning() const { return copyJobsRunning > 0; }
    // Stitch Photos or Stitch Videos at work, as the main thread sees it.
    bool stitchingRunning() const { return stitchWorkersRunning > 0; }
    // Calls then on the main thread as soon as no job runs: at once when none does.
    void whenIdle(std::function<void()> then);
    // From now on the controller jobs end after their running exchange (a dump after the dataset being read)
    // and start no further command; the command line's stop. The window never stops them.
    void stopControllerJobs() { controllerJobsStopped = true; }

    // The record handed to the save-settings task: seconds rounded to milliseconds, minutes cut toward zero.
    static PMVXConfig cameraSettingsConfig(int recLedOn, double videoLoggingIntervalSeconds,
                                           double timelapseIntervalSeconds, double timelapseTimeoutMinutes,
                                           int e1FirmwareVersion);

private:
    // After Stitch Photos, on its worker: the new panoramas of matched takes get their sensor values.
    void tagPanoramasAfterStitch(const QString& folder);
    // The copy job that runs or ran last (its Cancel), and the copy jobs not yet ended; on the main thread.
    std::shared_ptr<CopyFilesJob> copyFilesJob;
    int copyJobsRunning = 0;
    int stitchWorkersRunning = 0;
    // On the main thread at a job's end: a desktop notification when the window is not the active one.
    void notifyIfInactive(const QString& summary, const QString& body);
    MountWatcher* mountWatcher = nullptr; // the window's, from init()
    std::atomic<bool> stitchingCancelled{false};
    std::atomic<bool> controllerJobsStopped{false}; // the links' stop flag

    // The erase check that runs or ran last (its Cancel), and the outcome of the last one that ended, which the
    // erase log reads; both on the main thread.
    std::shared_ptr<CopyJobState> eraseCheck;
    std::shared_ptr<const EraseCheckResult> lastEraseCheck;
    bool eraseCheckBusy = false;
    void logErase(int cardNumber, const QString& folder) const;
    void eraseCheckWorker(const QStringList& folders, const std::shared_ptr<CopyJobState>& job);

    // Runs job on the pool and counts it until it has ended.
    template <typename Job> void dispatch(Job job);
    // Stitch Photos or Stitch Videos on the pool, counted as a stitch at work and cancelled by cancelStitching.
    void dispatchStitching(const std::function<void()>& worker);
    void jobEnded();
    int jobsRunning = 0;
    std::vector<std::function<void()>> idleCallbacks;
};
