#include "appcontroller.h"
#include "blockedport.h"
#include "paths.h"
#include "pmvxcomms.h"
#include "progressrecorder.h"
#include "simulator.h"
#include "testenv.h"

#include <QDateTime>
#include <QProcess>
#include <QSettings>

#include <cstdio>
#include <cstdlib>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString communicationError = QStringLiteral("Communication error. Please try again.");

enum class Task { Read, Save, Reset, Erase, TurnOff };

// Save, read and reset report on the Settings tab; erase and turn-off on the Copy Data tab.
bool onSettingsTab(Task task)
{
    return task == Task::Read || task == Task::Save || task == Task::Reset;
}

void start(AppController& controller, Task task, const QString& port)
{
    switch (task) {
    case Task::Read:
        controller.readCameraSettings(port);
        break;
    case Task::Save:
        controller.saveCameraSettings(port, QString(), 1, 5.0, 1.5, 30.0, 29);
        break;
    case Task::Reset:
        controller.resetCameraSettings(port);
        break;
    case Task::Erase:
        controller.eraseMemory(port, true);
        break;
    case Task::TurnOff:
        controller.turnOff(port);
        break;
    }
}

// Stores the paths as one comma-separated string rather than as a QSettings list, and sync()
// writes it to the ini file before the function returns, so a task started next finds it there.
void useDevices(const QStringList& paths)
{
    QSettings settings(getIniFilePath(), QSettings::IniFormat);
    settings.setValue("SerialPorts", paths.join(','));
    settings.sync();
}

struct SettingsCall {
    QVariantList values;
};

// Everything one task reported, seen from the main thread.
struct TaskReports {
    ProgressReports tabReports;   // on the tab that started the task
    QStringList tabOutcomes;      // the outcome of each of them
    ProgressReports otherReports; // on the other tab
    QList<QVariantList> settings; // updateCameraSettings
    QString portAfter;
    QString answeringPort; // the port the shutdown would turn off
};

TaskReports runTask(Task task, const QString& port)
{
    AppController controller;
    ProgressRecorder settingsTab(controller, &AppController::updateCameraSettingsProgress,
                                 &AppController::updateCameraSettingsOutcome);
    ProgressRecorder dataTab(controller, &AppController::updateDataProgress, &AppController::updateDataOutcome);
    TaskReports outcome;
    QObject receiver;
    QObject::connect(&controller, &AppController::updateCameraSettings, &receiver,
                     [&outcome](const QVariant& a, const QVariant& b, const QVariant& c, const QVariant& d,
                                const QVariant& e, const QVariant& f, const QVariant& g,
                                const QVariant& h) { outcome.settings << QVariantList{a, b, c, d, e, f, g, h}; });
    start(controller, task, port);
    ProgressRecorder& tab = onSettingsTab(task) ? settingsTab : dataTab;
    tab.waitForEnd(180000);
    outcome.tabReports = tab.reports;
    outcome.tabOutcomes = tab.outcomes;
    outcome.otherReports = (onSettingsTab(task) ? dataTab : settingsTab).reports;
    outcome.portAfter = controller.port;
    outcome.answeringPort = controller.answeringPort();
    return outcome;
}

// Child side of the permission test: as a user who may not use the device (root drops to
// nobody first), reads the settings on MAROVEX_TEST_PORT and prints each report as a line.
int childMain(int argc, char** argv)
{
    if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) {
        std::perror("dropping to nobody");
        return 3;
    }
    QCoreApplication app(argc, argv);
    const QString port = qEnvironmentVariable("MAROVEX_TEST_PORT");
    PMVXComms::setPortEnumerator([port] { return QList<SerialPortEntry>{{port, {}, port, {}, {}}}; });
    const TaskReports outcome = runTask(Task::Read, port);
    for (const ProgressReport& report : outcome.tabReports)
        std::printf("%d/%d %s\n", report.value, report.to, qPrintable(report.text));
    return 0;
}
testenv::ChildEntry child(childMain);

// A pseudo-terminal nobody but its owner may open.
struct PrivatePty {
    PrivatePty()
    {
        // O_NOCTTY keeps the new terminal from becoming the controlling terminal of the test
        // process.
        master = ::posix_openpt(O_RDWR | O_NOCTTY);
        // On any failure ready stays false, and a master that was opened is still closed by the
        // destructor.
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
            return;
        path = QString::fromLocal8Bit(::ptsname(master));
        // Root ignores the mode; the child drops to nobody instead, who is neither owner nor in tty.
        ready = ::chmod(::ptsname(master), 0) == 0;
    }
    // The device under path exists only while the master is open, so the object has to outlive the
    // child process that tries to open it.
    ~PrivatePty()
    {
        if (master >= 0)
            ::close(master);
    }
    int master = -1;
    QString path;
    // Set once the device has mode 0. That takes the rights from the owner too, which counts when
    // the tests run as an ordinary user: the child then keeps that user and is the owner itself.
    bool ready = false;
};

} // namespace

// Lets a QVariant hold a Task, which the "task" data column needs. The macro has to stand at
// global scope, hence outside the unnamed namespace.
Q_DECLARE_METATYPE(Task)

class TestControllerTasks : public QObject {
    Q_OBJECT
private slots:
    // QtTest calls this after each data row, failed ones included, so the short timeouts of a
    // silent or stalled row do not reach the next one.
    void cleanup() { PMVXComms::setDefaultReadTimeouts(2000, 10000); }

    void reports_data()
    {
        QTest::addColumn<Task>("task");
        QTest::addColumn<QString>("controller"); // how the controller behaves
        QTest::addColumn<ProgressReports>("expected");
        QTest::addColumn<QStringList>("outcomes"); // of the expected reports
        QTest::addColumn<bool>("portKept");        // controller.port afterwards: the task's port, or empty

        const struct {
            const char* name;
            Task task;
            const char* busy;
            const char* success;
            const char* failure;
            bool keepsPort;
        } tasks[] = {
            {"read", Task::Read, "Reading settings ...", "Success. Settings read.", "Error getting settings: %1", true},
            {"save", Task::Save, nullptr, "Success. Settings saved.", "Error saving settings: %1", false},
            {"reset", Task::Reset, "Resetting controller ...", "Success. Controller reset.",
             "Error resetting controller: %1", true},
            {"erase", Task::Erase, "Erasing memory ...", "Success. Memory erased.", "Error erasing memory: %1", true},
            {"turn off", Task::TurnOff, "Turning off ...", "Success. Controller is off", "Error turning off: %1",
             false},
        };
        for (const auto& t : tasks) {
            // Erase Memory counts the datasets and asks the record of downloads first (forced here).
            const auto checked = [&t](const char* text) {
                return t.task == Task::Erase
                           ? ProgressReports{{0, 2, 1, "Counting datasets ..."}, {0, 2, 1, QString(text)}}
                           : ProgressReports{};
            };
            const char* uncounted = "The datasets in the controller could not be counted: erasing them may lose them.";
            ProgressReports busy;
            if (t.busy)
                busy << ProgressReport{0, 2, 1, t.busy};
            // The steps before the end are running; the end tells how the task stands.
            const auto steps = [&](const QString& end, const QStringList& before = {}) {
                QStringList outcomes = before;
                for (int i = 0; i < checked("").size() + busy.size(); ++i)
                    outcomes << "running";
                return outcomes << end;
            };
            // The save task never records its port; the turn-off clears it once the command went out.
            QTest::addRow("%s: answers", t.name)
                << t.task << "answers"
                << (checked("The controller holds no datasets.") + busy + ProgressReports{{0, 2, 2, t.success}})
                << steps("done") << t.keepsPort;
            QTest::addRow("%s: silent", t.name)
                << t.task << "silent"
                << (checked(uncounted) + busy + ProgressReports{{0, 2, 2, QString(t.failure).arg(communicationError)}})
                << steps("failed") << t.keepsPort;
            QTest::addRow("%s: no such port", t.name)
                << t.task << "missing" << ProgressReports{{0, 1, 1, "Error: Could not open port {port}."}}
                << QStringList{"refused"} << (t.task != Task::Save);
            // Nothing leaves a stalled port: the beep fails, the command's request too (empty last error).
            QTest::addRow("%s: stalled port", t.name)
                << t.task << "stalled"
                << (ProgressReports{{0, 1, 1, "Error: Could not send init command."}} + checked(uncounted) + busy +
                    ProgressReports{{0, 2, 2, QString(t.failure).arg(QString())}})
                << steps("failed", {"failed"}) << t.keepsPort;
        }
    }
    void reports()
    {
        QFETCH(Task, task);
        QFETCH(QString, controller);
        QFETCH(ProgressReports, expected);
        QFETCH(QStringList, outcomes);
        QFETCH(bool, portKept);

        Simulator simulator(controller == "silent" ? QStringList{"--fault", "silent=ALL"} : QStringList{});
        BlockedPort stalled;
        QString port;
        if (controller == "missing") {
            port = QDir::temp().filePath("marovex-no-such-port");
        } else if (controller == "stalled") {
            QVERIFY(stalled.ready);
            port = stalled.path;
            PMVXComms::setDefaultReadTimeouts(100, 200);
        } else {
            QVERIFY(simulator.start());
            port = simulator.device();
            if (controller == "silent")
                PMVXComms::setDefaultReadTimeouts(100, 200);
        }
        useDevices({port});
        for (ProgressReport& report : expected)
            report.text.replace("{port}", port);

        const TaskReports outcome = runTask(task, port);
        QCOMPARE(outcome.tabReports, expected);
        QCOMPARE(outcome.tabOutcomes, outcomes);
        QCOMPARE(outcome.otherReports, ProgressReports{});
        QCOMPARE(outcome.portAfter, portKept ? port : QString());
        // Only a port where a controller answered is turned off at exit; the turn-off itself forgets it.
        QCOMPARE(outcome.answeringPort, controller == "answers" && task != Task::TurnOff ? port : QString());
        // Only a successful read sends the values to the window.
        QCOMPARE(outcome.settings.size(), task == Task::Read && controller == "answers" ? 1 : 0);
    }

    // The report says why when the user may not use the device; the log has the system's reason.
    void permissionDeniedNamesTheGroup()
    {
        PrivatePty pty;
        QVERIFY(pty.ready);
        QTemporaryDir root;
        QProcess proc;
        QProcessEnvironment env = testenv::childEnvironment(root.path());
        env.insert("MAROVEX_TEST_PORT", pty.path);
        proc.setProcessEnvironment(env);
        // Starts this test program again with the argument that leads to childMain().
        proc.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(testenv::childArgument)});
        QVERIFY(proc.waitForFinished(60000));
        const QString errors = QString::fromLocal8Bit(proc.readAllStandardError());
        // An exit code of 3 would mean that the child could not drop to nobody.
        QCOMPARE(proc.exitCode(), 0);
        QCOMPARE(QString::fromLocal8Bit(proc.readAllStandardOutput()),
                 QString("1/1 Error: Could not open port %1: permission denied (add your user to the dialout "
                         "group).\n")
                     .arg(pty.path));
        QVERIFY2(errors.contains("Error opening port: \"Permission denied\""), qPrintable(errors));
    }

    // A port in use elsewhere is refused as a permission error by the serial port too, but it is
    // no matter of groups: the plain report stays.
    void busyPortKeepsThePlainReport()
    {
        Simulator simulator;
        QVERIFY(simulator.start());
        useDevices({simulator.device()});
        PMVXComms holder;
        QVERIFY(holder.open(simulator.device()));
        const TaskReports outcome = runTask(Task::Read, simulator.device());
        QCOMPARE(outcome.tabReports,
                 (ProgressReports{{0, 1, 1, QString("Error: Could not open port %1.").arg(simulator.device())}}));
        QCOMPARE(outcome.answeringPort, QString());
    }

    void readSettingsGivesTheWindowItsValues()
    {
        const qint64 clock = QDateTime(QDate(2021, 7, 1), QTime(9, 30, 5)).toSecsSinceEpoch();
        Simulator simulator({"--battery", "3.99", "--settings", "1,5000,1500,30,0", "--clock", QString::number(clock)});
        QVERIFY(simulator.start());
        useDevices({simulator.device()});

        const TaskReports outcome = runTask(Task::Read, simulator.device());
        QCOMPARE(outcome.settings.size(), 1);
        const QVariantList values = outcome.settings.first();
        QCOMPARE(values.at(0).toString(), "MVX360 FW 2.4.1");
        QCOMPARE(values.at(1).toString(), "80 %");
        // The controller's clock runs on while the test starts up.
        const QDateTime shown = QDateTime::fromString(values.at(2).toString(), "yyyy-MM-dd hh:mm:ss");
        QVERIFY2(shown.isValid(), qPrintable(values.at(2).toString()));
        QVERIFY(shown.toSecsSinceEpoch() >= clock && shown.toSecsSinceEpoch() <= clock + 10);
        QCOMPARE(values.at(3), QVariant(1));
        QCOMPARE(values.at(4), QVariant(5.0));
        QCOMPARE(values.at(5), QVariant(1));
        QCOMPARE(values.at(6), QVariant(30));
        QCOMPARE(values.at(7), QVariant(29));
    }

    void saveSendsValuesAndClock_data()
    {
        QTest::addColumn<QString>("date");
        QTest::addColumn<qint64>("clock"); // -1: the current time
        QTest::newRow("date given") << "2020-05-03 14:07:45"
                                    << QDateTime(QDate(2020, 5, 3), QTime(14, 7, 45)).toSecsSinceEpoch();
        QTest::newRow("empty date") << "" << qint64(-1);
        QTest::newRow("malformed date") << "3 May 2020" << qint64(-1);
    }
    void saveSendsValuesAndClock()
    {
        QFETCH(QString, date);
        QFETCH(qint64, clock);
        Simulator simulator;
        QVERIFY(simulator.start());
        useDevices({simulator.device()});

        AppController controller;
        ProgressRecorder tab(controller, &AppController::updateCameraSettingsProgress);
        // Taken before and after the save, these two bound the time that may be sent when no
        // usable date was given.
        const qint64 before = QDateTime::currentSecsSinceEpoch();
        controller.saveCameraSettings(simulator.device(), date, 0, 0.5, 2.25, 10.9, 26);
        QVERIFY(tab.waitForEnd());
        const qint64 after = QDateTime::currentSecsSinceEpoch();
        QCOMPARE(tab.reports, (ProgressReports{{0, 2, 2, "Success. Settings saved."}}));

        const QStringList received = simulator.received();
        // Shows the conversion: 0.5 and 2.25 go out as 500 and 2250, and 10.9 loses its fraction
        // and goes out as 10. The two characters after the asterisk are accepted whatever they
        // are.
        const int settingsLine = received.indexOf(QRegularExpression(R"(^\$PMVXSETSETTINGS,0,500,2250,10,26\*..$)"));
        QVERIFY2(settingsLine >= 0, qPrintable(received.join('\n')));
        // The search begins at the settings line, so a clock line sent earlier does not count.
        // With none after it the index is -1 and the check below fails.
        const int clockLine = received.indexOf(QRegularExpression(R"(^\$PMVXSETRTC,\d+\*..$)"), settingsLine);
        QVERIFY2(clockLine > settingsLine, qPrintable(received.join('\n')));
        // Cuts the number out of the line: "$PMVXSETRTC,100*xx" becomes "100*xx" and then 100.
        const qint64 sent = received.at(clockLine).section(',', 1).section('*', 0, 0).toLongLong();
        if (clock >= 0) {
            QCOMPARE(sent, clock);
        } else {
            QVERIFY(sent >= before && sent <= after);
        }
    }
};

MAROVEX_TEST_MAIN(TestControllerTasks)
#include "tst_controllertasks.moc"
