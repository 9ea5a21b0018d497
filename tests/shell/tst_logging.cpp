/*
 * Checks the application's message handler, which writes each message to the log file and to
 * standard error. The tests point logFilePath at a file in a temporary folder, divert standard
 * error into a second file, log something and compare both. Some call the handler directly to
 * control the message context, others install it and go through Qt's logging streams. A fatal
 * message aborts the process, so that case runs this same executable again as a child and reads
 * the log it left behind.
 */
#include "appscreen.h"
#include "logging.h"
#include "paths.h"

#include "testenv.h"

#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The surrounding parentheses form capture group 1, so patterns built on this one number their own
// groups from 2. There is no anchor here; the users add it.
const QString stampPattern = QStringLiteral(R"((\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}))");

// Sends file descriptor 2 into a file while it lives.
class StderrCapture {
public:
    explicit StderrCapture(const QString& path) : path(path)
    {
        // Text still buffered belongs to the old target and has to go out before the descriptor is
        // switched.
        std::fflush(stderr);
        // The duplicate keeps the original target open, so release can put it back on descriptor
        // 2.
        saved = ::dup(2);
        // Truncating matters because the tests use the same capture file name one after another.
        // Once descriptor 2 refers to the file, fd itself is no longer needed and is closed.
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, 2);
        ::close(fd);
    }
    // Restores standard error even when a failed check leaves the test before its own release
    // call.
    ~StderrCapture() { release(); }
    // Puts standard error back and returns what was captured. A second call, such as the one from
    // the destructor, finds saved at -1, leaves the descriptors alone and just reads the file
    // again.
    QByteArray release()
    {
        if (saved >= 0) {
            // The flush has to come before the switch back, or buffered output would miss the
            // capture file.
            std::fflush(stderr);
            ::dup2(saved, 2);
            ::close(saved);
            saved = -1;
        }
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private:
    QString path;
    int saved = -1;
};

// Returns the non-empty lines, or an empty list when the file cannot be opened, so a missing log
// shows up as a wrong line count.
QStringList readLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    return QString::fromLocal8Bit(file.readAll()).split('\n', Qt::SkipEmptyParts);
}

// The line without its timestamp; fails the test when the stamp is malformed.
QString stripStamp(const QString& line)
{
    static const QRegularExpression re('^' + stampPattern + ' ');
    const auto match = re.match(line);
    // The marker in front of the line makes the caller's comparison fail and shows the offending
    // line in its message.
    if (!match.hasMatch())
        return QStringLiteral("<no timestamp> ") + line;
    return line.mid(match.capturedLength());
}

// Runs in the process started by fatalLineWrittenBeforeAbort, which passes the log path in the
// environment. If qFatal came back, the normal return would make the parent's check for a crash
// exit fail.
int childMain(int, char**)
{
    // A fatal message still reaches the file before the process aborts.
    logFilePath = qEnvironmentVariable("MAROVEX_TEST_LOG");
    qInstallMessageHandler(AppMessageHandler);
    qFatal("Cannot go on");
    return 0;
}
// A static object, so the entry is registered before main starts.
testenv::ChildEntry child(childMain);

class LoggingThread : public QThread {
public:
    LoggingThread(int id, int count, QString payload) : id(id), count(count), payload(std::move(payload)) {}
    void run() override
    {
        // Each line carries the thread's id and a running number, which makes it unique. noquote
        // keeps the strings free of quotation marks, so the line can be matched as T1 N2 and the
        // payload.
        for (int n = 0; n < count; ++n)
            qInfo().noquote() << QStringLiteral("T%1 N%2").arg(id).arg(n) << payload;
    }

private:
    int id;
    int count;
    QString payload;
};

} // namespace

class TestLogging : public QObject {
    Q_OBJECT

    QTemporaryDir tmp;
    QString logPath;

private slots:
    void init()
    {
        // Runs before each test and each data row: the cached paths are dropped and the log file
        // is removed, so line counts start from zero.
        clearPathCaches();
        logPath = tmp.filePath(QStringLiteral("Marovex360.log"));
        QFile::remove(logPath);
        logFilePath = logPath;
    }

    void cleanup()
    {
        // Null brings back Qt's default handler, so later messages do not end up in the log of a
        // finished test.
        qInstallMessageHandler(nullptr);
        clearPathCaches();
    }

    void lineFormats_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QByteArray>("sourceFile");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("levelAndText");

        QTest::newRow("info") << int(QtInfoMsg) << QByteArray() << "Application start"
                              << "Info: Application start";
        QTest::newRow("debug") << int(QtDebugMsg) << QByteArray() << "scene says hi"
                               << "Debug: scene says hi";
        QTest::newRow("warning with source") << int(QtWarningMsg) << QByteArray("src/link/pmvxcomms.cpp") << "Port busy"
                                             << "Warning: Port busy";
        QTest::newRow("critical with source") << int(QtCriticalMsg) << QByteArray("app.cpp") << "Disk full"
                                              << "Critical: Disk full";
        QTest::newRow("info with blanks and quotes")
            << int(QtInfoMsg) << QByteArray("x.cpp") << "Template dir: \"/a b\""
            << "Info: Template dir: \"/a b\"";
    }

    void lineFormats()
    {
        QFETCH(int, type);
        QFETCH(QByteArray, sourceFile);
        QFETCH(QString, message);
        QFETCH(QString, levelAndText);

        // The context stores just the pointer, so sourceFile has to outlive it. Rows without a
        // source pass null, as a build without file information would.
        const QMessageLogContext context(sourceFile.isEmpty() ? nullptr : sourceFile.constData(), 42, "function",
                                         "default");
        // The two times around the call give the window in which the line's stamp must lie.
        const QDateTime before = QDateTime::currentDateTime();
        StderrCapture capture(tmp.filePath(QStringLiteral("stderr.txt")));
        AppMessageHandler(QtMsgType(type), context, message);
        const QByteArray err = capture.release();
        const QDateTime after = QDateTime::currentDateTime();

        const QStringList lines = readLines(logPath);
        QCOMPARE(lines.size(), 1);
        const QString& line = lines.first();
        QCOMPARE(stripStamp(line), levelAndText);
        // The stamp takes 23 characters: 10 for the date, a blank and 12 for the time with
        // milliseconds.
        const QDateTime stamp = QDateTime::fromString(line.left(23), QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
        QVERIFY2(stamp >= before.addMSecs(-1) && stamp <= after, qPrintable(line));

        // The source location goes to standard error alone. For app.cpp the line there ends in a
        // tab and (app.cpp:42), while the log file has the bare line.
        const QByteArray suffix = sourceFile.isEmpty() ? QByteArray() : "\t(" + sourceFile + ":42)";
        QCOMPARE(err, line.toLatin1() + suffix + '\n');
    }

    void streamComposition()
    {
        // Labels plain, strings quoted, numbers in their shortest form, no trailing blank.
        qInstallMessageHandler(AppMessageHandler);
        StderrCapture capture(tmp.filePath(QStringLiteral("stderr.txt")));
        // The label is a plain character literal and stays unquoted; the QString after it gets
        // quotes from the stream.
        qInfo() << "AppName:" << QStringLiteral("Marovex 360");
        qInfo() << "Value:" << 1.0 << 2.5 << 7;
        capture.release();

        const QStringList lines = readLines(logPath);
        QCOMPARE(lines.size(), 2);
        QCOMPARE(stripStamp(lines[0]), QStringLiteral("Info: AppName: \"Marovex 360\""));
        QCOMPARE(stripStamp(lines[1]), QStringLiteral("Info: Value: 1 2.5 7"));
    }

    void environmentBlock()
    {
        // The 2.5 must come out as SettingsScaleFactor alone. No screen has been measured, so the
        // sizes are logged as 0 and ScaleFactor as 1.
        AppScreen screen(2.5);
        screen.appExecutable = QStringLiteral("/opt/m/marovex360");
        screen.appDirectory = QStringLiteral("/opt/m");
        qInstallMessageHandler(AppMessageHandler);
        StderrCapture capture(tmp.filePath(QStringLiteral("stderr.txt")));
        logEnvironment(QStringLiteral("Marovex 360"), QStringLiteral("1.8.0"), screen);
        capture.release();

        auto quoted = [](const QString& s) { return '"' + s + '"'; };
        // The whole block is compared, so an added, missing or reordered line fails the test.
        const QStringList expected = {
            "Info: AppName: \"Marovex 360\"",
            "Info: AppVersion: \"1.8.0\"",
            "Info: AppExecutable: \"/opt/m/marovex360\"",
            "Info: AppDirectory: \"/opt/m\"",
            "Info: WorkingDirectory: " + quoted(QDir::currentPath()),
            "Info: CpuArchitecture: " + quoted(QSysInfo::currentCpuArchitecture()),
            "Info: KernelType: " + quoted(QSysInfo::kernelType()),
            "Info: KernelVersion: " + quoted(QSysInfo::kernelVersion()),
            "Info: OperatingSystem: " + quoted(QSysInfo::productType()) + ' ' + quoted(QSysInfo::productVersion()),
            "Info: PhysicalSizeHeight: 0",
            "Info: PhysicalDpi: 0",
            "Info: LogicalDpi: 0",
            "Info: SizeHeight: 0",
            "Info: GeometryHeight: 0",
            "Info: AvailableSizeHeight: 0",
            "Info: AvailableGeometryHeight: 0",
            "Info: AvailableVirtualGeometryHeight: 0",
            "Info: AvailableVirtualSizeHeight: 0",
            "Info: VirtualGeometryHeight: 0",
            "Info: VirtualSizeHeight: 0",
            "Info: CalculatedScaleFactor: 0",
            "Info: SettingsScaleFactor: 2.5",
            "Info: ScaleFactor: 1",
        };
        QStringList actual;
        for (const QString& line : readLines(logPath))
            actual << stripStamp(line);
        QCOMPARE(actual, expected);
    }

    void resetRemovesPreviousLog()
    {
        {
            QFile old(logPath);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("2026-01-01 00:00:00.000 Info: previous run\n");
        }
        resetLog();
        QVERIFY(!QFile::exists(logPath));
        resetLog(); // a missing file is fine

        qInstallMessageHandler(AppMessageHandler);
        StderrCapture capture(tmp.filePath(QStringLiteral("stderr.txt")));
        qInfo() << "Application start";
        capture.release();
        const QStringList lines = readLines(logPath);
        // A single line shows that nothing of the previous run survived and that logging creates
        // the file anew.
        QCOMPARE(lines.size(), 1);
        QCOMPARE(stripStamp(lines.first()), QStringLiteral("Info: Application start"));
    }

    void unopenableLogKeepsStderr()
    {
        // A folder where the file should be: the line still reaches standard error.
        logFilePath = tmp.filePath(QStringLiteral("a-folder"));
        QVERIFY(QDir().mkpath(logFilePath));
        StderrCapture capture(tmp.filePath(QStringLiteral("stderr.txt")));
        AppMessageHandler(QtWarningMsg, QMessageLogContext(), QStringLiteral("Nowhere to write"));
        const QByteArray err = capture.release();
        // The message ends the line here because the empty context has no source file to append.
        QVERIFY2(err.endsWith(" Warning: Nowhere to write\n"), err.constData());
        QVERIFY(QFileInfo(logFilePath).isDir());
    }

    void manyThreadsWriteWholeLines_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("perThread");

        // Long lines make a torn write likely if a line ever went out in pieces.
        QTest::newRow("long lines") << 1500 << 250;
        // Beyond the text stream's own buffer, which flushes on its own in the middle of a message.
        QTest::newRow("lines longer than the stream buffer") << 40000 << 25;
    }

    // Eight threads and the main thread log at the same time; every line must arrive whole and
    // exactly once in both outputs. For the long lines that makes 9 * 250 = 2250 lines.
    void manyThreadsWriteWholeLines()
    {
        QFETCH(int, length);
        QFETCH(int, perThread);
        constexpr int threads = 8;
        const QString payload = QString(length, QLatin1Char('x')) + QStringLiteral("|end");
        qInstallMessageHandler(AppMessageHandler);
        StderrCapture capture(tmp.filePath(QStringLiteral("stderr.txt")));
        // QThread objects can be neither copied nor moved, so the vector holds them through
        // pointers.
        std::vector<std::unique_ptr<LoggingThread>> workers;
        workers.reserve(threads);
        for (int t = 0; t < threads; ++t)
            workers.push_back(std::make_unique<LoggingThread>(t, perThread, payload));
        for (auto& w : workers)
            w->start();
        // Calling run directly executes the loop in the current thread, with the next free id of
        // 8.
        LoggingThread(threads, perThread, payload).run(); // the main thread logs meanwhile
        // All threads must have finished before the capture is released, or their last lines would
        // go to the real standard error.
        for (auto& w : workers)
            w->wait();
        const QByteArray err = capture.release();

        // Group 1 is the stamp, 2 the thread id, 3 the line's number and 4 the payload.
        const QRegularExpression re('^' + stampPattern + QStringLiteral(R"( Info: T(\d+) N(\d+) (x+\|end)$)"));
        QSet<QString> seen;
        const QStringList lines = readLines(logPath);
        QCOMPARE(lines.size(), (threads + 1) * perThread);
        for (const QString& line : lines) {
            const auto m = re.match(line);
            // The pattern accepts a run of x of any length, so the payload is also compared in
            // full to catch a shortened line.
            QVERIFY2(m.hasMatch() && m.captured(4) == payload, qPrintable(line.left(80)));
            seen.insert(m.captured(2) + ':' + m.captured(3));
        }
        // With the line count already right, as many distinct pairs of thread and number mean that
        // no line is lost or doubled.
        QCOMPARE(seen.size(), (threads + 1) * perThread);
        QCOMPARE(err.count('\n'), (threads + 1) * perThread);
    }

    void fatalLineWrittenBeforeAbort()
    {
        QTemporaryDir home;
        QProcess proc;
        // The child gets an environment of its own with a temporary home, plus the path of the log
        // that this process reads afterwards.
        QProcessEnvironment env = testenv::childEnvironment(home.path());
        env.insert(QStringLiteral("MAROVEX_TEST_LOG"), logPath);
        proc.setProcessEnvironment(env);
        proc.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(testenv::childArgument)});
        QVERIFY(proc.waitForFinished(60000));
        // The abort after a fatal message counts as a crash exit, which shows that the child
        // really reached qFatal.
        QCOMPARE(proc.exitStatus(), QProcess::CrashExit);
        const QStringList lines = readLines(logPath);
        QCOMPARE(lines.size(), 1);
        QCOMPARE(stripStamp(lines.first()), QStringLiteral("Fatal: Cannot go on"));
    }
};

MAROVEX_TEST_MAIN(TestLogging)
#include "tst_logging.moc"
