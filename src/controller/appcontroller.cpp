/*
 * Takes the window's requests on the main thread, hands the slow ones to the global thread pool
 * and passes their reports back as signals. Work given to dispatch is counted in jobsRunning until
 * its queued jobEnded arrives; a copy job starts itself, so copyCards counts it by hand. The
 * counters, idle callbacks and job pointers have no lock: the code here changes them on the main
 * thread, and a worker's end reaches them through a queued call. The window's signals arrive here
 * only after init has connected them.
 */
#include "appcontroller.h"

#include "copyfilesjob.h"
#include "copyjobstate.h"
#include "mountwatcher.h"
#include "outcome.h"
#include "paths.h"
#include "profilelist.h"
#include "stitchsettings.h"
#include "windowgeometry.h"

#include <QCoreApplication>
#include <QDebug>
#include <QException>
#include <QMutexLocker>
#include <QSettings>
#include <QStandardPaths>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent>

namespace {

// Copying is I/O-bound: the three card workers and one controller job must run
// at once even where the pool's default (the core count) is smaller.
constexpr int minimumPoolThreads = 4;

// Runs done on the controller's thread, queued behind a worker's last reports, also when the worker throws.
template <typename Done> class QueuedAtEnd {
public:
    // The guard has to stand before the work it reports on. Guards built later in the same scope
    // are destroyed first, so their calls are queued first.
    QueuedAtEnd(AppController* controller, Done done) : controller(controller), done(std::move(done)) {}
    // A copy would queue done a second time and lower a counter twice for one job.
    QueuedAtEnd(const QueuedAtEnd&) = delete;
    QueuedAtEnd& operator=(const QueuedAtEnd&) = delete;
    // Qt delivers queued calls from one thread to one receiver in the order they were posted, so
    // done runs after the reports this worker queued earlier. Calls still pending when the
    // controller is destroyed are dropped.
    ~QueuedAtEnd() { QMetaObject::invokeMethod(controller, std::move(done), Qt::QueuedConnection); }

private:
    AppController* controller;
    Done done;
};

} // namespace

// Moves the job into a pool task, so the job must capture what it needs by value: references to
// the caller's locals would dangle once this returns. Defined here rather than in the header, the
// template can be instantiated in this source file only, so the slots that dispatch live here even
// where their worker does not.
template <typename Job> void AppController::dispatch(Job job)
{
    // jobsRunning is a plain int, so raising it from another thread would race with jobEnded.
    Q_ASSERT(QThread::currentThread() == thread());
    ++jobsRunning;
    // The lambda is mutable so that a job may change its own captures, as the one from copyData
    // does.
    QtConcurrent::run(QThreadPool::globalInstance(), [this, job = std::move(job)]() mutable {
        // Queued behind the job's last reports, so the window has them before anything waiting
        // for the end runs.
        const QueuedAtEnd endReport(this, [this] { jobEnded(); });
        job();
    });
}

// Runs on the main thread, once for each time jobsRunning was raised. With two jobs at work the
// first end takes the count from 2 to 1 and returns; the second reaches 0 and runs the waiting
// callbacks.
void AppController::jobEnded()
{
    if (--jobsRunning > 0)
        return;
    // The list is taken over before the loop: a callback may call whenIdle again, and a push_back
    // into the vector being walked would invalidate the iteration.
    const std::vector<std::function<void()>> callbacks = std::move(idleCallbacks);
    // A moved-from vector has no guaranteed content, so it is emptied explicitly.
    idleCallbacks.clear();
    for (const auto& callback : callbacks)
        callback();
}

// With no job at work, then runs inside this call, before it returns. Otherwise it is kept for the
// jobEnded that reaches zero, where callbacks run once each in the order they were added.
void AppController::whenIdle(std::function<void()> then)
{
    if (jobsRunning == 0)
        then();
    else
        idleCallbacks.push_back(std::move(then));
}

AppController::AppController(QObject* parent) : QObject(parent)
{
    // Makes the record known to Qt's meta-type system, which needs it to carry the type through
    // queued calls.
    qRegisterMetaType<PMVXConfig>();
    QThreadPool* pool = QThreadPool::globalInstance();
    // The limit is raised but never lowered: 2 becomes 4, while 8 stays 8.
    if (pool->maxThreadCount() < minimumPoolThreads)
        pool->setMaxThreadCount(minimumPoolThreads);
}

// Workers call back into this object: none may outlive it.
AppController::~AppController()
{
    // The wait belongs in the destructor's body, since the members that workers use are destroyed
    // right after it. End reports still queued by then are dropped with the object, so callbacks
    // left in idleCallbacks do not run.
    QThreadPool::globalInstance()->waitForDone();
}

QVariant AppController::getMoviesLocation()
{
    return QVariant(QStandardPaths::writableLocation(QStandardPaths::MoviesLocation));
}

QVariant AppController::getVersion()
{
    return QVariant(version);
}

QVariant AppController::getSettingsFilePath()
{
    // Meant for showing: on Windows the slashes become backslashes.
    return QVariant(QDir::toNativeSeparators(getIniFilePath()));
}

QVariantMap AppController::getWindowGeometry()
{
    return readWindowGeometry();
}

void AppController::setWindowGeometry(const QVariantMap& geometry)
{
    writeWindowGeometry(geometry);
}

void AppController::setPort(const QVariant& newPort)
{
    // Jobs carry their own copy of the port, so a change here does not redirect one already
    // dispatched.
    port = newPort.toString();
}

void AppController::copyFiles(const QString& card1, const QString& card2, const QString& card3,
                              const QString& targetDir, const QString& templatePath, const QString& projectName)
{
    copyCards({{1, card1}, {2, card2}, {3, card3}}, targetDir, templatePath, projectName);
}

QString AppController::getBackupFolder()
{
    // Read from the INI file on each call, so the next copyCards picks up a changed folder without
    // a restart.
    return QSettings(getIniFilePath(), QSettings::IniFormat).value(QStringLiteral("BackupFolder")).toString();
}

void AppController::setBackupFolder(const QString& folder)
{
    QSettings ini(getIniFilePath(), QSettings::IniFormat);
    ini.setValue(QStringLiteral("BackupFolder"), folder);
    // Writes the change out now instead of leaving it to a later automatic sync.
    ini.sync();
}

// Creates the job, wires its signals to this object's and starts it. Version, copyAgain and the
// backup folder are read once here, so changing them later affects the next job, not this one.
// Reports are relayed directly on the thread that emits them, while the two end signals are queued
// to the main thread, where their handlers may touch the counters.
void AppController::copyCards(const QMap<int, QString>& cards, const QString& targetDir, const QString& templatePath,
                              const QString& projectName)
{
    // The backup folder as the window stored it with Copy Files.
    auto job = std::make_shared<CopyFilesJob>(CopyFilesJob::Inputs{
        cards, targetDir, templatePath, projectName,
        version.isEmpty() ? QCoreApplication::applicationVersion() : version, copyAgain, getBackupFolder()});
    // The reports keep their order: sent on the cards' workers, as the jobs' own reports are.
    connect(
        job.get(), &CopyFilesJob::cardReport, this,
        [this](int card, int from, int to, int value, const QString& text, Outcome outcome) {
            // The outcome must precede the progress report it belongs to; the other way round, the
            // window would show that report with the previous outcome.
            emit updateCardOutcome(card, outcomeName(outcome));
            emit updateCardProgress(card, from, to, value, text);
        },
        Qt::DirectConnection);
    connect(
        job.get(), &CopyFilesJob::fileResult, this,
        [this](int card, const QString& path, Outcome outcome, const QString& xxh64) {
            emit cardFileResult(card, path, outcomeName(outcome), xxh64);
        },
        Qt::DirectConnection);
    connect(
        job.get(), &CopyFilesJob::progress, this, [this](int percent) { emit updateCopyProgress(percent); },
        Qt::DirectConnection);
    // Queued behind the job's last reports, so the window has them before anything waiting for the end runs.
    connect(job.get(), &CopyFilesJob::summarized, this, &AppController::copyFilesSummarized, Qt::QueuedConnection);
    connect(
        job.get(), &CopyFilesJob::finished, this,
        [this](const QString& summary, const QString& target) {
            // Lowered before jobEnded, so that an idle callback run from there no longer finds
            // this job in copyJobRunning.
            --copyJobsRunning;
            // An empty summary means no notification; the job still counts as ended.
            if (!summary.isEmpty())
                notifyIfInactive(summary, target);
            jobEnded();
        },
        Qt::QueuedConnection);
    // Counted by hand because start does not go through dispatch; the queued finished handler
    // above takes both counts back.
    ++jobsRunning;
    ++copyJobsRunning;
    // Keeps the job reachable for cancelCopy. The pointer stays set after the job has ended, until
    // the next copyCards replaces it.
    copyFilesJob = job;
    job->start();
}

void AppController::cancelCopy()
{
    // The pointer outlives the job's run, so the count has to tell whether there is still
    // something to cancel.
    if (copyJobRunning() && copyFilesJob)
        copyFilesJob->cancel();
}

void AppController::copyData(const QString& newPort, const QString& targetDir, const QString& projectName)
{
    port = newPort;
    // copyDataWorker takes the port by non-const reference, hence the job's own copy and the
    // mutable lambda: what the worker writes there stays inside the job and does not touch port.
    dispatch([this, jobPort = newPort, targetDir, projectName]() mutable {
        copyDataWorker(jobPort, targetDir, projectName);
    });
}

void AppController::matchSensorData(const QString& takesDir, const QString& csvDir, double tolerance, bool force,
                                    const QString& offset, int maxOffset)
{
    dispatch([this, takesDir, csvDir, tolerance, force, offset, maxOffset] {
        matchSensorDataWorker(takesDir, csvDir, tolerance, force, offset, maxOffset);
    });
}

void AppController::suggestSensorMatch(const QString& csvDir, const QString& takesDir)
{
    dispatch([this, csvDir, takesDir] { suggestSensorMatchWorker(csvDir, takesDir); });
}

void AppController::readCameraSettings(const QString& newPort)
{
    port = newPort;
    dispatch([this, jobPort = newPort]() { readSettingsWorker(jobPort); });
}

void AppController::resetCameraSettings(const QString& newPort)
{
    port = newPort;
    dispatch([this, jobPort = newPort]() { resetCameraSettingsWorker(jobPort); });
}

void AppController::turnOff(const QString& newPort)
{
    port = newPort;
    dispatch([this, jobPort = newPort]() { turnOffWorker(jobPort); });
}

void AppController::updateFirmware(const QString& newPort, const QString& filePath)
{
    port = newPort;
    dispatch([this, jobPort = newPort, filePath]() { updateFirmwareWorker(jobPort, filePath); });
}

// The intervals become milliseconds while the timeout stays in minutes: 1.5 seconds gives 1500,
// 2.9 minutes give 2. The fields are unsigned, so a negative input would wrap, -1 turning into
// 4294967295.
PMVXConfig AppController::cameraSettingsConfig(int recLedOn, double videoLoggingIntervalSeconds,
                                               double timelapseIntervalSeconds, double timelapseTimeoutMinutes,
                                               int e1FirmwareVersion)
{
    PMVXConfig cfg;
    cfg.recLedOn = quint32(recLedOn);
    // Seconds round to the nearest millisecond: 2.01 * 1000.0 is 2009.999..., which must be sent as 2010.
    // Minutes are whole in the window and cut toward zero.
    cfg.videoLoggingInterval = quint32(qRound64(videoLoggingIntervalSeconds * 1000.0));
    cfg.timeLapseInterval = quint32(qRound64(timelapseIntervalSeconds * 1000.0));
    cfg.timeLapseTimeout = quint32(qint64(timelapseTimeoutMinutes));
    cfg.e1FirmwareVersion = quint32(e1FirmwareVersion);
    return cfg;
}

void AppController::dispatchStitching(const std::function<void()>& worker)
{
    // Cleared before the job is queued; a cancel left from an earlier run would otherwise still be
    // set when this one starts.
    stitchingCancelled = false;
    ++stitchWorkersRunning;
    dispatch([this, worker]() {
        // This guard ends inside the job, before the one in dispatch, so its call is queued first:
        // when jobEnded runs the idle callbacks, stitchingRunning no longer counts this worker.
        const QueuedAtEnd end(this, [this] { --stitchWorkersRunning; });
        worker();
    });
}

void AppController::stitchPhotos(const QString& targetDir)
{
    dispatchStitching([this, targetDir] { stitchPhotosWorker(targetDir); });
}

void AppController::stitchVideos(const QString& targetDir)
{
    dispatchStitching([this, targetDir] { stitchVideosWorker(targetDir); });
}

void AppController::checkCardCopies(const QString& card1, const QString& card2, const QString& card3)
{
    // A second request is dropped without a report of its own.
    if (eraseCheckBusy)
        return;
    // Stays set until the call that eraseCheckWorker queues at its end; in between prepareCards
    // refuses to work.
    eraseCheckBusy = true;
    lastEraseCheck.reset();
    // A fresh state for each check, so an earlier cancel does not carry over. The worker shares
    // ownership, which keeps the state alive while it runs.
    eraseCheck = std::make_shared<CopyJobState>();
    // An empty folder keeps its place in the list, so card 3's folder is at index 2 even when card
    // 2 has none.
    dispatch([this, folders = QStringList{card1, card2, card3}, job = eraseCheck] { eraseCheckWorker(folders, job); });
}

void AppController::saveCameraSettings(const QString& jobPort, const QString& date, int recLedOn,
                                       double videoLoggingIntervalSeconds, double timelapseIntervalSeconds,
                                       double timelapseTimeoutMinutes, int e1FirmwareVersion)
{
    // Converted before the dispatch, so the worker receives a finished record of its own.
    const PMVXConfig cfg = cameraSettingsConfig(recLedOn, videoLoggingIntervalSeconds, timelapseIntervalSeconds,
                                                timelapseTimeoutMinutes, e1FirmwareVersion);
    dispatch([this, jobPort, date, cfg]() { saveCameraSettingsWorker(jobPort, date, cfg); });
}

void AppController::eraseMemory(const QString& newPort, bool force)
{
    port = newPort;
    dispatch([this, jobPort = newPort, force]() { eraseMemoryWorker(jobPort, force); });
}

void AppController::checkEraseMemory(const QString& newPort)
{
    port = newPort;
    dispatch([this, jobPort = newPort]() { checkEraseMemoryWorker(jobPort); });
}

// Off the main thread: a file on a slow card or share must not hold the window.
void AppController::openProfiles(const QStringList& paths)
{
    dispatch([this, paths]() {
        const ProfileList list = readProfiles(paths);
        // Emitted on the worker's thread; the window lives on the main thread, so Qt queues the
        // delivery.
        emit updateProfiles(profileEntries(list.periods), list.errors);
    });
}

void AppController::exitApp()
{
    try {
        // quit asks the event loop to end and returns; the loop stops once control is back in it.
        QCoreApplication::quit();
    } catch (const QException& e) {
        qInfo() << e.what();
    }
}

// The links' and the firmware tool's own lines tell steps of a running job.
void AppController::recvDataMessage(const QString& message)
{
    emit updateDataOutcome(outcomeName(Outcome::Running));
    // Value 1 on a scale from 0 to 2 puts the bar at its middle, as a line of text tells no share
    // done.
    emit updateDataProgress(0, 2, 1, message);
}

void AppController::recvSettingsMessage(const QString& message)
{
    emit updateCameraSettingsOutcome(outcomeName(Outcome::Running));
    emit updateCameraSettingsProgress(0, 2, 1, message);
}

void AppController::recvFirmwareMessage(const QString& message)
{
    emit updateFirmwareOutcome(outcomeName(Outcome::Running));
    emit updateFirmwareProgress(0, 2, 1, message);
}

// Call this once for a window: connect does not look for duplicates, so a second call would
// deliver the signals twice.
void AppController::init(QQuickWindow* window)
{
    appWindow = window;
    // The window's own signals are not members of QQuickWindow, so they can be named only as text.
    // A signature that does not match is reported at run time, not by the compiler, so change both
    // sides together.
    connect(appWindow, SIGNAL(copyFiles(QString, QString, QString, QString, QString, QString)), this,
            SLOT(copyFiles(QString, QString, QString, QString, QString, QString)));
    connect(appWindow, SIGNAL(eraseCards(QString, QString, QString, bool, bool)), this,
            SLOT(eraseCards(QString, QString, QString, bool, bool)));
    connect(appWindow, SIGNAL(copyData(QString, QString, QString)), this, SLOT(copyData(QString, QString, QString)));
    connect(appWindow, SIGNAL(readCameraSettings(QString)), this, SLOT(readCameraSettings(QString)));
    connect(appWindow, SIGNAL(saveCameraSettings(QString, QString, int, double, double, double, int)), this,
            SLOT(saveCameraSettings(QString, QString, int, double, double, double, int)));
    connect(appWindow, SIGNAL(resetCameraSettings(QString)), this, SLOT(resetCameraSettings(QString)));
    connect(appWindow, SIGNAL(eraseMemory(QString, bool)), this, SLOT(eraseMemory(QString, bool)));
    connect(appWindow, SIGNAL(checkEraseMemory(QString)), this, SLOT(checkEraseMemory(QString)));
    // Functions written in QML take their arguments as QVariant, hence the QVariant parameters of
    // the signals sent to the window.
    connect(this, SIGNAL(eraseMemoryChecked(QVariant, QVariant)), appWindow,
            SLOT(eraseMemoryChecked(QVariant, QVariant)));
    connect(appWindow, SIGNAL(exitApp()), this, SLOT(exitApp()));
    connect(appWindow, SIGNAL(matchSensorData(QString, QString, double, bool, QString, int)), this,
            SLOT(matchSensorData(QString, QString, double, bool, QString, int)));
    connect(appWindow, SIGNAL(suggestSensorMatch(QString, QString)), this, SLOT(suggestSensorMatch(QString, QString)));
    connect(appWindow, SIGNAL(stitchPhotos(QString)), this, SLOT(stitchPhotos(QString)));
    connect(appWindow, SIGNAL(stitchVideos(QString)), this, SLOT(stitchVideos(QString)));
    connect(appWindow, SIGNAL(cancelStitching()), this, SLOT(cancelStitching()));
    connect(appWindow, SIGNAL(cancelCopy()), this, SLOT(cancelCopy()));
    connect(this, SIGNAL(updateCardOutcome(QVariant, QVariant)), appWindow,
            SLOT(updateCardOutcome(QVariant, QVariant)));
    connect(this, SIGNAL(updateCardProgress(QVariant, QVariant, QVariant, QVariant, QVariant)), appWindow,
            SLOT(updateCardProgress(QVariant, QVariant, QVariant, QVariant, QVariant)));
    connect(this, SIGNAL(updateDataOutcome(QVariant)), appWindow, SLOT(updateDataOutcome(QVariant)));
    connect(this, SIGNAL(updateDataProgress(QVariant, QVariant, QVariant, QVariant)), appWindow,
            SLOT(updateDataProgress(QVariant, QVariant, QVariant, QVariant)));
    connect(this, SIGNAL(updateCameraSettingsOutcome(QVariant)), appWindow,
            SLOT(updateCameraSettingsOutcome(QVariant)));
    connect(this, SIGNAL(updateCameraSettingsProgress(QVariant, QVariant, QVariant, QVariant)), appWindow,
            SLOT(updateCameraSettingsProgress(QVariant, QVariant, QVariant, QVariant)));
    connect(this, SIGNAL(updateFirmwareOutcome(QVariant)), appWindow, SLOT(updateFirmwareOutcome(QVariant)));
    connect(this, SIGNAL(updateFirmwareProgress(QVariant, QVariant, QVariant, QVariant)), appWindow,
            SLOT(updateFirmwareProgress(QVariant, QVariant, QVariant, QVariant)));
    connect(this, SIGNAL(updateStitchOutcome(QVariant)), appWindow, SLOT(updateStitchOutcome(QVariant)));
    connect(this, SIGNAL(updateStitchProgress(QVariant, QVariant, QVariant, QVariant)), appWindow,
            SLOT(updateStitchProgress(QVariant, QVariant, QVariant, QVariant)));
    connect(this, SIGNAL(updateEraseCheckOutcome(QVariant, QVariant)), appWindow,
            SLOT(updateEraseCheckOutcome(QVariant, QVariant)));
    connect(this, SIGNAL(updateEraseCheckProgress(QVariant, QVariant, QVariant, QVariant, QVariant)), appWindow,
            SLOT(updateEraseCheckProgress(QVariant, QVariant, QVariant, QVariant, QVariant)));
    connect(this, SIGNAL(eraseCheckFinished(QVariant)), appWindow, SLOT(eraseCheckFinished(QVariant)));
    connect(
        this,
        SIGNAL(updateCameraSettings(QVariant, QVariant, QVariant, QVariant, QVariant, QVariant, QVariant, QVariant)),
        appWindow,
        SLOT(updateCameraSettings(QVariant, QVariant, QVariant, QVariant, QVariant, QVariant, QVariant, QVariant)));
    connect(this, SIGNAL(updateProfiles(QVariant, QVariant)), appWindow, SLOT(updateProfiles(QVariant, QVariant)));
    // The card lists follow the mounts; where they cannot be watched, "Refresh Cards" does it.
    if (!mountWatcher)
        mountWatcher = new MountWatcher(this);
    // The watcher's signal is passed on as this object's own, which the next connection forwards
    // to the window.
    connect(mountWatcher, &MountWatcher::mountsChanged, this, &AppController::mountsChanged);
    connect(this, SIGNAL(mountsChanged()), appWindow, SLOT(mountsChanged()));
    connect(this, SIGNAL(sensorMatchSuggested(QVariant)), appWindow, SLOT(showSensorMatchSuggestion(QVariant)));
    connect(this, SIGNAL(updateCopyProgress(QVariant)), appWindow, SLOT(updateCopyProgress(QVariant)));
}
