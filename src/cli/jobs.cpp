/*
 * Runs copy, download, erase, stitch, settings and check jobs for the command line, blocking the
 * caller until a job ends and turning its reports into output and an exit status. A job first gets
 * its rows and connections and is then started; while a local event loop waits for its end,
 * reports pass through track(), which updates the row and hands them to the Output. The status
 * comes from the rows, or for verify() and eraseCards() from the result of the work. Rows, output
 * and controller are shared, so one job must end before the next begins. requestStop() can come in
 * while a loop runs, and the stop it records lowers the status.
 */
#include "jobs.h"

#include "appcontroller.h"
#include "copyfilesjob.h"
#include "manifestcheck.h"
#include "output.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QEventLoop>
#include <QJsonObject>
#include <QThread>

// The Output is held by reference and must outlive the runner. The controller belongs to the
// runner and serves all its calls, which is why each job takes its connections down again.
JobRunner::JobRunner(Output& output, QObject* parent)
    : QObject(parent), output(output), controller(std::make_unique<AppController>())
{
    // Read once here, so the application's version has to be set before a runner is created.
    controller->version = QCoreApplication::applicationVersion();
}

// Defined here and not in the header, where AppController is only declared: the unique_ptr needs
// the full type to delete it.
JobRunner::~JobRunner() = default;

// Only asks for the stop and returns; the call that is waiting in its event loop still returns by
// itself once its job has ended. Every kind of job is told, whichever is running, so the caller
// need not know which one it is. No method here clears the two flags again.
void JobRunner::requestStop()
{
    stopped = true;
    // A flag apart from stopped, and atomic, because the check of verify() polls it from its own
    // thread while stopped is read on this object's thread.
    checkStopped = true;
    controller->stopControllerJobs();
    // Set only while copy() waits in its loop, so outside a copy there is nothing to cancel.
    if (copyJob)
        copyJob->cancel();
    controller->cancelStitching();
    controller->cancelEraseCheck();
}

// The jobs run on the global pool, as for the window; their reports arrive here queued, and the
// controller's word that none runs any more comes after the last of them.
void JobRunner::waitForJobs()
{
    QEventLoop loop;
    bool idle = false;
    // The callback may run before whenIdle returns. A quit() sent to a loop not yet running has no
    // effect, and exec() would then wait for good; the idle flag catches that case. Both locals
    // are captured by reference, so this method must not return before the callback has run.
    controller->whenIdle([&] {
        idle = true;
        loop.quit();
    });
    if (!idle)
        loop.exec();
    output.endJob();
}

bool JobRunner::jobRunning() const
{
    // The check thread and the copy job are started here without the controller, so its count does
    // not include them.
    return checking || copyJob || controller->runningJobs() > 0;
}

// Two kinds of state are kept per row: failed stays set once a report falls short, while the last
// fields are overwritten by each report. A card that loses one file and then ends well thus has a
// good lastOutcome but still counts as failed.
void JobRunner::track(int row, int from, int to, int value, const QString& text, Outcome outcome)
{
    // Callers pass the result of indexOf, which is -1 for a card that is not part of this job;
    // such a report is dropped.
    if (row < 0 || row >= rows.size())
        return;
    Row& r = rows[row];
    r.reported = true;
    r.failed = r.failed || isShortfall(outcome);
    r.lastTo = to;
    r.lastText = text;
    r.lastOutcome = outcome;
    // Lines would repeat a check's bar many times a second: there only its end is told.
    if (linesAtEndOnly && output.mode() == OutputMode::Lines && value < to && !r.failed)
        return;
    output.progress(row, from, to, value, text, outcome);
}

QList<QMetaObject::Connection> JobRunner::relayCardReports(const QList<int>& cards)
{
    return relayCardReports(cards, &AppController::updateCardOutcome, &AppController::updateCardProgress);
}

QList<QMetaObject::Connection> JobRunner::relayCardReports(const QList<int>& cards, CardOutcomeSignal outcomes,
                                                           CardProgressSignal reports)
{
    // An outcome and its report are two signals: the first handler parks the outcome in the row's
    // next, the second reads it, so the outcome has to arrive first. The card list is captured by
    // value because the handlers run after this call has returned. The caller must disconnect
    // both, or a later job's reports would still be mapped with this list.
    return {connect(controller.get(), outcomes, this,
                    [this, cards](const QVariant& card, const QVariant& outcome) {
                        const int row = int(cards.indexOf(card.toInt()));
                        if (row >= 0 && row < rows.size())
                            rows[row].next = outcomeFromName(outcome.toString());
                    }),
            connect(controller.get(), reports, this,
                    [this, cards](const QVariant& card, const QVariant& from, const QVariant& to, const QVariant& value,
                                  const QVariant& text) {
                        const int row = int(cards.indexOf(card.toInt()));
                        if (row >= 0 && row < rows.size())
                            track(row, from.toInt(), to.toInt(), value.toInt(), text.toString(), rows[row].next);
                    })};
}

void JobRunner::startCardRows(const QString& job, const QList<int>& cards)
{
    QStringList labels;
    for (const int card : cards)
        labels << QStringLiteral("Card %1").arg(card);
    // A row's index is the card's position in the list, not its number: for cards 1 and 3, card 3
    // is row 1. Labels, rows and the numbers given to the output must keep that same order.
    rows = QVector<Row>(cards.size());
    output.startJob(job, labels, cards.toVector());
}

int JobRunner::copy(const QMap<int, QString>& cards, const QString& targetDir, const QString& backupDir,
                    const QString& templatePath, const QString& projectName, bool copyAgain)
{
    const QList<int> numbers = cards.keys();
    startCardRows(QStringLiteral("copy"), numbers);
    // The window's copy job itself, without AppController: its reports arrive here queued, its end after them.
    const auto job = std::make_shared<CopyFilesJob>(CopyFilesJob::Inputs{
        cards, targetDir, templatePath, projectName, QCoreApplication::applicationVersion(), copyAgain, backupDir});
    connect(job.get(), &CopyFilesJob::cardReport, this,
            [this, numbers](int card, int from, int to, int value, const QString& text, Outcome outcome) {
                track(int(numbers.indexOf(card)), from, to, value, text, outcome);
            });
    // JSON readers get every file's result; lines and rows show the reports, thinned.
    if (output.mode() == OutputMode::Json)
        connect(job.get(), &CopyFilesJob::fileResult, this,
                [this](int card, const QString& path, Outcome outcome, const QString& xxh64) {
                    QJsonObject file{{QStringLiteral("type"), QStringLiteral("file")},
                                     {QStringLiteral("job"), QStringLiteral("copy")},
                                     {QStringLiteral("card"), card},
                                     {QStringLiteral("path"), path},
                                     {QStringLiteral("outcome"), outcomeName(outcome)}};
                    if (!xxh64.isEmpty())
                        file.insert(QStringLiteral("xxh64"), xxh64);
                    output.record(file, path);
                });
    // The loop's quit is connected and copyJob set before start(), so neither the end of a quick
    // job nor a stop request is missed.
    QEventLoop loop;
    connect(job.get(), &CopyFilesJob::finished, &loop, &QEventLoop::quit);
    copyJob = job;
    job->start();
    loop.exec();
    copyJob.reset();
    output.endJob();

    // A card ends with its summary, or refused before anything was written; any report of something not done (a
    // file, the record, the manifest, a cancel) makes the status 1.
    int status = ExitDone;
    // One card that was refused or never reported decides the whole status, even if other cards
    // were copied or a stop was asked for. Otherwise one shortfall is enough: with card 1 complete
    // and card 2 missing a file, the result is ExitNotDone.
    for (const Row& row : qAsConst(rows)) {
        if (!row.reported || row.lastOutcome == Outcome::Refused)
            return ExitNotStarted;
        if (row.failed || row.lastOutcome == Outcome::Running)
            status = ExitNotDone;
    }
    return stopped ? ExitNotDone : status;
}

// A job that could not start (a port that does not open, a refused input) ends Refused; one that ended without its
// last report, or with anything not done on the way, is not done.
int JobRunner::controllerStatus() const
{
    // value(0) yields a default Row if there is none, which counts as never reported and so as not
    // started.
    const Row& row = rows.value(0);
    if (!row.reported || row.lastOutcome == Outcome::Refused)
        return ExitNotStarted;
    if (row.failed || row.lastOutcome == Outcome::Running || stopped)
        return ExitNotDone;
    return ExitDone;
}

// The frame for jobs that report on a single row. The start function is called within this method,
// so callers may capture their arguments by reference.
int JobRunner::controllerJob(const QString& job, const std::function<void()>& start)
{
    rows = QVector<Row>(1);
    output.startJob(job, {job});
    const auto outcome = [this](const QVariant& name) { rows[0].next = outcomeFromName(name.toString()); };
    const auto relay = [this](const QVariant& from, const QVariant& to, const QVariant& value, const QVariant& text) {
        track(0, from.toInt(), to.toInt(), value.toInt(), text.toString(), rows[0].next);
    };
    // The data jobs, the settings jobs and the firmware tool each report through signals of their own.
    const QList<QMetaObject::Connection> connections{
        connect(controller.get(), &AppController::updateDataOutcome, this, outcome),
        connect(controller.get(), &AppController::updateDataProgress, this, relay),
        connect(controller.get(), &AppController::updateCameraSettingsOutcome, this, outcome),
        connect(controller.get(), &AppController::updateCameraSettingsProgress, this, relay),
        connect(controller.get(), &AppController::updateFirmwareOutcome, this, outcome),
        connect(controller.get(), &AppController::updateFirmwareProgress, this, relay)};
    start();
    waitForJobs();
    // settings() comes through here twice in a row; connections left over from the first job would
    // track each report of the second one twice.
    for (const QMetaObject::Connection& connection : connections)
        disconnect(connection);
    return controllerStatus();
}

int JobRunner::download(const QString& port, const QString& targetDir, const QString& projectName)
{
    return controllerJob(QStringLiteral("download"), [&] { controller->copyData(port, targetDir, projectName); });
}

int JobRunner::eraseMemory(const QString& port, bool force)
{
    return controllerJob(QStringLiteral("erase-memory"), [&] { controller->eraseMemory(port, force); });
}

// Reported like a controller job: a refused folder in a range of 1, the match itself in a larger one.
int JobRunner::matchSensors(const QString& takesDir, const QString& csvDir, double tolerance, bool force,
                            const QString& offset, int maxOffset)
{
    return controllerJob(QStringLiteral("match-sensors"),
                         [&] { controller->matchSensorData(takesDir, csvDir, tolerance, force, offset, maxOffset); });
}

// Each stitch job is a row that ends in a range of 1; it fails on an error report (a take that could not be
// stitched) and does not start without Hugin's tools.
int JobRunner::stitch(const QString& targetDir, bool photos, bool videos)
{
    QStringList labels;
    if (photos)
        labels << QStringLiteral("photos");
    if (videos)
        labels << QStringLiteral("videos");
    rows = QVector<Row>(labels.size());
    output.startJob(QStringLiteral("stitch"), labels);
    int row = 0;
    Outcome next = Outcome::Running;
    // These handlers hold references to the locals row and next, so both are disconnected before
    // the method returns.
    const QMetaObject::Connection outcomes =
        connect(controller.get(), &AppController::updateStitchOutcome, this,
                [&next](const QVariant& outcome) { next = outcomeFromName(outcome.toString()); });
    const QMetaObject::Connection connection = connect(
        controller.get(), &AppController::updateStitchProgress, this,
        [this, &row, &next](const QVariant& from, const QVariant& to, const QVariant& value, const QVariant& text) {
            track(row, from.toInt(), to.toInt(), value.toInt(), text.toString(), next);
        });
    int status = ExitDone;
    // The loop counter is the variable the report handler captured, so reports land on the job now
    // running. It may move on only after waitForJobs(), when the last report of that job is in. A
    // stop during the photos keeps the videos from starting.
    for (row = 0; row < labels.size() && !stopped; ++row) {
        if (labels.at(row) == QLatin1String("photos"))
            controller->stitchPhotos(targetDir);
        else
            controller->stitchVideos(targetDir);
        waitForJobs();
        const Row& r = rows.at(row);
        // The larger exit status wins: photos with a failed take (1) and refused videos (3) give
        // 3. This relies on the numeric order of ExitStatus.
        if (!r.reported || r.lastOutcome == Outcome::Refused)
            status = std::max<int>(status, ExitNotStarted);
        else if (r.failed)
            status = std::max<int>(status, ExitNotDone);
    }
    disconnect(connection);
    disconnect(outcomes);
    return stopped ? ExitNotDone : status;
}

int JobRunner::reset(const QString& port)
{
    return controllerJob(QStringLiteral("reset"), [&] { controller->resetCameraSettings(port); });
}

// The firmware tool's lines come in a range of 2, its end too; the tool refuses a device or file it cannot open.
int JobRunner::firmware(const QString& port, const QString& filePath)
{
    return controllerJob(QStringLiteral("firmware"), [&] { controller->updateFirmware(port, filePath); });
}

// Nothing of the window's runs this check yet: the offload code runs on a thread here, its reports
// queued to this one as a job's are.
int JobRunner::verify(const QString& targetDir)
{
    rows = QVector<Row>(1);
    output.startJob(QStringLiteral("verify"), {QStringLiteral("verify")});
    ManifestCheckHooks hooks;
    hooks.progress = [this](int from, int to, int value, const QString& text, Outcome outcome) {
        // Called on the check's thread, whereas rows and output belong to this one. The lambda
        // copies its values, text included, since it runs after the hook has returned.
        QMetaObject::invokeMethod(
            this, [=] { track(0, from, to, value, text, outcome); }, Qt::QueuedConnection);
    };
    hooks.stopRequested = [this] { return checkStopped.load(); };
    ManifestCheckResult result;
    QEventLoop loop;
    const std::unique_ptr<QThread> thread(QThread::create([&] { result = checkManifests(targetDir, hooks); }));
    // Queued like the reports, so the quit lines up behind those already posted and the loop
    // handles them first.
    connect(thread.get(), &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    checking = true;
    thread->start();
    loop.exec();
    // The thread writes result and uses hooks by reference; once wait() returns, result can be
    // read and the locals may go.
    thread->wait();
    checking = false;
    output.endJob();
    if (!result.started)
        return ExitNotStarted;
    return result.allEqual() && !stopped ? ExitDone : ExitNotDone;
}

// Works in two passes: the check removes cards from toPrepare, then whatever is left is prepared.
// With card 1 verified, card 2 not, and erase without force, only card 1 goes on, and the status
// stays 1 even when its preparation succeeds.
int JobRunner::eraseCards(const QMap<int, QString>& cards, bool prepareOnly, bool erase, bool force)
{
    const QList<int> numbers = cards.keys();
    QMap<int, QString> toPrepare = cards;
    int status = ExitDone;
    if (!prepareOnly) {
        startCardRows(QStringLiteral("erase-check"), numbers);
        QVariantMap check;
        const QList<QMetaObject::Connection> reports = relayCardReports(
            numbers, &AppController::updateEraseCheckOutcome, &AppController::updateEraseCheckProgress);
        const QMetaObject::Connection finished = connect(controller.get(), &AppController::eraseCheckFinished, this,
                                                         [&check](const QVariant& result) { check = result.toMap(); });
        linesAtEndOnly = true;
        // A card that was not given is passed as an empty string.
        controller->checkCardCopies(cards.value(1), cards.value(2), cards.value(3));
        waitForJobs();
        linesAtEndOnly = false;
        for (const QMetaObject::Connection& connection : reports)
            disconnect(connection);
        disconnect(finished);

        const QString ledgerError = check.value(QStringLiteral("ledgerError")).toString();
        if (!ledgerError.isEmpty())
            output.error(QStringLiteral("Error: The record of earlier copies could not be read: %1").arg(ledgerError));
        for (const QVariant& entry : check.value(QStringLiteral("cards")).toList()) {
            QVariantMap card = entry.toMap();
            const int number = card.value(QStringLiteral("card")).toInt();
            if (!cards.contains(number))
                continue;
            const QStringList lines = card.value(QStringLiteral("lines")).toStringList();
            card.insert(QStringLiteral("type"), QStringLiteral("check"));
            output.record(QJsonObject::fromVariantMap(card), lines.join(QLatin1Char('\n')));
            // Force counts only together with erase: in a run that merely checks, an unverified
            // card still makes the status 1.
            if (card.value(QStringLiteral("verified")).toBool() || (erase && force))
                continue;
            toPrepare.remove(number);
            status = ExitNotDone;
            if (erase)
                output.error(QStringLiteral("Card %1: not erased: it holds files without a verified copy (--force "
                                            "erases it all the same).")
                                 .arg(number));
        }
        // Tested after the entries are printed, so their findings are shown, but before anything
        // is erased. An empty map means that no result came from the check, which must not pass
        // for a good one.
        if (stopped || check.isEmpty() || check.value(QStringLiteral("cancelled")).toBool())
            return ExitNotDone;
        if (!erase) {
            output.note(QStringLiteral("Nothing erased: add --yes to erase the cards."));
            return status;
        }
    }
    if (toPrepare.isEmpty())
        return status;
    const QList<int> prepared = toPrepare.keys();
    startCardRows(QStringLiteral("erase-cards"), prepared);
    const QList<QMetaObject::Connection> connections = relayCardReports(prepared);
    // The result is the call's return value, so there is no waitForJobs() here and the job's rows
    // are ended by hand. A successful run keeps the status of the check, which may already be
    // ExitNotDone.
    const bool done = controller->prepareCards(toPrepare, !prepareOnly, true);
    for (const QMetaObject::Connection& connection : connections)
        disconnect(connection);
    output.endJob();
    return done ? status : ExitNotDone;
}

namespace {

QJsonObject settingsObject(const CameraSettings& s)
{
    return {{QStringLiteral("type"), QStringLiteral("settings")},
            {QStringLiteral("firmware"), s.firmware},
            {QStringLiteral("battery"), s.battery},
            {QStringLiteral("clock"), s.date},
            {QStringLiteral("led"), s.recLedOn},
            {QStringLiteral("videoInterval"), s.videoLoggingInterval},
            {QStringLiteral("photoInterval"), s.timelapseInterval},
            {QStringLiteral("photoTimeout"), s.timelapseTimeout},
            {QStringLiteral("e1Firmware"), s.e1FirmwareVersion}};
}

// The Settings tab's fields, one per line.
QString settingsText(const CameraSettings& s)
{
    // Each single arg() fills the lowest marker left, so the calls must follow the order of %4 to
    // %8.
    return QStringLiteral("Firmware: %1\nBattery: %2\nDate/Time: %3\nRecord LED: %4\nVideo interval: %5 s\n"
                          "Photo interval: %6 s\nPhoto timeout: %7 min\nE1 Firmware: %8")
        .arg(s.firmware, s.battery, s.date)
        .arg(s.recLedOn)
        .arg(s.videoLoggingInterval)
        .arg(s.timelapseInterval)
        .arg(s.timelapseTimeout)
        .arg(s.e1FirmwareVersion);
}

} // namespace

int JobRunner::settings(const QString& port, const SettingsChanges& changes)
{
    // Cleared so that values from an earlier call cannot pass for this read.
    haveSettings = false;
    const QMetaObject::Connection read = connect(
        controller.get(), &AppController::updateCameraSettings, this,
        [this](const QVariant& firmware, const QVariant& battery, const QVariant& date, const QVariant& recLedOn,
               const QVariant& videoLoggingInterval, const QVariant& timelapseInterval,
               const QVariant& timelapseTimeout, const QVariant& e1FirmwareVersion) {
            lastSettings.firmware = firmware.toString();
            lastSettings.battery = battery.toString();
            lastSettings.date = date.toString();
            lastSettings.recLedOn = recLedOn.toInt();
            lastSettings.videoLoggingInterval = videoLoggingInterval.toDouble();
            lastSettings.timelapseInterval = timelapseInterval.toInt();
            lastSettings.timelapseTimeout = timelapseTimeout.toInt();
            lastSettings.e1FirmwareVersion = e1FirmwareVersion.toInt();
            haveSettings = true;
        });
    int status = controllerJob(QStringLiteral("settings"), [&] { controller->readCameraSettings(port); });
    disconnect(read);
    // A read that ended well but delivered no values leaves nothing to print or to fill the save
    // with, so it counts as not done.
    if (status == ExitDone && !haveSettings)
        status = ExitNotDone;
    if (status != ExitDone)
        return status;
    if (!changes.any()) {
        output.record(settingsObject(lastSettings), settingsText(lastSettings));
        return ExitDone;
    }
    if (stopped)
        return ExitNotDone;

    // As the window saves its form: every field, the ones not given as they were read.
    const CameraSettings& s = lastSettings;
    // The has flags decide, not the values, because zero can be a real choice: hasLed with led 0
    // sends 0, while without hasLed the value read goes back. The E1 firmware version has no
    // change field and is returned as read.
    const QString clock = changes.hasClock ? changes.clock : s.date;
    const int led = changes.hasLed ? changes.led : s.recLedOn;
    const double video = changes.hasVideoInterval ? changes.videoInterval : s.videoLoggingInterval;
    const double photo = changes.hasPhotoInterval ? changes.photoInterval : double(s.timelapseInterval);
    const double timeout = changes.hasPhotoTimeout ? changes.photoTimeout : double(s.timelapseTimeout);
    // A second job with fresh rows, so the status returned is that of the save alone.
    return controllerJob(QStringLiteral("settings"), [&] {
        controller->saveCameraSettings(port, clock, led, video, photo, timeout, s.e1FirmwareVersion);
    });
}
