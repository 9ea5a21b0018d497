/*
 * Runs ShellCommand::run on a bootloader program that takes its behaviour from environment
 * variables: what to print, in which pieces, when to pause and with which status to exit. A test
 * sets the variables it needs before the run, because the child process inherits them at its
 * start, and init removes them again before the next test or row. Afterwards the newMessage
 * emissions recorded by a QSignalSpy, the fields success and running, and the captured log are
 * compared. Where the return value of run is checked it is false, even after exit status 0, so the
 * outcome has to be read from success.
 */
#include "shellcommand.h"
#include "testenv.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace {

const QString bootloader = QStringLiteral(MAROVEX_BIN_DIR "/bootloader");

QStringList capturedLog;
void captureMessage(QtMsgType, const QMessageLogContext&, const QString& message)
{
    capturedLog << message;
}

// A text as the debug stream logs it: quoted, line feeds escaped.
QString logged(QString text)
{
    // The parameter is a copy because replace() edits in place. A line feed turns into the two
    // characters backslash and n, so a logged text stays on one line.
    return QLatin1Char('"') + text.replace(QLatin1Char('\n'), QLatin1String("\\n")) + QLatin1Char('"');
}

// Picks the first argument of each recorded signal, which is the message text, in the order of
// emission.
QStringList emissions(const QSignalSpy& spy)
{
    QStringList texts;
    for (const QList<QVariant>& arguments : spy)
        texts << arguments.at(0).toString();
    return texts;
}

} // namespace

class TestShellCommand : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        // The environment belongs to the whole test process: without this, an exit status of 3 set
        // for one row would still apply to the tests after it.
        qunsetenv("MAROVEX_BOOTLOADER_OUTPUT");
        qunsetenv("MAROVEX_BOOTLOADER_PIECE");
        qunsetenv("MAROVEX_BOOTLOADER_EXIT");
        qunsetenv("MAROVEX_BOOTLOADER_ARGS");
        qunsetenv("MAROVEX_BOOTLOADER_PAUSE");
        qunsetenv("MAROVEX_BOOTLOADER_CLOSE");
        capturedLog.clear();
    }

    void relaysAccumulatedOutput_data()
    {
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<QByteArray>("piece"); // the program writes in pieces of this size (empty: at once)
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<int>("silenceLimitMs");

        // An emission carries the whole output so far and not just the new line. The start message
        // stands alone and is not part of the text that accumulates.
        const QStringList threeLines{"Firmware update started", "one\n", "one\ntwo\n", "one\ntwo\nthree\n"};
        QTest::newRow("three short lines") << QByteArray("one\ntwo\nthree\n") << QByteArray() << threeLines << -1;
        QTest::newRow("three short lines, byte by byte")
            << QByteArray("one\ntwo\nthree\n") << QByteArray("1") << threeLines << -1;

        // Chunks of 39, 39 and 22 bytes; the second pushes the line to 78 characters and gets a break.
        const QString hundred = QString(100, QLatin1Char('x'));
        // The last 22 characters fill no chunk and have no line feed, yet they still arrive. With
        // the break added after 78, the final text is 101 characters long.
        const QStringList hundredChunks{"Firmware update started", hundred.left(39), hundred.left(78) + "\n",
                                        hundred.left(78) + "\n" + hundred.mid(78)};
        QTest::newRow("100 characters without a line feed")
            << hundred.toLatin1() << QByteArray() << hundredChunks << -1;
        // However slowly the bytes come, a chunk waits for a full buffer or a line feed.
        QTest::newRow("100 characters in pieces of 10")
            << hundred.toLatin1() << QByteArray("10") << hundredChunks << -1;

        // The first 39 characters fill a chunk; the other 6 and their line feed form the second.
        // At 45 characters the line stays short of 78, so no break is added.
        QTest::newRow("a long line then a short one")
            << (QString(45, QLatin1Char('a')) + "\nbb\n").toLatin1() << QByteArray()
            << QStringList{"Firmware update started", QString(39, QLatin1Char('a')),
                           QString(45, QLatin1Char('a')) + "\n", QString(45, QLatin1Char('a')) + "\nbb\n"}
            << -1;

        // Output that keeps coming is no silence, however long the whole takes.
        QTest::newRow("100 characters byte by byte, over twice the silence limit")
            << hundred.toLatin1() << QByteArray("1") << hundredChunks << 1000;

        QTest::newRow("prints nothing") << QByteArray() << QByteArray() << QStringList{"Firmware update started"} << -1;
    }
    void relaysAccumulatedOutput()
    {
        QFETCH(QByteArray, output);
        QFETCH(QByteArray, piece);
        QFETCH(QStringList, expected);
        QFETCH(int, silenceLimitMs);
        qputenv("MAROVEX_BOOTLOADER_OUTPUT", output);
        // For an empty piece the variable stays unset, as init left it, instead of being set to an
        // empty value.
        if (!piece.isEmpty())
            qputenv("MAROVEX_BOOTLOADER_PIECE", piece);

        QtMessageHandler previous = qInstallMessageHandler(captureMessage);
        ShellCommand command;
        QSignalSpy spy(&command, &ShellCommand::newMessage);
        const bool result = command.run(bootloader, {}, silenceLimitMs);
        // The handler is put back before the first check, since a failing check returns at once
        // and would leave it installed for later tests.
        qInstallMessageHandler(previous);
        QVERIFY(!result);
        QCOMPARE(emissions(spy), expected);
        QVERIFY(!command.running);
        QVERIFY(command.success);
        // Every emission is logged as well, after the start.
        QStringList expectedLog{"Firmware update started"};
        // mid(1) skips the start message, which is logged without quotes and therefore already
        // stands in the expected list.
        for (const QString& text : expected.mid(1))
            expectedLog << logged(text);
        // Whatever was logged before the start, such as the command line, is cut off before the
        // comparison.
        QCOMPARE(capturedLog.mid(capturedLog.indexOf("Firmware update started")), expectedLog);
    }

    void successFollowsExitStatus_data()
    {
        QTest::addColumn<QByteArray>("exitStatus");
        QTest::addColumn<bool>("success");
        QTest::newRow("status 0") << QByteArray("0") << true;
        QTest::newRow("status 1") << QByteArray("1") << false;
        QTest::newRow("status 3") << QByteArray("3") << false;
    }
    void successFollowsExitStatus()
    {
        QFETCH(QByteArray, exitStatus);
        QFETCH(bool, success);
        qputenv("MAROVEX_BOOTLOADER_OUTPUT", "failing\n");
        // Both variables must be set before run starts the program, which gets a copy of the
        // environment at that moment.
        qputenv("MAROVEX_BOOTLOADER_EXIT", exitStatus);

        ShellCommand command;
        QSignalSpy spy(&command, &ShellCommand::newMessage);
        QVERIFY(!command.run(bootloader, {}));
        QCOMPARE(command.success, success);
        // A failing program's output is relayed like any other.
        QCOMPARE(emissions(spy), (QStringList{"Firmware update started", "failing\n"}));
    }

    // A stuck program would otherwise hold the job, and the window, for good.
    void silentProgramIsEnded_data()
    {
        QTest::addColumn<bool>("closesOutput");
        QTest::newRow("output open") << false;
        // The end of the output is not the end of the program: here the pipe closes while the
        // process lives on, and the silence limit has to catch that as well.
        QTest::newRow("output closed, still running") << true;
    }
    void silentProgramIsEnded()
    {
        QFETCH(bool, closesOutput);
        qputenv("MAROVEX_BOOTLOADER_OUTPUT", "Erasing\n");
        qputenv("MAROVEX_BOOTLOADER_PAUSE", "20000"); // then it would exit with 0
        if (closesOutput)
            qputenv("MAROVEX_BOOTLOADER_CLOSE", "1");

        QtMessageHandler previous = qInstallMessageHandler(captureMessage);
        ShellCommand command;
        QSignalSpy spy(&command, &ShellCommand::newMessage);
        // A limit of 300 ms against a pause of 20 seconds: run can only return soon by ending the
        // program itself.
        QVERIFY(!command.run(bootloader, {}, 300));
        qInstallMessageHandler(previous);

        // Left alone, the program would exit with 0, so false here comes from the forced end.
        QVERIFY(!command.success);
        QVERIFY(!command.running);
        QCOMPARE(emissions(spy), (QStringList{"Firmware update started", "Erasing\n"}));
        // The limit is given in milliseconds but logged in seconds, so 300 appears as 0.3.
        QVERIFY2(capturedLog.contains("Firmware update ended: no output for 0.3 s"),
                 qPrintable(capturedLog.join('\n')));
    }

    void argumentWithBlanksStaysOneArgument()
    {
        QTemporaryDir dir;
        const QString argsFile = dir.filePath("args.txt");
        // Neither the folder nor the file is created; the path is just an argument with a blank in
        // it.
        const QString firmware = dir.filePath("fw folder/fw.hex");
        qputenv("MAROVEX_BOOTLOADER_OUTPUT", "");
        qputenv("MAROVEX_BOOTLOADER_ARGS", QFile::encodeName(argsFile));

        QtMessageHandler previous = qInstallMessageHandler(captureMessage);
        ShellCommand command;
        command.run(bootloader, {"-p", "/dev/ttyUSB0", firmware});
        qInstallMessageHandler(previous);

        QFile received(argsFile);
        QVERIFY(received.open(QIODevice::ReadOnly));
        // The program lists one argument per line, so a split at the blank would show as two
        // lines, the first ending in "fw" and the second starting with "folder".
        QCOMPARE(QString::fromUtf8(received.readAll()), "-p\n/dev/ttyUSB0\n" + firmware + "\n");
        // The log joins the arguments with blanks and so cannot show where one ends, which is why
        // the list written by the program is compared too.
        QVERIFY(capturedLog.contains("Firmware update command line: \"" + bootloader + " -p /dev/ttyUSB0 " + firmware +
                                     "\""));
    }

    void missingProgramFailsToStart()
    {
        QTemporaryDir dir;
        QtMessageHandler previous = qInstallMessageHandler(captureMessage);
        ShellCommand command;
        QSignalSpy spy(&command, &ShellCommand::newMessage);
        // A path in a new, empty temporary folder is certain not to exist.
        QVERIFY(!command.run(dir.filePath("no-such-tool"), {"-p", "/dev/ttyUSB0"}));
        qInstallMessageHandler(previous);

        // The failure message takes the place of the start message, so a listener gets exactly one
        // text.
        QCOMPARE(emissions(spy), QStringList{"Firmware update failed to start"});
        QVERIFY(!command.running);
        QVERIFY(!command.success);
        QVERIFY(capturedLog.contains("Firmware update failed to start"));
        QVERIFY(!capturedLog.contains("Firmware update started"));
    }
};

MAROVEX_TEST_MAIN(TestShellCommand)
#include "tst_shellcommand.moc"
