// ShellCommand's quiet runs, as the stitching uses them: nothing relayed, the output kept, a stop obeyed.

#include "shellcommand.h"
#include "testenv.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <csignal>

namespace {

// A message handler is a plain function without an object, so the log has to live at file level;
// init empties it before every test and data row.
QStringList capturedLog;
void captureMessage(QtMsgType, const QMessageLogContext&, const QString& message)
{
    capturedLog << message;
}

} // namespace

class TestQuietCommand : public QObject {
    Q_OBJECT
    QtMessageHandler previous = nullptr;

private slots:
    void init()
    {
        capturedLog.clear();
        previous = qInstallMessageHandler(captureMessage);
    }
    // Qt Test calls cleanup after a failed check too, so the former handler comes back even when a
    // QCOMPARE leaves the test early.
    void cleanup() { qInstallMessageHandler(previous); }

    void outcomes_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("success");
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("logged");
        // Standard error lands in the same text as standard output, in the order written.
        QTest::newRow("output and errors kept")
            << "/bin/sh" << QStringList{"-c", "echo made; echo warned >&2"} << true << "made\nwarned\n"
            << QString();
        QTest::newRow("failing status") << "/bin/sh" << QStringList{"-c", "echo broken >&2; exit 3"} << false
                                        << "broken\n"
                                        << "nona failed with status 3";
        // With no output expected, outcomes skips the comparison of the output, and the log is
        // matched by its beginning alone because the system's reason follows the colon.
        QTest::newRow("no such program") << "/nonexistent/nona" << QStringList{} << false << QString()
                                         << "nona failed to start: ";
    }

    void outcomes()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        QFETCH(bool, success);
        QFETCH(QString, output);
        QFETCH(QString, logged);
        ShellCommand command;
        QSignalSpy relayed(&command, &ShellCommand::newMessage);
        // The empty last argument means that there is no stop condition; stopEndsTheRunningProgram
        // passes one.
        QCOMPARE(command.runQuietly("nona", program, arguments, {}), success);
        QCOMPARE(command.success, success);
        QVERIFY(!command.running);
        if (!output.isEmpty())
            QCOMPARE(command.output, output);
        QCOMPARE(relayed.count(), 0);
        QCOMPARE(capturedLog.first(), "nona command line: " + program + ' ' + arguments.join(' '));
        if (logged.isEmpty())
            QCOMPARE(capturedLog.size(), 1);
        else
            QVERIFY2(capturedLog.last().startsWith(logged), qPrintable(capturedLog.join('\n')));
    }

    void keepsTheEndOfALongOutput()
    {
        ShellCommand command;
        QVERIFY(command.runQuietly("cpfind", "/bin/sh",
                                   {"-c", "i=0; while [ $i -lt 20000 ]; do echo line $i; i=$((i+1)); done; echo last"},
                                   {}));
        QCOMPARE(command.output.size(), 64 * 1024);
        QVERIFY(command.output.endsWith("line 19999\nlast\n"));
    }

    void stopEndsTheRunningProgram()
    {
        QTemporaryDir dir;
        const QString pidFile = dir.filePath("pid");
        ShellCommand command;
        QElapsedTimer timer;
        timer.start();
        // The program lives until it is ended; the stop comes once it has started.
        const bool success =
            command.runQuietly("enblend", "/bin/sh", {"-c", "echo $$ > '" + pidFile + "'; exec sleep 600"},
                               [&] { return QFile(pidFile).size() > 0; });
        QVERIFY(!success);
        QVERIFY(!command.success);
        // The program sleeps for 600 seconds, so returning within 60 shows that the stop ended it
        // and not its own exit.
        QVERIFY2(timer.elapsed() < 60000, "the stop was not obeyed");
        QFile file(pidFile);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The shell writes its own process ID and then becomes sleep through exec, which keeps the
        // ID, so this is the number of the running program itself.
        const pid_t pid = pid_t(file.readAll().trimmed().toInt());
        QVERIFY(pid > 0);
        // Signal 0 delivers nothing and just tests for the process. An ended child that nobody has
        // waited for would still be found, so -1 also shows that it was reaped.
        QCOMPARE(::kill(pid, 0), -1);
        QCOMPARE(capturedLog.last(), QString("enblend stopped"));
    }
};

QTEST_GUILESS_MAIN(TestQuietCommand)
#include "tst_quietcommand.moc"
