/*
 * Drives the data, settings and sensor match jobs with no controller or window: each test sets
 * conditions through setters, then plays the controller by sending reports by hand. A job gives
 * its reason for not being ready as text, and an empty reason means it can start. Once started it
 * stays busy until a report ends it, and that report's outcome decides what follows, such as the
 * download signal or the read after a reset. The match job has no reports of its own: it runs on
 * the data job's bar and ends with it.
 */
#include "controllerjobs.h"

#include <QSignalSpy>
#include <QTest>

namespace {
// These texts are compared whole with what the jobs return, so a change of wording in a job must
// be made here too. They are shared by the three rule tables, which keeps the jobs' answers alike.
const QString wait = QStringLiteral("Wait until the running job has finished.");
const QString connectFirst = QStringLiteral("Connect first.");
const QString destinationFirst = QStringLiteral("Choose a destination folder first.");
const QString downloadFirst = QStringLiteral("Download the controller's data first.");

// A report whose outcome the controller sent just before it, as it does.
void report(WindowJob& job, int to, int value, const QString& text, const QString& outcome)
{
    // The order counts: the outcome is used up by the next report, so setting it afterwards would
    // leave this report without one and give it to the following report. The range starts at 0
    // here, so a value equal to the upper end is a full bar.
    job.setNextOutcome(outcome);
    job.setReport(0, to, value, text);
}
} // namespace

// Qt Test calls a slot named with _data first to fill a table, then runs the slot of the same name
// once for each row. The jobs are local to the test functions, so no state passes from one row to
// the next.
class ControllerJobsTest : public QObject {
    Q_OBJECT
private slots:
    void dataRules_data();
    void dataRules();
    void settingsRules_data();
    void settingsRules();
    void matchRules_data();
    void matchRules();
    void reportOutcome_data();
    void reportOutcome();
    void downloadEnd_data();
    void downloadEnd();
    void suggestion();
    void destinationClearsResult();
    void resetReadsBack_data();
    void resetReadsBack();
    void matchEndsWithDataReport();
    void eraseMemoryCheck_data();
    void eraseMemoryCheck();
    void profilesKept();
};

// The rows fix the order of the checks: a running job first, then the port, then the folder.
// Several things are wrong at once in some rows to show which reason wins. An empty reason column
// means the button is ready.
void ControllerJobsTest::dataRules_data()
{
    QTest::addColumn<bool>("port");
    QTest::addColumn<QString>("destination");
    QTest::addColumn<bool>("busy");
    QTest::addColumn<bool>("waiting");
    QTest::addColumn<QString>("copyReason");
    QTest::addColumn<QString>("eraseReason");
    QTest::newRow("ready") << true << "/data" << false << false << ""
                           << "";
    // With a port but no folder, copying is refused with the folder's reason while erasing stays
    // ready, because erasing writes no files.
    QTest::newRow("no folder: erasing needs none") << true << "" << false << false << destinationFirst << "";
    QTest::newRow("no port") << false << "/data" << false << false << connectFirst << connectFirst;
    QTest::newRow("no port, no folder: the port first")
        << false << "" << false << false << connectFirst << connectFirst;
    QTest::newRow("own job runs") << true << "/data" << true << false << wait << wait;
    QTest::newRow("settings job runs") << true << "/data" << false << true << wait << wait;
    // Port and folder are both missing here, yet both buttons answer with the wait text, so the
    // user is not sent to fix a port while another job runs.
    QTest::newRow("waiting before the missing port") << false << "" << false << true << wait << wait;
}

// The reasons are compared before the start, because a start makes the job busy and would turn an
// empty reason into the wait text.
void ControllerJobsTest::dataRules()
{
    QFETCH(bool, port);
    QFETCH(QString, destination);
    QFETCH(bool, busy);
    QFETCH(bool, waiting);
    QFETCH(QString, copyReason);
    QFETCH(QString, eraseReason);
    DataJob job;
    job.setPortChosen(port);
    job.setDestination(destination);
    // Busy stands for the job's own run, waiting for a run of another job. Both give the same
    // reason, but only the first shows in busy().
    job.setBusy(busy);
    job.setWaiting(waiting);
    QCOMPARE(job.reason(), copyReason);
    QCOMPARE(job.ready(), copyReason.isEmpty());
    QCOMPARE(job.eraseReason(), eraseReason);
    QCOMPARE(job.eraseReady(), eraseReason.isEmpty());
    // A button that is not ready starts nothing.
    QCOMPARE(job.startDownload(), copyReason.isEmpty());
    // In the row "ready" the start succeeds and turns busy from false to true. In "settings job
    // runs" it is refused and busy stays false. In "own job runs" it is refused too, and busy
    // stays true from the setter.
    QCOMPARE(job.busy(), busy || copyReason.isEmpty());
}

// Saving and the firmware need settings read from the port that is chosen now, while connecting
// needs just a port. The four reason columns show where the buttons differ in the same state.
void ControllerJobsTest::settingsRules_data()
{
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("readPort");
    QTest::addColumn<QString>("dateProblem");
    QTest::addColumn<bool>("busy");
    QTest::addColumn<bool>("waiting");
    QTest::addColumn<QString>("connectReason");
    QTest::addColumn<QString>("saveReason");
    QTest::addColumn<QString>("firmwareReason");
    QTest::addColumn<QString>("connectButtonReason"); // in Connect's words
    const QString date = QStringLiteral("Not a date.");
    const QString correctDate = QStringLiteral("Correct the date first.");
    const QString noController = QStringLiteral("No controller found: plug it in, then press Refresh Devices.");
    QTest::newRow("read from this port") << "rig0"
                                         << "rig0"
                                         << "" << false << false << ""
                                         << ""
                                         << ""
                                         << "";
    QTest::newRow("not read yet") << "rig0"
                                  << ""
                                  << "" << false << false << "" << connectFirst << connectFirst << "";
    // Settings were read, but from rig0 while rig1 is chosen. They count as not read, otherwise
    // one controller's values could be saved to another.
    QTest::newRow("read from another port") << "rig1"
                                            << "rig0"
                                            << "" << false << false << "" << connectFirst << connectFirst << "";
    // The bad date stops saving alone: the firmware button does not use the date and stays ready.
    // The expected text is the job's own sentence, not the problem text that was passed in.
    QTest::newRow("bad date") << "rig0"
                              << "rig0" << date << false << false << "" << correctDate << ""
                              << "";
    // The general reason is "Connect first.", which would be no help on the Connect button itself,
    // so that button has its own text telling the user to plug the controller in.
    QTest::newRow("no port") << ""
                             << ""
                             << "" << false << false << connectFirst << connectFirst << connectFirst << noController;
    QTest::newRow("own job runs") << "rig0"
                                  << "rig0"
                                  << "" << true << false << wait << wait << wait << wait;
    // The date is bad here as well, but the running job is told first, also for saving.
    QTest::newRow("data job runs") << "rig0"
                                   << "rig0" << date << false << true << wait << wait << wait << wait;
}

// Checks each button's reason together with its ready flag, so the text and the enabled state
// cannot drift apart.
void ControllerJobsTest::settingsRules()
{
    QFETCH(QString, port);
    QFETCH(QString, readPort);
    QFETCH(QString, dateProblem);
    QFETCH(bool, busy);
    QFETCH(bool, waiting);
    QFETCH(QString, connectReason);
    QFETCH(QString, saveReason);
    QFETCH(QString, firmwareReason);
    QFETCH(QString, connectButtonReason);
    SettingsJob job;
    job.setPort(port);
    job.setReadPort(readPort);
    job.setDateProblem(dateProblem);
    job.setBusy(busy);
    job.setWaiting(waiting);
    QCOMPARE(job.reason(), connectReason);
    QCOMPARE(job.ready(), connectReason.isEmpty());
    // Reset needs no settings read first.
    QCOMPARE(job.resetReason(), connectReason);
    // Here the rules part: with a bad date the save reason is filled while the connect and reset
    // reasons above are empty, so a user can still reset or read again.
    QCOMPARE(job.saveReason(), saveReason);
    QCOMPARE(job.saveReady(), saveReason.isEmpty());
    QCOMPARE(job.firmwareReason(), firmwareReason);
    QCOMPARE(job.firmwareReady(), firmwareReason.isEmpty());
    QCOMPARE(job.connectReason(), connectButtonReason);
    // The tabs say how to make the controller answer whenever Connect cannot run, a job's own run included.
    QCOMPARE(job.connectHint(),
             connectReason.isEmpty()
                 ? QString()
                 : QStringLiteral("Please connect the camera with a Micro-USB cable and tap the record button twice."));
}

// The rows fix the order of the checks: a running job, then the two folders, then whether there is
// data to match, then the clock offset. Data can come from a complete download in this run or from
// CSV files already in the folder.
void ControllerJobsTest::matchRules_data()
{
    QTest::addColumn<QString>("dataFolder");
    QTest::addColumn<QString>("takesFolder");
    QTest::addColumn<QString>("downloadInto"); // a complete download in this run into that folder ("" none)
    QTest::addColumn<bool>("holdsCsv");
    QTest::addColumn<QString>("offsetProblem");
    QTest::addColumn<bool>("dataBusy");
    QTest::addColumn<bool>("waiting");
    QTest::addColumn<QString>("reason");
    const QString offset = QStringLiteral("Correct the camera clock offset first.");
    QTest::newRow("downloaded here") << "/data"
                                     << "/takes"
                                     << "/data" << false << "" << false << false << "";
    // No download took place in this run; the CSV flag alone is enough.
    QTest::newRow("CSV files of an earlier run") << "/data"
                                                 << "/takes"
                                                 << "" << true << "" << false << false << "";
    QTest::newRow("nothing downloaded") << "/data"
                                        << "/takes"
                                        << "" << false << "" << false << false << downloadFirst;
    // A complete download counts just for the folder it went into. This one went to /old, so /data
    // still has nothing to match.
    QTest::newRow("downloaded elsewhere") << "/data"
                                          << "/takes"
                                          << "/old" << false << "" << false << false << downloadFirst;
    QTest::newRow("no data folder") << ""
                                    << "/takes"
                                    << "" << true << "" << false << false << destinationFirst;
    // The data is there, but the takes folder is missing; it gets the same reason as a missing
    // data folder.
    QTest::newRow("no takes folder") << "/data"
                                     << ""
                                     << "/data" << false << "" << false << false << destinationFirst;
    QTest::newRow("bad offset") << "/data"
                                << "/takes"
                                << "/data" << false << "x" << false << false << offset;
    // Both the data and the offset are wrong. The download is asked for first, so the offset's
    // reason does not appear yet.
    QTest::newRow("offset after the download") << "/data"
                                               << "/takes"
                                               << "" << false << "x" << false << false << downloadFirst;
    QTest::newRow("a data job runs") << "/data"
                                     << "/takes"
                                     << "/data" << false << "" << true << false << wait;
    QTest::newRow("a settings job runs") << ""
                                         << ""
                                         << "" << false << "" << false << true << wait;
}

// Builds the data job's past first, then the present state, and asks the match job last, as it
// takes its answer partly from the data job it was given.
void ControllerJobsTest::matchRules()
{
    QFETCH(QString, dataFolder);
    QFETCH(QString, takesFolder);
    QFETCH(QString, downloadInto);
    QFETCH(bool, holdsCsv);
    QFETCH(QString, offsetProblem);
    QFETCH(bool, dataBusy);
    QFETCH(bool, waiting);
    QFETCH(QString, reason);
    DataJob data;
    // The port is needed for the download below. A match does not ask for one, as
    // matchEndsWithDataReport starts a match without it.
    data.setPortChosen(true);
    // The folder counts as downloaded after a real start and a report that ends as done; there is
    // no setter used for it. Sending the report without the start would not show that a download
    // had run.
    if (!downloadInto.isEmpty()) {
        data.setDestination(downloadInto);
        QVERIFY(data.startDownload());
        report(data, 2, 2, QStringLiteral("Wrote 12 records to 1 file in ") + downloadInto, "done");
    }
    // These two come after the download: the folder may now differ from the one downloaded into,
    // and a job set busy earlier would have refused startDownload().
    data.setDestination(dataFolder);
    data.setBusy(dataBusy);
    SensorMatchJob match;
    match.setDataJob(&data);
    match.setTakesFolder(takesFolder);
    match.setFolderHoldsCsv(holdsCsv);
    match.setClockOffsetProblem(offsetProblem);
    match.setWaiting(waiting);
    QCOMPARE(match.reason(), reason);
    // Started after the reason is compared, since a started match would itself give the wait
    // reason. A true result must go with an empty reason.
    QCOMPARE(match.startMatch(), reason.isEmpty());
    // A match holds the controller's port on the data job's bar.
    QCOMPARE(data.busy(), dataBusy || reason.isEmpty());
}

// The sent name decides the outcome, and the bar's position decides when no name was sent. The
// wait state is coarser: warned and partial both give "partial", failed and refused both give
// "failed", and done gives an empty text.
void ControllerJobsTest::reportOutcome_data()
{
    QTest::addColumn<QString>("sent");
    QTest::addColumn<int>("to");
    QTest::addColumn<int>("value");
    // An enum can be a column type because it is known to Qt's meta-type system; QFETCH must name
    // exactly the same type.
    QTest::addColumn<Outcome>("outcome");
    QTest::addColumn<bool>("busy");
    QTest::addColumn<QString>("waitState");
    QTest::newRow("status line") << "running" << 2 << 1 << Outcome::Running << true << "running";
    QTest::newRow("done") << "done" << 2 << 2 << Outcome::Done << false << "";
    QTest::newRow("warned") << "warned" << 4 << 4 << Outcome::Warned << false << "partial";
    QTest::newRow("partial") << "partial" << 2 << 2 << Outcome::Partial << false << "partial";
    QTest::newRow("failed") << "failed" << 2 << 2 << Outcome::Failed << false << "failed";
    // The range is 0 to 0, so the value already stands at its end. The sent outcome must win here,
    // or a refusal would look like a finished job.
    QTest::newRow("refused on an empty range") << "refused" << 0 << 0 << Outcome::Refused << false << "failed";
    // A report without an outcome of its own stands as its bar shows it.
    QTest::newRow("no outcome, short") << "" << 3 << 1 << Outcome::Running << true << "running";
    QTest::newRow("no outcome, at its end") << "" << 3 << 3 << Outcome::Done << false << "";
}

// The job is not started first: a report alone sets outcome, busy and wait state, so a running
// report makes an idle job busy.
void ControllerJobsTest::reportOutcome()
{
    QFETCH(QString, sent);
    QFETCH(int, to);
    QFETCH(int, value);
    QFETCH(Outcome, outcome);
    QFETCH(bool, busy);
    QFETCH(QString, waitState);
    DataJob job;
    report(job, to, value, QStringLiteral("line"), sent);
    QCOMPARE(job.outcome(), outcome);
    QCOMPARE(job.busy(), busy);
    QCOMPARE(job.waitState(), waitState);
    // The map carries the bar's numbers, the text and the outcome name as it was sent. Without a
    // sent name the entry is empty, although outcome() has already been worked out from the bar.
    const QVariantMap shown = job.report();
    QCOMPARE(shown.value("to").toInt(), to);
    QCOMPARE(shown.value("value").toInt(), value);
    QCOMPARE(shown.value("text").toString(), QStringLiteral("line"));
    QCOMPARE(shown.value("outcome").toString(), sent);
    // The outcome goes with one report only.
    job.setReport(0, 2, 2, QStringLiteral("next"));
    // In the row "failed" the first report gave Failed. The second has no outcome and stands at 2
    // of 2, so it must give Done; a kept outcome would give Failed again.
    QCOMPARE(job.outcome(), Outcome::Done);
}

// Three ways for a download to end; just the first may count as a complete one.
void ControllerJobsTest::downloadEnd_data()
{
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<bool>("complete");
    QTest::newRow("done") << "done" << true;
    QTest::newRow("failed") << "failed" << false;
    QTest::newRow("stopped") << "partial" << false;
}

// Follows one job through a download and then an erase, to show that the end of the right job,
// with the right outcome, gives the signal.
void ControllerJobsTest::downloadEnd()
{
    QFETCH(QString, outcome);
    QFETCH(bool, complete);
    DataJob job;
    job.setPortChosen(true);
    job.setDestination(QStringLiteral("/data"));
    // The spy is connected before the start, so a signal sent too early would be counted as well.
    QSignalSpy finished(&job, &DataJob::downloadFinished);
    QVERIFY(job.startDownload());
    report(job, 2, 1, QStringLiteral("Reading dataset 1 ..."), "running");
    QCOMPARE(finished.count(), 0);
    // The bar is full, 2 of 2, in each row, so the position cannot tell a complete download from a
    // failed or stopped one; the outcome must.
    report(job, 2, 2, QStringLiteral("end"), outcome);
    QCOMPARE(finished.count(), complete ? 1 : 0);
    // After a failed or stopped download the folder stays empty, which keeps a match from using
    // half the data.
    QCOMPARE(job.downloadedInto(), complete ? QStringLiteral("/data") : QString());
    if (complete)
        QCOMPARE(finished.at(0).at(0).toString(), QStringLiteral("/data"));
    // An erase's end afterwards is no download.
    QVERIFY(job.startErase());
    // This report looks like a good download's end: 2 of 2 and done. The job must know which kind
    // of run it belongs to, or the signal would come again, or come for the first time after a
    // failed download.
    report(job, 2, 2, QStringLiteral("Success. Memory erased."), "done");
    QCOMPARE(finished.count(), complete ? 1 : 0);
}

// A suggestion belongs to the last finished job. It shows while the job is idle, goes with the
// next running report and is dropped when it comes during a run.
void ControllerJobsTest::suggestion()
{
    DataJob job;
    job.showSuggestion(QStringLiteral("Takes found: use Match Sensor Data to tag them."));
    QCOMPARE(job.suggestion(), QStringLiteral("Takes found: use Match Sensor Data to tag them."));
    // The next job's first line replaces it; a suggestion that comes while a job runs is about an older one.
    report(job, 2, 1, QStringLiteral("Counting datasets ..."), "running");
    QCOMPARE(job.suggestion(), QString());
    job.showSuggestion(QStringLiteral("late"));
    QCOMPARE(job.suggestion(), QString());
}

// A result tells about the folder that was set at the time, so choosing another folder removes it.
// During a run the text tells of the running job and must stay.
void ControllerJobsTest::destinationClearsResult()
{
    DataJob job;
    job.setDestination(QStringLiteral("/locked"));
    // Leaves an error text and the wait state "failed" behind, so that the empty values compared
    // below are a real change.
    report(job, 1, 1, QStringLiteral("Error: Could not create the folder: Permission denied"), "refused");
    job.showSuggestion(QStringLiteral("hint"));
    job.setDestination(QStringLiteral("/data"));
    QCOMPARE(job.text(), QString());
    QCOMPARE(job.suggestion(), QString());
    QCOMPARE(job.waitState(), QString());
    // While a job runs, its bar stays with it.
    report(job, 2, 1, QStringLiteral("Reading dataset 1 ..."), "running");
    job.setDestination(QStringLiteral("/other"));
    QCOMPARE(job.text(), QStringLiteral("Reading dataset 1 ..."));
}

// A reset that succeeds is followed by a read of the settings; one that fails is not, so the read
// outcome of the last row is empty and unused.
void ControllerJobsTest::resetReadsBack_data()
{
    QTest::addColumn<QString>("resetOutcome");
    QTest::addColumn<QString>("readOutcome");
    QTest::addColumn<bool>("readBack");
    QTest::addColumn<QString>("shown");
    QTest::newRow("reset and read") << "done"
                                    << "done" << true << "Settings reset to the controller's defaults.";
    QTest::newRow("read back failed") << "done"
                                      << "failed" << true << "Error reading settings.";
    QTest::newRow("reset failed") << "failed"
                                  << "" << false << "Error resetting settings.";
}

// A reset has two steps under one run: the reset's own report, then the report of the read it asks
// for. The final text depends on both.
void ControllerJobsTest::resetReadsBack()
{
    QFETCH(QString, resetOutcome);
    QFETCH(QString, readOutcome);
    QFETCH(bool, readBack);
    QFETCH(QString, shown);
    SettingsJob job;
    job.setPort(QStringLiteral("rig0"));
    // Settings count as read from this port before the reset, so the save check below fails if
    // beginReset() does not drop that state.
    job.setReadPort(QStringLiteral("rig0"));
    QSignalSpy reads(&job, &SettingsJob::readBackRequested);
    job.beginReset(QStringLiteral("rig0"));
    // Until they are read again, the fields are not the controller's.
    QVERIFY(!job.saveReady());
    report(job, 2, 2, resetOutcome == "done" ? QStringLiteral("Success.") : shown, resetOutcome);
    QCOMPARE(reads.count(), readBack ? 1 : 0);
    // After a good reset the job stays busy until the read ends, leaving no gap in which another
    // job could start. After a failed one it is free at once.
    QCOMPARE(job.busy(), readBack);
    if (!readBack) {
        QCOMPARE(job.text(), shown);
        return;
    }
    // The signal carries the port, so the read goes to the controller that was reset.
    QCOMPARE(reads.at(0).at(0).toString(), QStringLiteral("rig0"));
    QCOMPARE(job.waitState(), QStringLiteral("running"));
    // A good read marks the settings as read before its last report arrives. A failed read leaves
    // that out, and so saving stays blocked at the end.
    if (readOutcome == "done")
        job.settingsRead();
    report(job, 2, 2, readOutcome == "done" ? QStringLiteral("Success. Settings read.") : shown, readOutcome);
    QVERIFY(!job.busy());
    // When both steps succeed the read's "Success. Settings read." is replaced by the reset's
    // sentence. When the read fails its own error is shown, since the fields could not be filled.
    QCOMPARE(job.text(), shown);
    QCOMPARE(job.outcome(), outcomeFromName(readOutcome));
    QCOMPARE(job.saveReady(), readOutcome == "done");
    // A later read is told as a read.
    job.begin(QStringLiteral("rig0"));
    // The same report as above now keeps its own text: the reset is over and must not change what
    // later reads say.
    report(job, 2, 2, QStringLiteral("Success. Settings read."), "done");
    QCOMPARE(job.text(), QStringLiteral("Success. Settings read."));
}

// The reports go to the data job alone, and the match job must take busy, outcome and text from
// there.
void ControllerJobsTest::matchEndsWithDataReport()
{
    DataJob data;
    data.setDestination(QStringLiteral("/data"));
    SensorMatchJob match;
    match.setDataJob(&data);
    match.setTakesFolder(QStringLiteral("/takes"));
    match.setFolderHoldsCsv(true);
    QVERIFY(match.startMatch());
    QVERIFY(!match.ready());
    QVERIFY(!data.ready());
    report(data, 4, 1, QStringLiteral("Matching ..."), "running");
    QVERIFY(match.busy());
    // A warning ends the run as well: both jobs become free, and the match keeps the outcome and
    // the text to show.
    report(data, 4, 4, QStringLiteral("Matched 2/3 photo takes."), "warned");
    QVERIFY(!match.busy());
    QVERIFY(!data.busy());
    QCOMPARE(match.outcome(), Outcome::Warned);
    QCOMPARE(match.text(), QStringLiteral("Matched 2/3 photo takes."));
    QVERIFY(match.ready());
}

// The answer arrives as a QVariant, so it may be a value of any type or none at all.
void ControllerJobsTest::eraseMemoryCheck_data()
{
    QTest::addColumn<QVariant>("answer");
    QTest::addColumn<bool>("safe");
    QTest::newRow("all downloaded") << QVariant(true) << true;
    QTest::newRow("not downloaded") << QVariant(false) << false;
    // Anything but a plain yes keeps the second question.
    QTest::newRow("no answer") << QVariant() << false;
    // QVariant's toBool() turns the text "true" into true, so a plain conversion would pass this
    // row wrongly. The type has to be checked too.
    QTest::newRow("a word") << QVariant(QStringLiteral("true")) << false;
}

// The check starts, blocks other starts while it is open, and ends with the answer, which frees
// the job without erasing anything.
void ControllerJobsTest::eraseMemoryCheck()
{
    QFETCH(QVariant, answer);
    QFETCH(bool, safe);
    DataJob job;
    job.setPortChosen(true);
    QVERIFY(job.startEraseCheck());
    // Nothing is erased, and nothing else starts, before the controller's answer.
    QVERIFY(job.eraseChecking());
    QVERIFY(!job.eraseReady());
    QVERIFY(!job.startEraseCheck());
    job.eraseChecked(answer, QStringLiteral("The last download holds 3 of 4 datasets."));
    QVERIFY(!job.eraseChecking());
    QVERIFY(!job.busy());
    QCOMPARE(job.eraseSafe(), safe);
    QCOMPARE(job.eraseCheckText(), QStringLiteral("The last download holds 3 of 4 datasets."));
    // The next opening asks again from the start.
    QVERIFY(job.startEraseCheck());
    // The old answer and its text are gone as soon as a new check starts, since the controller may
    // have recorded more since then.
    QVERIFY(!job.eraseSafe());
    QCOMPARE(job.eraseCheckText(), QString());
}

// The spy shows that answers without content neither replace the list nor send a signal that would
// make a view redraw.
void ControllerJobsTest::profilesKept()
{
    DataJob job;
    QSignalSpy changes(&job, &DataJob::profilesChanged);
    job.showProfiles(QVariantList{QVariantMap{{"name", "a"}}, QVariantMap{{"name", "b"}}});
    QCOMPARE(job.profiles().size(), 2);
    // An answer without any period (files that could not be shown) keeps what the view showed.
    job.showProfiles(QVariantList());
    // An empty list and an invalid QVariant are two different values, and both must leave the two
    // entries in place.
    job.showProfiles(QVariant());
    QCOMPARE(job.profiles().size(), 2);
    QCOMPARE(changes.count(), 1);
}

// Makes a QCoreApplication without a GUI, so the tests need no display. The moc file is included
// below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(ControllerJobsTest)
#include "tst_controllerjobs.moc"
