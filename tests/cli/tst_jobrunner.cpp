// The command line's exit status and lines follow the outcome each report carries, never its words: reports of the
// controller's jobs reworded, their outcomes kept, end the same way.
#include "appcontroller.h"
#include "jobs.h"
#include "output.h"

#include "capture.h"
#include "testenv.h"

namespace {

using OutcomeSignal = void (AppController::*)(QVariant);
using ProgressSignal = void (AppController::*)(QVariant, QVariant, QVariant, QVariant);

// The pair of controller signals one job reports through, held as member pointers so that one test
// body can emit on whichever pair its row names.
struct Channel {
    OutcomeSignal outcome;
    ProgressSignal progress;
};

Channel channelOf(const QString& name)
{
    if (name == QLatin1String("settings"))
        return {&AppController::updateCameraSettingsOutcome, &AppController::updateCameraSettingsProgress};
    if (name == QLatin1String("firmware"))
        return {&AppController::updateFirmwareOutcome, &AppController::updateFirmwareProgress};
    // Any other name ends up here, so a misspelt channel in a row would run as "data" instead of
    // failing.
    return {&AppController::updateDataOutcome, &AppController::updateDataProgress};
}

} // namespace

class TestJobRunner : public QObject {
    Q_OBJECT
private slots:
    void statusFollowsTheOutcome_data()
    {
        QTest::addColumn<QString>("channel");
        QTest::addColumn<int>("to"); // of the last report
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("onStderr"); // the last line

        // The words of today's reports, each with its outcome.
        QTest::newRow("download written") << "data" << 2 << "done"
                                          << "Wrote 120 records to 2 files in /x" << 0 << false;
        QTest::newRow("download failed") << "data" << 2 << "failed"
                                         << "Error reading data: 3 of 60 datasets could not be read; the datasets "
                                            "stay in the controller."
                                         << 1 << true;
        QTest::newRow("port refused") << "settings" << 1 << "refused"
                                      << "Error: Could not open port pmvx." << 3 << true;
        // Partial shares exit status 1 with failed, but its line stays on standard output, so
        // status and stream are separate columns.
        QTest::newRow("stopped") << "settings" << 2 << "partial"
                                 << "Stopped: settings not read." << 1 << false;
        QTest::newRow("firmware") << "firmware" << 2 << "done"
                                  << "Done" << 0 << false;
        // The same outcomes in other words.
        QTest::newRow("done, worded as an error") << "data" << 2 << "done"
                                                  << "Error-free: 120 records written." << 0 << false;
        // The very text of the first row: there done gives 0 on standard output, here failed gives
        // 1 on standard error.
        QTest::newRow("failed, worded as done") << "data" << 2 << "failed"
                                                << "Wrote 120 records to 2 files in /x" << 1 << true;
        QTest::newRow("refused, in a range of 2") << "settings" << 2 << "refused"
                                                  << "Success. Settings read." << 3 << true;
        QTest::newRow("firmware failed, in new words") << "firmware" << 2 << "failed"
                                                       << "The tool gave up." << 1 << true;
        QTest::newRow("match warned, worded as a warning") << "data" << 5 << "warned"
                                                           << "Warning: 1 take has no event." << 0 << false;
    }

    void statusFollowsTheOutcome()
    {
        QFETCH(QString, channel);
        QFETCH(int, to);
        QFETCH(QString, outcome);
        QFETCH(QString, text);
        QFETCH(int, status);
        QFETCH(bool, onStderr);

        // Declared outside the inner block so that they outlive the Output writing to their files;
        // they are read once runner and output are gone.
        Capture out, err;
        int result = -1;
        {
            Output output(OutputMode::Lines, out.file, err.file);
            JobRunner runner(output);
            // Borrowed from the runner, so it is valid only within this block.
            AppController* controller = runner.controller.get();
            const Channel reports = channelOf(channel);
            // The callback plays the controller's part: it emits each outcome ahead of the
            // progress text it belongs to, and the status expected back is that of the last
            // outcome.
            result = runner.controllerJob(QStringLiteral("job"), [&] {
                emit(controller->*reports.outcome)(QStringLiteral("running"));
                // For the row with to = 1 this is already 1 of 1, a full range while the job still
                // runs. The refused report after it must still decide, giving status 3 and a
                // second line.
                emit(controller->*reports.progress)(0, to, 1, QStringLiteral("Working ..."));
                emit(controller->*reports.outcome)(outcome);
                emit(controller->*reports.progress)(0, to, to, text);
            });
        }
        QCOMPARE(result, status);
        const QByteArray line = text.toLocal8Bit() + '\n';
        // The running report's line is expected on standard output in every row; only the closing
        // line changes stream, and it must be missing from the other one.
        QCOMPARE(out.bytes(), QByteArray("Working ...\n") + (onStderr ? QByteArray() : line));
        QCOMPARE(err.bytes(), onStderr ? line : QByteArray());
    }
};

MAROVEX_TEST_MAIN(TestJobRunner)
#include "tst_jobrunner.moc"
