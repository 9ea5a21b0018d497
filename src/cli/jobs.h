#pragma once

#include "outcome.h"
#include "tasks.h"

#include <QMap>
#include <QObject>
#include <QString>
#include <QVector>

#include <atomic>
#include <memory>

class AppController;
class CopyFilesJob;
class Output;

// The exit statuses of the command line.
enum ExitStatus { ExitDone = 0, ExitNotDone = 1, ExitUsage = 2, ExitNotStarted = 3 };

// What the window's settings form would change before saving; unset fields keep the value read.
struct SettingsChanges {
    bool any() const { return hasLed || hasVideoInterval || hasPhotoInterval || hasPhotoTimeout || hasClock; }
    bool hasLed = false, hasVideoInterval = false, hasPhotoInterval = false, hasPhotoTimeout = false, hasClock = false;
    int led = 0;
    double videoInterval = 0, photoInterval = 0, photoTimeout = 0;
    QString clock; // "yyyy-MM-dd hh:mm:ss"
};

// Runs the window's jobs through the same AppController (the copy through the same CopyFilesJob), without a window:
// their reports go to the output, and each call returns the exit status the reports give.
class JobRunner : public QObject {
    Q_OBJECT
public:
    explicit JobRunner(Output& output, QObject* parent = nullptr);
    ~JobRunner() override;

    // backupDir: a second destination (empty for none); copyAgain: also the files with a verified copy in targetDir,
    // under new numbered names.
    int copy(const QMap<int, QString>& cards, const QString& targetDir, const QString& backupDir,
             const QString& templatePath, const QString& projectName, bool copyAgain = false);
    int download(const QString& port, const QString& targetDir, const QString& projectName);
    // Erases only datasets that a complete download holds, unless force.
    int eraseMemory(const QString& port, bool force);
    int reset(const QString& port);
    // Update Firmware: the firmware tool on the controller's port with the file, its lines as the reports.
    int firmware(const QString& port, const QString& filePath);
    int settings(const QString& port, const SettingsChanges& changes);
    int matchSensors(const QString& takesDir, const QString& csvDir, double tolerance, bool force,
                     const QString& offset, int maxOffset);
    // Stitch Photos and then Stitch Videos on targetDir, as chosen.
    int stitch(const QString& targetDir, bool photos, bool videos);
    // The check of a copy destination against its manifests, on a thread of its own.
    int verify(const QString& targetDir);
    // Erase Cards: the window's check of the cards' copies, its lines printed, then (with erase) the cards whose
    // files all have verified copies erased and prepared, the others too with force; prepareOnly writes the prepared
    // card's files without erasing or checking. 1 when a card was refused or not prepared.
    int eraseCards(const QMap<int, QString>& cards, bool prepareOnly, bool erase, bool force);

    // A stop signal: a copy is cancelled as the window's Cancel does (every card after the file
    // in flight), a controller job ends after its running exchange (a download after the
    // dataset being read, writing nothing), a check after the file being read, the erase check
    // after the blocks in hand (nothing is erased); nothing further starts, and the status is 1.
    void requestStop();
    bool jobRunning() const;

private:
    friend class TestJobRunner; // gives a job reports of its own

    struct Row {
        bool reported = false;
        bool failed = false; // some report told of something not done
        int lastTo = 0;
        QString lastText;
        Outcome lastOutcome = Outcome::Running;
        Outcome next = Outcome::Running; // a card's outcome, sent just before its report
    };
    void waitForJobs();
    // A report and the outcome its job decided for it.
    void track(int row, int from, int to, int value, const QString& text, Outcome outcome);
    int controllerJob(const QString& job, const std::function<void()>& start);
    int controllerStatus() const;
    // Rows for these cards, labelled "Card <n>".
    void startCardRows(const QString& job, const QList<int>& cards);
    // The card reports of AppController (updateCardProgress), each with the outcome updateCardOutcome sent before it.
    QList<QMetaObject::Connection> relayCardReports(const QList<int>& cards);
    // Another job's card reports (the erase check's), each after its outcome, onto the rows of these cards.
    using CardOutcomeSignal = void (AppController::*)(QVariant, QVariant);
    using CardProgressSignal = void (AppController::*)(QVariant, QVariant, QVariant, QVariant, QVariant);
    QList<QMetaObject::Connection> relayCardReports(const QList<int>& cards, CardOutcomeSignal outcomes,
                                                    CardProgressSignal reports);

    Output& output;
    std::unique_ptr<AppController> controller;
    std::shared_ptr<CopyFilesJob> copyJob; // the copy command's job while it runs
    QVector<Row> rows;
    bool stopped = false;
    std::atomic<bool> checkStopped{false};
    bool checking = false;
    bool linesAtEndOnly = false; // the running reports of the erase check stay off plain lines
    bool haveSettings = false;
    CameraSettings lastSettings;
};
