#include "appcontroller.h"

#include "downloadrecord.h"
#include "pmvxcomms.h"
#include "profilepicture.h"
#include "tasks.h"

#include <QMutexLocker>

// Each worker makes its link on its own thread; the link's status messages
// reach the window through the relay slot of the tab that started the job.

namespace {

using ProgressSignal = void (AppController::*)(QVariant, QVariant, QVariant, QVariant);
using OutcomeSignal = void (AppController::*)(QVariant);

// A task's reports: the outcome, then the report it belongs to.
ProgressCallback emitter(AppController* controller, OutcomeSignal outcomeSignal, ProgressSignal progressSignal)
{
    return
        [controller, outcomeSignal, progressSignal](int from, int to, int value, const QString& text, Outcome outcome) {
            emit(controller->*outcomeSignal)(outcomeName(outcome));
            emit(controller->*progressSignal)(from, to, value, text);
        };
}

ProgressCallback dataReports(AppController* controller)
{
    return emitter(controller, &AppController::updateDataOutcome, &AppController::updateDataProgress);
}

ProgressCallback settingsReports(AppController* controller)
{
    return emitter(controller, &AppController::updateCameraSettingsOutcome,
                   &AppController::updateCameraSettingsProgress);
}

// The record of a complete download, kept so that Erase Memory knows the datasets are safe.
QString recordDownload(const CompleteDownload& download)
{
    CompleteDownloadEntry entry;
    entry.controller = PMVXComms::controllerIdentity(download.port);
    entry.datasets = download.datasets;
    entry.folder = download.folder;
    entry.downloadedAt = QDateTime::currentDateTime();
    for (const CsvPeriodFile& file : download.files)
        entry.files.append({file.path, file.xxh64});
    if (!download.files.isEmpty()) {
        entry.firstNumber = download.files.first().firstNumber;
        entry.firstTime = download.files.first().firstTime;
        entry.lastNumber = download.files.last().lastNumber;
        entry.lastTime = download.files.last().lastTime;
    }
    DownloadRecord record;
    if (!record.open() || !record.add(entry))
        return record.errorText();
    return QString();
}

// What the record of downloads says of the datasets the controller on port holds.
EraseSafetyCheck eraseSafety(const QString& port)
{
    return [port](qint64 count) {
        DownloadRecord record;
        if (!record.open())
            return EraseSafety{false, record.errorText()};
        const EraseMemoryCheck check = record.checkErase(PMVXComms::controllerIdentity(port), count);
        return EraseSafety{check.safe, check.text};
    };
}

} // namespace

QString AppController::answeringPort() const
{
    QMutexLocker lock(&answeringPortMutex);
    return answeringPortName;
}

// Only a port where a controller answered is switched off at exit: an unrelated device that
// was merely selected (a printer's or a board's adapter) is never sent the off sentences.
void AppController::noteAnsweringPort(const PMVXComms& link, const QString& jobPort)
{
    if (!link.controllerAnswered)
        return;
    QMutexLocker lock(&answeringPortMutex);
    answeringPortName = jobPort;
}

void AppController::forgetAnsweringPort(const QString& jobPort)
{
    QMutexLocker lock(&answeringPortMutex);
    if (answeringPortName == jobPort)
        answeringPortName.clear();
}

QVariantList AppController::getDevices()
{
    return PMVXComms::getDevices();
}

void AppController::copyDataWorker(QString& jobPort, const QString& targetDir, const QString& projectName)
{
    PMVXComms link;
    link.setStopFlag(&controllerJobsStopped);
    connect(&link, &PMVXComms::newMessage, this, &AppController::recvDataMessage);
    const ProgressCallback relay = dataReports(this);
    QString last; // the job's last report and its outcome, for the notification
    Outcome lastOutcome = Outcome::Running;
    const ProgressCallback progress = [&](int from, int to, int value, const QString& text, Outcome outcome) {
        last = text;
        lastOutcome = outcome;
        relay(from, to, value, text, outcome);
    };
    // Each file's profile as a picture beside it, and in the window's profile view.
    const CsvFilesCallback pictures = [this, &progress](const QStringList& paths) {
        const ProfilePictures written = writeProfilePictures(paths);
        for (const QString& error : written.list.errors)
            progress(0, 2, 1, QStringLiteral("Error: %1").arg(error), Outcome::Failed);
        emit updateProfiles(profileEntries(written.list.periods), written.list.errors);
    };
    downloadDataTask(link, jobPort, targetDir, projectName, progress, pictures, recordDownload);
    noteAnsweringPort(link, jobPort);
    const QString summary = lastOutcome == Outcome::Done || lastOutcome == Outcome::Warned
                                ? QStringLiteral("Download finished.")
                                : QStringLiteral("Download failed.");
    QMetaObject::invokeMethod(
        this, [this, summary, last] { notifyIfInactive(summary, last); }, Qt::QueuedConnection);
}

void AppController::readSettingsWorker(const QString& jobPort)
{
    PMVXComms link;
    link.setStopFlag(&controllerJobsStopped);
    connect(&link, &PMVXComms::newMessage, this, &AppController::recvSettingsMessage);
    readSettingsTask(link, jobPort, settingsReports(this), [this](const CameraSettings& s) {
        emit updateCameraSettings(s.firmware, s.battery, s.date, s.recLedOn, s.videoLoggingInterval,
                                  s.timelapseInterval, s.timelapseTimeout, s.e1FirmwareVersion);
    });
    noteAnsweringPort(link, jobPort);
}

void AppController::resetCameraSettingsWorker(const QString& jobPort)
{
    PMVXComms link;
    link.setStopFlag(&controllerJobsStopped);
    connect(&link, &PMVXComms::newMessage, this, &AppController::recvSettingsMessage);
    resetSettingsTask(link, jobPort, settingsReports(this));
    noteAnsweringPort(link, jobPort);
}

void AppController::eraseMemoryWorker(const QString& jobPort, bool force)
{
    PMVXComms link;
    link.setStopFlag(&controllerJobsStopped);
    connect(&link, &PMVXComms::newMessage, this, &AppController::recvDataMessage);
    eraseMemoryTask(link, jobPort, dataReports(this), eraseSafety(jobPort), force);
    noteAnsweringPort(link, jobPort);
}

void AppController::checkEraseMemoryWorker(const QString& jobPort)
{
    PMVXComms link;
    link.setStopFlag(&controllerJobsStopped);
    const EraseSafety safety = eraseSafetyTask(link, jobPort, eraseSafety(jobPort));
    noteAnsweringPort(link, jobPort);
    emit eraseMemoryChecked(safety.safe, safety.text);
}

void AppController::saveCameraSettingsWorker(const QString& jobPort, const QString& date, const PMVXConfig& cfg)
{
    PMVXComms link;
    link.setStopFlag(&controllerJobsStopped);
    connect(&link, &PMVXComms::newMessage, this, &AppController::recvSettingsMessage);
    saveSettingsTask(link, jobPort, date, cfg, settingsReports(this));
    noteAnsweringPort(link, jobPort);
}

void AppController::turnOffWorker(const QString& jobPort)
{
    PMVXComms link;
    link.setStopFlag(&controllerJobsStopped);
    connect(&link, &PMVXComms::newMessage, this, &AppController::recvDataMessage);
    // Once the off command was tried the shutdown must not try again, whatever its result.
    if (turnOffTask(link, jobPort, dataReports(this))) {
        port.clear();
        forgetAnsweringPort(jobPort);
    }
}
