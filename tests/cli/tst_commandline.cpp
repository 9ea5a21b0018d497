// The command line through the real executable, each run with a fresh HOME: usage, help, the
// copy job against card folders (compared with the window's job), the listings against real
// mounts, and the controller commands against the simulator.
#include "../sensors/sensorfixture.h"
#include "appcontroller.h"
#include "cardfiles.h"
#include "mountguard.h"
#include "simulator.h"
#include "testenv.h"
#include "xxh64.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QXmlStreamReader>

#include <csignal>

#include <memory>

using namespace cardfiles;

namespace {

// A small stitching template with three videos and three images, one of each per camera, every
// angle and offset zero. It is enough for the copy job to produce project files such as
// CLIP0001_reef_autopano.kava, and makeCards writes it to reef.kava in the test's folder.
const char* const templateXml = R"(<?xml version="1.0" encoding="UTF-8"?>
<kava version="2.3">
  <videos><video file="a.MOV" dt="1"/><video file="b.MOV" dt="1"/><video file="c.MOV" dt="1"/></videos>
  <pano version="4.4">
    <images>
      <image id="0"><def filename="a.jpg"/><camera yaw="0" pitch="0" roll="0" offset_x="0" offset_y="0"/></image>
      <image id="1"><def filename="b.jpg"/><camera yaw="0" pitch="0" roll="0" offset_x="0" offset_y="0"/></image>
      <image id="2"><def filename="c.jpg"/><camera yaw="0" pitch="0" roll="0" offset_x="0" offset_y="0"/></image>
    </images>
  </pano>
  <output file="x.kava"/>
</kava>
)";

// What each test card holds: two videos, two photos spread over two media folders, and one file
// that is neither. Many expected numbers below follow from it: a card reports "2/2 videos and 2/2
// photos; 1 other files not copied", three cards give 12 copies, and a finished copy job verifies
// 13 files with its log copy. A change to this list means changing them too.
const QStringList cardMedia = {"DCIM/100MEDIA/CLIP0001.MOV", "DCIM/100MEDIA/CLIP0002.MOV", "DCIM/100MEDIA/IMG_0003.JPG",
                               "DCIM/101MEDIA/IMG_0004.DNG", "MISC/notes.txt"};

// What one run of the executable left behind. The exit codes expected below are 0 for done, 1 for
// a job that ran and failed, was refused or was stopped, 2 for a usage error and 3 for a job that
// could not start. The initial -1 is none of these, so a run that did not end normally fails every
// comparison.
struct Result {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
    QByteArray untilSignal; // what standard output had when a signal was sent
    // Empty lines are dropped, so the newline that ends the output adds no empty entry and last()
    // gives the last line with text.
    QStringList outLines() const { return QString::fromLocal8Bit(out).split('\n', Qt::SkipEmptyParts); }
    QStringList errLines() const { return QString::fromLocal8Bit(err).split('\n', Qt::SkipEmptyParts); }
    // The two texts go through one arg call with two arguments, which fills %2 and %3 in a single
    // pass. With two separate calls, a "%3" inside the program's own output would be replaced by
    // the error text.
    QString describe() const { return QString("exit %1\nout:\n%2\nerr:\n%3").arg(exitCode).arg(out, err); }
};

} // namespace

// Every test works inside the temporary folder "work": the cards, the destinations and the HOME of
// the child processes all lie below it. A typical test prepares files or a simulator, calls run or
// interrupt, then checks the exit code, both output streams and the files on disk.
class TestCommandLine : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> work;

    // run starts the executable with "work" as its working directory, so an argument "dest" and
    // path("dest") name the same folder. interrupt sets no working directory, which is why its
    // callers pass absolute paths.
    QString path(const QString& relative) const { return work->filePath(relative); }
    // The application's data folder under the child's HOME, holding its INI file, its logs and
    // offloads.sqlite. Several tests take the absence of this folder as proof that a command wrote
    // nothing there, so nothing may create it before those commands run.
    QString supportDir() const { return path("root/home/.local/share/Marovex 360"); }
    // The log of the commands. The window writes Marovex360.log in the same folder, and ownLog
    // checks that the two stay apart.
    QString logFile() const { return supportDir() + "/Marovex360-cli.log"; }
    QString cardRoot(int n) const { return path(QString("cards/card%1").arg(n)); }

    // The built executable, or a copy of it in an application folder of the test's own.
    QString program = MAROVEX_BIN_DIR "/marovex360";

    // Runs the executable to its end and collects its output. The HOME below path("root") is
    // shared by all runs of one test, so a later command finds the INI file, the ledger and the
    // log that an earlier one left; eraseCardsAfterCopy and eraseOnlyWhatWasDownloaded depend on
    // that.
    Result run(const QStringList& args, int timeoutMs = 120000)
    {
        QProcess process;
        process.setProcessEnvironment(testenv::childEnvironment(path("root")));
        process.setWorkingDirectory(work->path());
        process.start(program, args);
        Result result;
        // A run that outlasts the timeout is killed, and the second wait lets QProcess take note
        // of its end. It then counts as crashed, so the exit code becomes -1, while the output it
        // had written so far is still read for the failure message.
        if (!process.waitForFinished(timeoutMs)) {
            process.kill();
            process.waitForFinished();
        }
        result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        result.out = process.readAllStandardOutput();
        result.err = process.readAllStandardError();
        return result;
    }

    // Runs the command until its output has waitFor, then sends SIGINT; exitCode -1 when it never
    // showed waitFor or did not end normally.
    Result interrupt(const QStringList& args, const QByteArray& waitFor)
    {
        QProcess process;
        process.setProcessEnvironment(testenv::childEnvironment(path("root")));
        process.start(MAROVEX_BIN_DIR "/marovex360", args);
        Result result;
        // A process that did not start leaves the default result: exit code -1 and no output.
        if (!process.waitForStarted(30000))
            return result;
        QElapsedTimer timer;
        timer.start();
        // The loop ends when the text has appeared, after 60 s, or when the process is gone. The
        // output is gathered in result.out before it is searched, so a text that arrives split
        // over two reads is still found.
        while (!result.out.contains(waitFor) && timer.elapsed() < 60000 && process.state() == QProcess::Running) {
            process.waitForReadyRead(100);
            result.out += process.readAllStandardOutput();
        }
        // Decided before the signal is sent: a text that turns up only in the output written while
        // stopping does not count as seen.
        const bool seen = result.out.contains(waitFor);
        // Kept apart from the full output so that a test can tell what the job had reported before
        // it was asked to stop. interruptedCopy uses it to make sure that the slow card was not
        // finished already.
        result.untilSignal = result.out;
        // A process that has ended has no id: kill(0) would signal this test's own process group.
        if (process.processId() > 0)
            ::kill(pid_t(process.processId()), SIGINT);
        // The wait is long because a command that receives SIGINT first finishes the work in hand,
        // then reports and exits by itself.
        process.waitForFinished(120000);
        result.out += process.readAllStandardOutput();
        result.err = process.readAllStandardError();
        // A process that dies of the signal instead of handling it has no normal exit and keeps
        // -1. A test that expects 1 from here has therefore shown three things: the text appeared,
        // the signal was handled, and the command chose its own status.
        if (seen && process.exitStatus() == QProcess::NormalExit)
            result.exitCode = process.exitCode();
        return result;
    }

    // Fills the three card folders. The content names both the camera and the file, for example
    // "camera 2: DCIM/100MEDIA/CLIP0002.MOV", so no two files are equal and a copy filed under the
    // wrong camera or name shows in its bytes. That example is 36 bytes long (10 for the prefix,
    // 26 for the name), a length verifyAfterCopy relies on.
    void makeCards()
    {
        for (int n = 1; n <= 3; ++n) {
            for (const QString& name : cardMedia)
                QVERIFY(writeFile(cardRoot(n) + "/" + name, "camera " + QByteArray::number(n) + ": " + name.toUtf8()));
        }
        QVERIFY(writeFile(path("reef.kava"), templateXml));
    }

    // Enters a simulator's device in the INI file that the command will read, so it has to be
    // called before the run. The folder is made first, since on a fresh HOME it does not exist
    // yet. The local QSettings writes its changes out when it is destroyed at the end of this
    // method, before the caller starts a process.
    void useDevice(const QString& device)
    {
        QDir().mkpath(supportDir());
        QSettings settings(supportDir() + "/Marovex360.ini", QSettings::IniFormat);
        settings.setValue("SerialPorts", device);
    }

    QStringList logLines() const { return QString::fromUtf8(readFile(logFile())).split('\n', Qt::SkipEmptyParts); }

    // Other tests may mount volumes meanwhile: of several named for one card, the last is selected.
    static int cardUnlessLater(const QStringList& paths, int at, int card)
    {
        // Looks only at the entries after the one in question. With paths rig360_2 at 0 and
        // another volume ending in 360_2 at 3, the call for card 2 at 0 gives 0, meaning that the
        // listing must show "-" there; without the second volume it gives 2.
        for (int i = at + 1; i < paths.size(); ++i) {
            if (paths.at(i).contains("360") && paths.at(i).endsWith(QString::number(card)))
                return 0;
        }
        return card;
    }

    // Compares the end of each line because a log line starts with its time, as in "2026-12-31
    // 10:00:00.000 Info: Start.", which no test can predict.
    static bool hasLine(const QStringList& lines, const QString& text)
    {
        for (const QString& line : lines) {
            if (line.endsWith(text))
                return true;
        }
        return false;
    }

private slots:
    // Qt Test calls this before every test function and before every row of a data-driven one, so
    // each row starts with an empty folder and a HOME without settings, ledger or log.
    void init()
    {
        // The new folder is created before the old object is released, and releasing it deletes
        // the previous test's folder. Nothing from an earlier test can be found through path()
        // afterwards.
        work = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/marovex-cli-XXXXXX");
        QVERIFY(work->isValid());
        // firmwareUpdate points this at its own copy of the executable, and that copy goes away
        // with its folder. Without the reset, later tests would start a program that no longer
        // exists.
        program = MAROVEX_BIN_DIR "/marovex360";
    }

    // Each row gives the arguments, the whole message after the "marovex360: " prefix, and the
    // beginning of the usage line that follows. Once a command has been recognised its own usage
    // is expected; without one it is the general usage.
    void usageErrors_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("usage");
        // A first argument that is no command is the window's (tst_startup); after an option of ours it is an error.
        QTest::newRow("unknown command") << QStringList{"--json", "frobnicate"} << "unknown command \"frobnicate\""
                                         << "Usage: marovex360 [COMMAND";
        QTest::newRow("only an option") << QStringList{"--json"} << "missing command"
                                        << "Usage: marovex360 [COMMAND";
        QTest::newRow("unknown global option")
            << QStringList{"--json", "--fast", "cards"} << "unknown option \"--fast\""
            << "Usage: marovex360 [COMMAND";
        QTest::newRow("unknown option") << QStringList{"cards", "--all"} << "unknown option \"--all\""
                                        << "Usage: marovex360 cards";
        QTest::newRow("unknown short option") << QStringList{"ports", "-x"} << "unknown option \"-x\""
                                              << "Usage: marovex360 ports";
        QTest::newRow("missing arguments") << QStringList{"copy", "a", "b"} << "copy needs CARD1 CARD2 CARD3 DEST"
                                           << "Usage: marovex360 copy";
        // Here the value is an argument of its own, in the next row it is joined with "=". Both
        // forms have to reach the same range check and give the same message, with the value
        // quoted as it was typed.
        QTest::newRow("tolerance not a number") << QStringList{"match-sensors", "t", "d", "--tolerance", "two"}
                                                << "--tolerance takes a number from 0 to 3600, not \"two\""
                                                << "Usage: marovex360 match-sensors";
        QTest::newRow("negative tolerance") << QStringList{"match-sensors", "t", "d", "--tolerance=-1"}
                                            << "--tolerance takes a number from 0 to 3600, not \"-1\""
                                            << "Usage: marovex360 match-sensors";
        // 12.5 is a valid number but not a whole one, so this row tells the check for whole
        // seconds from a mere check for a number.
        QTest::newRow("offset not whole seconds")
            << QStringList{"match-sensors", "t", "d", "--offset", "12.5"}
            << "--offset takes a whole number of seconds, the cameras behind the controller (negative: ahead), not "
               "\"12.5\""
            << "Usage: marovex360 match-sensors";
        // The limit of 604800 s is seven days of 86400 s; 700000 lies above it.
        QTest::newRow("largest offset beyond a week")
            << QStringList{"match-sensors", "t", "d", "--max-offset=700000"}
            << "--max-offset takes a whole number of seconds from 0 to 604800, not \"700000\""
            << "Usage: marovex360 match-sensors";
        // download takes a port and a folder, so "p" and "d" are used up and "e" is the first
        // argument left over.
        QTest::newRow("extra argument") << QStringList{"download", "p", "d", "e"} << "unexpected argument \"e\""
                                        << "Usage: marovex360 download";
        QTest::newRow("verify without DEST") << QStringList{"verify"} << "verify needs DEST"
                                             << "Usage: marovex360 verify";
        QTest::newRow("option without its value")
            << QStringList{"download", "p", "d", "--project"} << "option \"--project\" needs a value (NAME)"
            << "Usage: marovex360 download";
        QTest::newRow("flag with a value") << QStringList{"reset", "p", "--yes=no"} << "option \"--yes\" takes no value"
                                           << "Usage: marovex360 reset";
        QTest::newRow("erase without --yes")
            << QStringList{"erase-memory", "p"} << "this cannot be undone: add --yes to go ahead"
            << "Usage: marovex360 erase-memory";
        QTest::newRow("reset without --yes")
            << QStringList{"reset", "p"} << "this cannot be undone: add --yes to go ahead"
            << "Usage: marovex360 reset";
        // "-" skips one card and is valid in each position; what is refused is the combination
        // that leaves no card at all.
        QTest::newRow("every card skipped")
            << QStringList{"copy", "-", "-", "-", "d"} << "every card is \"-\": nothing to copy"
            << "Usage: marovex360 copy";
        QTest::newRow("every card left alone")
            << QStringList{"erase-cards", "-", "-", "-"} << "every card is \"-\": nothing to erase"
            << "Usage: marovex360 erase-cards";
        QTest::newRow("force without yes")
            << QStringList{"erase-cards", "a", "b", "c", "--force"} << "--force erases only with --yes"
            << "Usage: marovex360 erase-cards";
        // The option has its value here, but an empty one. That is a different case from
        // "--project" at the end of the line, where the value is missing and the message says so.
        QTest::newRow("backup without a folder")
            << QStringList{"copy", "a", "b", "c", "d", "--backup="} << "--backup needs a folder"
            << "Usage: marovex360 copy";
        QTest::newRow("two template choices")
            << QStringList{"copy", "a", "b", "c", "d", "--template", "t", "--no-template"}
            << "--template and --no-template exclude each other"
            << "Usage: marovex360 copy";
        QTest::newRow("led not 0 or 1") << QStringList{"settings", "p", "--led", "2"} << "--led takes 0 or 1, not \"2\""
                                        << "Usage: marovex360 settings";
        // The value lies just below the lower limit of 0.2, as 361 for the photo timeout lies just
        // above its upper limit of 360.
        QTest::newRow("interval too short") << QStringList{"settings", "p", "--video-interval=0.1"}
                                            << "--video-interval takes a number from 0.2 to 10, not \"0.1\""
                                            << "Usage: marovex360 settings";
        QTest::newRow("interval not a number") << QStringList{"settings", "p", "--photo-interval", "ten"}
                                               << "--photo-interval takes a number from 5 to 120, not \"ten\""
                                               << "Usage: marovex360 settings";
        QTest::newRow("timeout too long") << QStringList{"settings", "p", "--photo-timeout", "361"}
                                          << "--photo-timeout takes a number from 5 to 360, not \"361\""
                                          << "Usage: marovex360 settings";
        // The text has the right form, but February has no 30th day. The command must reject it
        // and not roll it over into March.
        QTest::newRow("clock unreadable") << QStringList{"settings", "p", "--clock", "2026-02-30 10:00:00"}
                                          << "--clock takes now or \"yyyy-MM-dd hh:mm:ss\", not \"2026-02-30 "
                                             "10:00:00\""
                                          << "Usage: marovex360 settings";
    }

    // One line saying what, the usage, nothing on standard output, and the log and INI left alone.
    void usageErrors()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        QFETCH(QString, usage);
        const Result result = run(args);
        // QVERIFY2 with describe() is used for exit codes throughout, since a failure then prints
        // the command's whole output, where QCOMPARE would show just two numbers.
        QVERIFY2(result.exitCode == 2, qPrintable(result.describe()));
        QVERIFY(result.out.isEmpty());
        const QStringList lines = result.errLines();
        QVERIFY2(lines.size() >= 2, qPrintable(result.describe()));
        QCOMPARE(lines.at(0), "marovex360: " + message);
        QVERIFY2(lines.at(1).startsWith(usage), qPrintable(lines.at(1)));
        // The folder would appear as soon as the command opened its log or its settings. The check
        // works because init gave this row a fresh HOME and nothing here calls useDevice or writes
        // to the folder.
        QVERIFY(!QFileInfo::exists(supportDir()));
    }

    void helpAndVersion()
    {
        Result result = run({"--version"});
        QCOMPARE(result.exitCode, 0);
        // The whole output is compared, newline included, so this line has to change with every
        // new version number.
        QCOMPARE(result.out, QByteArray("marovex360 1.8.0\n"));

        result = run({"--help"});
        QCOMPARE(result.exitCode, 0);
        const QString help = QString::fromLocal8Bit(result.out);
        QVERIFY(help.startsWith("Usage: marovex360 [COMMAND"));
        // For each name here the general help must have an entry, and the command must have a help
        // text of its own.
        const QStringList commands = {"cards", "ports",         "copy",   "download", "erase-memory", "settings",
                                      "reset", "match-sensors", "verify", "stitch",   "firmware"};
        for (const QString& command : commands) {
            // Commands are looked for at the start of a line, indented by two spaces and followed
            // by a space. A name that is merely mentioned in a sentence, or that starts a longer
            // name, does not match.
            QVERIFY2(help.contains("\n  " + command + " "), qPrintable(command));
            // The help option is tried in its long form after the command, and in its short form
            // with a global option before the command. Both must print the command's usage to
            // standard output and exit with 0, unlike the usage errors, which go to standard error
            // with 2.
            for (const QStringList& args : {QStringList{command, "--help"}, QStringList{"--json", command, "-h"}}) {
                result = run(args);
                QCOMPARE(result.exitCode, 0);
                QVERIFY2(result.out.startsWith("Usage: marovex360 " + command.toUtf8()), result.out.constData());
                QVERIFY(result.err.isEmpty());
            }
        }
        // Help touches no file: help2man runs it while building.
        QVERIFY(!QFileInfo::exists(supportDir()));
    }

    // The stitch jobs' reports and status; the stitching itself is tested with the window's jobs.
    void stitchReports_data()
    {
        // Qt Test builds the rows before init has made the folder for them, so path() cannot be
        // used here. The expected texts carry %1 instead, and stitchReports fills in the folder
        // once it exists. The other data functions keep to relative paths for the same reason.
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QStringList>("out");
        QTest::addColumn<QStringList>("err");
        // The first entry is the photo report, the second the video report. The rows pick from
        // this list: mid(0, 1) gives just the photo line and mid(1) just the video line, while no
        // option and both options together expect the two in this order.
        const QStringList none{"No photo takes to stitch in %1.", "No video takes to stitch in %1."};
        QTest::newRow("both") << QStringList() << "empty" << 0 << none << QStringList();
        QTest::newRow("both chosen") << QStringList{"--photos", "--videos"} << "empty" << 0 << none << QStringList();
        QTest::newRow("photos") << QStringList{"--photos"} << "empty" << 0 << QStringList(none.mid(0, 1))
                                << QStringList();
        QTest::newRow("videos") << QStringList{"--videos"} << "empty" << 0 << QStringList(none.mid(1)) << QStringList();
        QTest::newRow("missing folder") << QStringList{"--videos"} << "missing" << 1 << QStringList()
                                        << QStringList{"Error: The folder %1 does not exist."};
    }

    void stitchReports()
    {
        QFETCH(QStringList, options);
        QFETCH(QString, folder);
        QFETCH(int, exitCode);
        QFETCH(QStringList, out);
        QFETCH(QStringList, err);
        // The folder is created for "empty" and left out for "missing". An existing folder without
        // takes is a success with a report; a folder that does not exist is an error.
        if (folder == "empty")
            QVERIFY(QDir().mkpath(path(folder)));
        for (QString& line : out)
            line = line.arg(path(folder));
        for (QString& line : err)
            line = line.arg(path(folder));
        // The folder is passed as a relative name, while the expected lines hold path(folder). The
        // reports must therefore name the full path, whatever the user typed.
        const Result result = run(QStringList{"stitch", folder} + options);
        QVERIFY2(result.exitCode == exitCode, qPrintable(result.describe()));
        QCOMPARE(result.outLines(), out);
        QCOMPARE(result.errLines(), err);
    }

    // The same files and names as the window's job on the same cards, projects included.
    void copyAsTheWindowDoes()
    {
        makeCards();
        {
            // The window's job runs in this process as the reference. waitForDone holds the test
            // until the thread pool is idle, and sendPostedEvents then delivers what the workers
            // queued for this thread. Both must happen inside the block, while the controller that
            // receives those events still exists.
            AppController controller;
            controller.copyFiles(cardRoot(1), cardRoot(2), cardRoot(3), path("window"), path("reef.kava"), "reef");
            QThreadPool::globalInstance()->waitForDone(300000);
            QCoreApplication::sendPostedEvents();
        }
        QStringList expected = treeOf(path("window"));
        // These two checks show that the reference itself holds a copy and a project file. Without
        // them, two empty trees would compare as equal.
        QVERIFY(expected.contains("DCIM/100MEDIA/CLIP0001_reef_cam2.MOV"));
        QVERIFY(expected.contains("DCIM/100MEDIA/CLIP0001_reef_autopano.kava"));

        // Two cards and the template are given relative to the working directory, the second card
        // as an absolute path, so one run covers both ways of naming a folder.
        const Result result = run(
            {"copy", "cards/card1", cardRoot(2), "cards/card3", "cli", "--project", "reef", "--template", "reef.kava"});
        QVERIFY2(result.exitCode == 0, qPrintable(result.describe()));
        QVERIFY(result.err.isEmpty());
        // The window's log is this test's, which has no log file.
        QStringList copied = treeOf(path("cli"));
        // removeOne returns false when the entry is missing, so this line both takes the log out
        // of the comparison and proves that the command wrote it.
        QVERIFY(copied.removeOne("Marovex360.log"));
        // Each job's manifest is named after its destination folder and time.
        for (QStringList* tree : {&expected, &copied}) {
            // The chain file and exactly one first-generation manifest must exist in each tree.
            // After that the whole ascmhl folder is filtered out, because the manifest names
            // differ between the two jobs and would make the trees unequal.
            QVERIFY(tree->removeOne("ascmhl/ascmhl_chain.xml"));
            QCOMPARE(tree->filter(QRegularExpression("^ascmhl/0001_.*Z\\.mhl$")).size(), 1);
            *tree = tree->filter(QRegularExpression("^(?!ascmhl/)"));
        }
        QCOMPARE(copied, expected);
        // The trees were compared by name above; here the media are compared byte by byte. Names
        // alone would not show two cameras' files having been exchanged.
        for (const QString& file : expected) {
            if (file.endsWith(".MOV") || file.endsWith(".JPG") || file.endsWith(".DNG"))
                QCOMPARE(readFile(path("cli/" + file)), readFile(path("window/" + file)));
        }
        // Plain lines, one per report, each card ending with its summary.
        for (int card = 1; card <= 3; ++card)
            QVERIFY(result.outLines().contains(
                QString("Card %1: Copied 2/2 videos and 2/2 photos; 1 other files not copied.").arg(card)));
        // The log must show a run from start to end, with the job's "Done." in it. The copy of the
        // log in the destination is checked for the same word, so it must have been made after the
        // job had logged its end.
        const QStringList log = logLines();
        QVERIFY(hasLine(log, "Info: Application start"));
        QVERIFY(hasLine(log, "Info: Done."));
        QVERIFY(hasLine(log, "Info: Application end"));
        QVERIFY(readFile(path("cli/Marovex360.log")).contains("Done."));
    }

    // A command keeps its own log, replaced at each command, and leaves the window's alone: a window at work
    // meanwhile keeps every line it wrote. The job's log copy is the command's log.
    void ownLog()
    {
        // The window's log is put in place before any command runs, and its two lines must be
        // unchanged after each of the two copies.
        makeCards();
        const QByteArray windowLog = "2026-12-31 10:00:00.000 Info: Application start\n"
                                     "2026-12-31 10:00:01.000 Info: Start.\n";
        QVERIFY(writeFile(supportDir() + "/Marovex360.log", windowLog));
        for (const QString dest : {"dest1", "dest2"}) {
            const Result result = run({"copy", cardRoot(1), cardRoot(2), cardRoot(3), dest, "--no-template"});
            QVERIFY2(result.exitCode == 0, qPrintable(result.describe()));
            QCOMPARE(readFile(supportDir() + "/Marovex360.log"), windowLog);
            const QStringList log = logLines();
            // Exactly one start line after each run. If the second command appended to the log
            // instead of replacing it, this count would be 2 in the second round.
            QCOMPARE(log.filter("Info: Application start").size(), 1);
            QVERIFY(hasLine(log, "Info: Command: \"copy " + cardRoot(1) + " " + cardRoot(2) + " " + cardRoot(3) + " " +
                                     dest + " --no-template\""));
            // Searching for the destination together with the following option ties the log copy
            // to this very job: dest2 must hold the log of the second command, not that of the
            // first.
            QVERIFY(readFile(path(dest + "/Marovex360.log")).contains(" " + dest.toUtf8() + " --no-template\""));
        }
    }

    // --backup: the same job writes every file into the backup folder too, each folder with its manifest.
    void copyWithBackup()
    {
        makeCards();
        const Result result =
            run({"copy", cardRoot(1), cardRoot(2), cardRoot(3), "dest", "--no-template", "--backup", "backup/reef"});
        QVERIFY2(result.exitCode == 0, qPrintable(result.describe()));
        for (int card = 1; card <= 3; ++card)
            QVERIFY2(result.outLines().contains(
                         QString("Card %1: Copied 2/2 videos and 2/2 photos to both folders; 1 other files not copied.")
                             .arg(card)),
                     qPrintable(result.describe()));
        // Only the media are compared between the two folders. The filter leaves out the log and
        // the manifests, which are checked by other means or differ by name.
        const QStringList copies = treeOf(path("dest")).filter(QRegularExpression("^DCIM/"));
        // Three cards with four videos and photos each. The fixed number keeps the comparison with
        // the backup from passing on two equally incomplete trees.
        QCOMPARE(copies.size(), 12);
        QCOMPARE(treeOf(path("backup/reef")).filter(QRegularExpression("^DCIM/")), copies);
        for (const QString& copy : copies)
            QCOMPARE(readFile(path("backup/reef/" + copy)), readFile(path("dest/" + copy)));
        // Each folder must have one manifest of its own, so that either can be verified without
        // the other.
        for (const QString folder : {"dest", "backup/reef"})
            QCOMPARE(treeOf(path(folder)).filter(QRegularExpression("^ascmhl/0001_.*\\.mhl$")).size(), 1);
    }

    // A skipped card is left alone, and the job still closes with "Done." and its log copy.
    void copySkipsCard()
    {
        makeCards();
        const Result result = run({"copy", cardRoot(1), "-", cardRoot(3), "dest", "--no-template"});
        QVERIFY2(result.exitCode == 0, qPrintable(result.describe()));
        const QStringList tree = treeOf(path("dest"));
        // Cards 1 and 3 keep their own numbers although card 2 is skipped; the third card must not
        // move up to cam2.
        QVERIFY(tree.contains("DCIM/100MEDIA/CLIP0001_cam1.MOV"));
        QVERIFY(tree.contains("DCIM/100MEDIA/CLIP0001_cam3.MOV"));
        QVERIFY(!tree.join(' ').contains("cam2"));
        QVERIFY(!tree.join(' ').contains(".kava"));
        QVERIFY(tree.contains("Marovex360.log"));
        QVERIFY(!result.out.contains("Card 2"));
    }

    // erase-cards runs the window's check: it prints each card's lines, erases nothing without --yes, with --yes
    // only the cards whose files all have verified copies, and the others too with --force; --prepare-only writes
    // the prepared card's files and keeps the rest.
    void eraseCardsAfterCopy()
    {
        makeCards();
        // The copy prepares three different cases for the check. Card 1 and card 2 are copied
        // without their notes, which are neither video nor photo, and card 3 is skipped, so none
        // of its five files has a copy.
        Result result = run({"copy", cardRoot(1), cardRoot(2), "-", "dest", "--no-template"});
        QVERIFY2(treeOf(path("dest")).contains("DCIM/101MEDIA/IMG_0004_cam2.DNG"), qPrintable(result.describe()));
        // Without its notes, card 1 has four files left, all of them copied. It becomes the one
        // card that may be erased, while card 2 keeps the same file and is held back by it.
        QVERIFY(QFile::remove(cardRoot(1) + "/MISC/notes.txt"));
        const QStringList cards = {cardRoot(1), cardRoot(2), cardRoot(3)};
        const QStringList card2Lines = {"Card 2: 1 of 5 files have no verified copy:", "  MISC/notes.txt"};
        const QStringList card3Lines = {"Card 3: 5 of 5 files have no verified copy:",
                                        "  DCIM/100MEDIA/CLIP0001.MOV",
                                        "  DCIM/100MEDIA/CLIP0002.MOV",
                                        "  DCIM/100MEDIA/IMG_0003.JPG",
                                        "  DCIM/101MEDIA/IMG_0004.DNG",
                                        "  MISC/notes.txt"};

        result = run(QStringList{"erase-cards"} + cards);
        QVERIFY2(result.exitCode == 1, qPrintable(result.describe()));
        const QStringList out = result.outLines();
        // Other lines may come before the first card's verdict, so the comparison starts at that
        // line and runs to the end of the output. Everything from there on has to match exactly,
        // in the order of the cards.
        const int at = out.indexOf("Card 1: all 4 files have verified copies.");
        QVERIFY2(at >= 0, qPrintable(result.describe()));
        QCOMPARE(out.mid(at), QStringList{"Card 1: all 4 files have verified copies."} + card2Lines + card3Lines);
        QVERIFY(result.errLines().contains("Nothing erased: add --yes to erase the cards."));
        for (const QString& card : cards)
            QVERIFY2(treeOf(card).contains("DCIM/100MEDIA/CLIP0001.MOV"), qPrintable(card));

        // The exit status is 1 although card 1 is erased: two of the three requested cards were
        // refused, and a script must be able to notice that.
        result = run(QStringList{"erase-cards"} + cards + QStringList{"--yes"});
        QVERIFY2(result.exitCode == 1, qPrintable(result.describe()));
        QVERIFY(result.errLines().contains(
            "Card 2: not erased: it holds files without a verified copy (--force erases it all the same)."));
        QVERIFY(result.outLines().contains("Card 1: Erased and prepared."));
        // The complete content of an erased card. No media or media folder files are left, and the
        // file 360_01 carries the card's number, as 360_03 does for the third card below.
        QCOMPARE(treeOf(cardRoot(1)),
                 (QStringList{".disable_osx_metadata", ".metadata_never_index", "360_01", "AutoRun.inf", "MISC/cfg"}));
        QVERIFY(treeOf(cardRoot(2)).contains("MISC/notes.txt"));
        QVERIFY(treeOf(cardRoot(3)).contains("MISC/notes.txt"));

        // Preparing alone needs no --yes. Card 3 still has no verified copy of anything, so the
        // run also shows that missing copies do not stand in the way when nothing is to be
        // deleted.
        result = run({"--json", "erase-cards", "-", "-", cardRoot(3), "--prepare-only"});
        QVERIFY2(result.exitCode == 0, qPrintable(result.describe()));
        QVERIFY2(!result.out.contains("\"check\""), "nothing is checked when nothing is erased");
        QVERIFY(treeOf(cardRoot(3)).contains("360_03"));
        QVERIFY(treeOf(cardRoot(3)).contains("DCIM/100MEDIA/CLIP0001.MOV"));

        result = run({"--json", "erase-cards", "-", cardRoot(2), "-", "--yes", "--force"});
        QVERIFY2(result.exitCode == 0, qPrintable(result.describe()));
        QJsonObject check;
        // Each line is read as an object of its own. The empty piece after the last newline is no
        // valid JSON and gives an empty object, whose type does not match, so it needs no special
        // case.
        for (const QByteArray& line : result.out.split('\n')) {
            const QJsonObject object = QJsonDocument::fromJson(line).object();
            if (object.value("type") == "check")
                check = object;
        }
        QCOMPARE(check.value("card").toInt(), 2);
        QCOMPARE(check.value("files").toInt(), 5);
        // The default of true is on purpose: if the key were missing, toBool would give true and
        // the comparison with false would fail. With the usual default, a missing key would pass
        // unnoticed.
        QCOMPARE(check.value("verified").toBool(true), false);
        QCOMPARE(check.value("unverified").toArray(), QJsonArray{"MISC/notes.txt"});
        QVERIFY(!treeOf(cardRoot(2)).contains("MISC/notes.txt"));
    }

    // Ctrl-C while erase-cards checks: the check stops after the blocks in hand, nothing is erased, exit status 1.
    void interruptedEraseCheck()
    {
        MOUNTTEST_REQUIRE_ROOT();
        mounttest::MountGuard slowCard;
        // Reads from this mounted card are paced, so that the check which reads the files again
        // lasts long enough for the signal to arrive in the middle of it.
        QVERIFY2(slowCard.mountFaultFs({"paced-read"}, {"--read-rate", "2"}), qPrintable(slowCard.lastError()));
        for (int i = 0; i < 3; ++i)
            QVERIFY(writeFile(slowCard.backingPath(QString("DCIM/100MEDIA/CLIP%1.MOV").arg(i, 4, 10, QChar('0'))),
                              QByteArray(1024 * 1024, char('a' + i))));
        // The card must be copied completely first. Only then is the cancelled check the sole
        // reason for not erasing; without verified copies the card would be refused anyway and the
        // test would prove nothing.
        QVERIFY(run({"copy", "-", "-", slowCard.mountPoint(), path("dest"), "--no-template"}).exitCode == 0);

        // The signal goes out at the first report of the checking job. The erasing job reports
        // under a name of its own, so the absence of "erase-cards" in the output below means that
        // it was not begun.
        const Result result =
            interrupt({"--json", "erase-cards", "-", "-", slowCard.mountPoint(), "--yes"}, "\"job\":\"erase-check\"");
        QVERIFY2(result.exitCode == 1, qPrintable(result.describe()));
        QVERIFY(result.err.contains("Stop requested: waiting for the running job to finish."));
        QVERIFY2(result.out.contains("\"lines\":[\"Card 3: the check was cancelled.\"]"),
                 qPrintable(result.describe()));
        QVERIFY2(!result.out.contains("\"erase-cards\""), "nothing erased");
        // The three files are counted through the mounted card itself, independent of what the
        // command reported.
        QCOMPARE(treeOf(slowCard.mountPoint()).size(), 3);
    }

    // Each error is the beginning of the expected line, since some messages go on with a path or a
    // reason from the system. The paths are relative to the working directory that run sets.
    void copyNotStarted_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("error");
        QTest::newRow("missing card folder") << QStringList{"copy", "cards/card1", "cards/nope", "-", "dest"}
                                             << "Card 2: Error: Please choose source (cards/nope)";
        QTest::newRow("root as card") << QStringList{"copy", "/", "cards/card2", "cards/card3", "dest"}
                                      << "Card 1: Error: Invalid source (/)";
        QTest::newRow("bad project name") << QStringList{"copy", "cards/card1", "-", "-", "dest", "--project", "../x"}
                                          << "Card 1: Error: Invalid project name (cards/card1)";
        QTest::newRow("unknown template") << QStringList{"copy", "cards/card1", "-", "-", "dest", "--template", "Reef"}
                                          << "Error: No template \"Reef\": no such file, and no such name in ";
        // The trailing slash makes the two texts differ while the folder is the same, so a plain
        // comparison of the arguments would miss this case.
        QTest::newRow("backup is the destination")
            << QStringList{"copy", "cards/card1", "-", "-", "dest", "--backup", "dest/"}
            << "Error: Please choose a backup folder apart from the destination";
        QTest::newRow("backup inside the destination")
            << QStringList{"copy", "cards/card1", "-", "-", "dest", "--backup", "dest/backup"}
            << "Error: Please choose a backup folder apart from the destination";
        // A regular file stands where a parent folder would have to be, so the folder cannot be
        // created. Unlike missing permissions, this also fails for root.
        QTest::newRow("backup below a file")
            << QStringList{"copy", "cards/card1", "-", "-", "dest", "--backup", "cards/card1/MISC/notes.txt/backup"}
            << "Error: The backup folder cannot be written: ";
    }

    // Nothing is written when the job cannot start, not even for the cards that could.
    void copyNotStarted()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, error);
        makeCards();
        const Result result = run(args);
        QVERIFY2(result.exitCode == 3, qPrintable(result.describe()));
        QVERIFY2(result.errLines().value(0).startsWith(error), qPrintable(result.describe()));
        // In the first row card 1 could have been copied. That no destination exists shows that
        // all cards and options are checked before anything is created.
        QVERIFY(!QFileInfo::exists(path("dest")));
    }

    // A card whose file cannot be written ends the job with 1; the other cards are copied.
    void copyWithFailingCard()
    {
        makeCards();
        mounttest::MountGuard failingCard;
        QString card3 = cardRoot(3);
        // Read permissions do not stop root, so taking them away would leave the file readable
        // when the test runs as root. A file system that fails the read takes its place there;
        // other users get the simpler setup in the else branch.
        if (mounttest::isRoot()) {
            // Card 3 as a file system on which one video cannot be read.
            QVERIFY2(failingCard.mountFaultFs({"fail-read=CLIP0001.MOV"}), qPrintable(failingCard.lastError()));
            for (const QString& name : cardMedia)
                QVERIFY(writeFile(failingCard.backingPath(name), readFile(cardRoot(3) + "/" + name)));
            // The same five files, now read through the mounted file system. Since the card's path
            // differs between the two setups, the expected error below is built from card3.
            card3 = failingCard.mountPoint();
        } else {
            QVERIFY(QFile::setPermissions(cardRoot(3) + "/DCIM/100MEDIA/CLIP0001.MOV", QFileDevice::WriteOwner));
        }
        const Result result = run({"copy", cardRoot(1), cardRoot(2), card3, "dest", "--no-template"});
        QVERIFY2(result.exitCode == 1, qPrintable(result.describe()));
        QVERIFY2(result.errLines().value(0).startsWith(
                     QString("Card 3: Error: Could not copy %1").arg(card3 + "/DCIM/100MEDIA/CLIP0001.MOV")),
                 qPrintable(result.describe()));
        QVERIFY(result.outLines().contains("Card 1: Copied 2/2 videos and 2/2 photos; 1 other files not copied."));
        QVERIFY(result.outLines().contains("Card 2: Copied 2/2 videos and 2/2 photos; 1 other files not copied."));
        // The other video and both photos of the failing card are copied all the same: one bad
        // file costs the card just that file.
        QVERIFY(result.outLines().contains("Card 3: Copied 1/2 videos and 2/2 photos; 1 other files not copied."));
    }

    // A ledger that cannot be written (one of a newer version) does not hold up the copies, but each card says so
    // and the command exits with 1: an erase would find the copies unproven.
    void copyWithUnwritableLedger()
    {
        makeCards();
        QVERIFY(QDir().mkpath(supportDir()));
        {
            // Makes an otherwise empty ledger whose schema number is 7, a version the program is
            // expected to refuse. The block matters: the query and the database object must be
            // destroyed before removeDatabase, since Qt requires that no object still uses the
            // connection by then.
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "newer");
            db.setDatabaseName(supportDir() + "/offloads.sqlite");
            QVERIFY(db.open());
            QSqlQuery query(db);
            QVERIFY(query.exec("PRAGMA user_version = 7"));
        }
        QSqlDatabase::removeDatabase("newer");
        // The copies are made in full, as the summary in each line shows, but every card also
        // names the ledger's problem. The status of 1 keeps a command chained with && from going
        // on as if the copies had been recorded.
        const Result result = run({"copy", cardRoot(1), cardRoot(2), cardRoot(3), "dest", "--no-template"});
        QVERIFY2(result.exitCode == 1, qPrintable(result.describe()));
        for (int card = 1; card <= 3; ++card)
            QVERIFY2(
                result.outLines().contains(
                    QString("Card %1: Could not record the verified copies: %2/offloads.sqlite: written by "
                            "a newer version (schema 7) Copied 2/2 videos and 2/2 photos; 1 other files not copied.")
                        .arg(card)
                        .arg(supportDir())),
                qPrintable(result.describe()));
    }

    // Copies that no manifest lists cannot be verified later: a manifest that cannot be written (a file where its
    // folder belongs) ends every card with the warning, and the command exits with 1.
    void copyWithUnwritableManifest()
    {
        makeCards();
        QVERIFY(QDir().mkpath(path("dest")));
        // With a regular file under this name, the manifest folder cannot be created. At the end
        // the file must still have its content: the job may not clear it out of the way.
        QVERIFY(writeFile(path("dest/ascmhl"), "not a folder"));
        const Result result = run({"--json", "copy", cardRoot(1), cardRoot(2), "-", "dest", "--no-template"});
        QVERIFY2(result.exitCode == 1, qPrintable(result.describe()));
        // Keeps the latest report of each card, as later ones overwrite earlier ones. Card 1 goes
        // to slot 1 and card 2 to slot 2; a report without a card gives 0 and lands in slot 0,
        // which is not looked at. The remainder keeps a card number of 3 inside the array.
        QJsonObject last[3];
        for (const QString& line : result.outLines()) {
            const QJsonObject report = QJsonDocument::fromJson(line.toUtf8()).object();
            last[report.value("card").toInt() % 3] = report;
        }
        for (int card = 1; card <= 2; ++card) {
            QVERIFY2(last[card].value("text").toString().startsWith("Warning: Could not write the manifest: "),
                     qPrintable(result.describe()));
            // The files are copied but cannot be verified later, so the outcome is "partial" and
            // not the "warned" that copyJson expects for files merely left out.
            QCOMPARE(last[card].value("outcome").toString(), QString("partial"));
        }
        QVERIFY(readFile(path("dest/ascmhl")) == "not a folder");
    }

    // Ctrl-C during a copy cancels it as the window's Cancel does: the slow card ends with
    // "Cancelled: ...", the command exits with 1, no file is left under a final name that is
    // not a whole copy, nor any partial one, and the manifest lists exactly the copies made.
    void interruptedCopy()
    {
        if (!mounttest::isRoot())
            QSKIP("the slow card is a FUSE file system, which needs root");
        makeCards();
        mounttest::MountGuard slowCard;
        // Each read waits long enough that the slow card's 6 MiB take seconds, even when a loaded machine
        // is slow to copy card 1.
        QVERIFY2(slowCard.mountFaultFs({"slow-read"}, {"--read-delay", "0.2"}), qPrintable(slowCard.lastError()));
        // Holds the full content of every file that could be copied. A copy is whole exactly when
        // its bytes are found in this set, whichever card it came from.
        QSet<QByteArray> sources;
        for (int n = 1; n <= 3; ++n) {
            for (const QString& name : cardMedia)
                sources << readFile(cardRoot(n) + "/" + name);
        }
        // Twelve videos of 512 KiB make 6 MiB. Each is filled with a letter of its own, from a to
        // l, so a cut or mixed-up copy equals none of them.
        for (int i = 0; i < 12; ++i) {
            const QByteArray content = QByteArray(512 * 1024, char('a' + i));
            QVERIFY(writeFile(slowCard.backingPath(QString("DCIM/100MEDIA/CLIP%1.MOV").arg(i, 4, 10, QChar('0'))),
                              content));
            sources << content;
        }

        // Signalled once the fast card 1 has its copies, while the slow card 3 is still at work.
        const Result result =
            interrupt({"copy", cardRoot(1), cardRoot(2), slowCard.mountPoint(), path("dest"), "--no-template"},
                      "Card 1: Copied 2/2 videos and 2/2 photos; 1 other files not copied.");
        QVERIFY2(result.exitCode == 1, qPrintable(result.describe()));
        // Guards the test itself: had the slow card been finished before the signal, the rest
        // would say nothing about cancelling.
        QVERIFY2(!result.untilSignal.contains("Card 3: Copied 12/12"), "the copy ended before the signal");
        QVERIFY(result.err.contains("Stop requested: waiting for the running job to finish."));
        // The slow card must close with a single summary, either cancelled or copied. Two would
        // mean that it went on reporting after its end.
        const QStringList cancelled = result.outLines().filter(QRegularExpression("^Card 3: (Cancelled|Copied)"));
        QVERIFY2(cancelled.size() == 1, qPrintable(result.describe()));
        const QRegularExpressionMatch summary =
            QRegularExpression("^Card 3: Cancelled: copied (\\d+)/12 videos and 0/0 photos\\.$")
                .match(cancelled.first());
        QVERIFY2(summary.hasMatch(), qPrintable(cancelled.first()));
        // The captured number says how many videos the job claims to have finished; it is held
        // against the files on disk further down.
        QVERIFY(summary.captured(1).toInt() < 12);

        int copies = 0;
        for (const QString& file : treeOf(path("dest"))) {
            if (file == "Marovex360.log" || file.startsWith("ascmhl/")) // the log and the job's manifest
                continue;
            // Only final names are accepted, such as DCIM/100MEDIA/CLIP0001_cam1.MOV. A leftover
            // under a temporary name does not fit the pattern and fails here, and a cut file under
            // a final name fails at the content check after it.
            QVERIFY2(
                QRegularExpression("^DCIM/10[01]MEDIA/[A-Z_0-9]+_cam[123]\\.(MOV|JPG|DNG)$").match(file).hasMatch(),
                qPrintable(file));
            QVERIFY2(sources.contains(readFile(path("dest/" + file))), qPrintable(file + " is not a whole copy"));
            ++copies;
        }
        QVERIFY(copies > 0);
        // The files on disk must agree with the reported number: "copied 3/12" needs exactly three
        // files of camera 3.
        QCOMPARE(treeOf(path("dest")).filter("_cam3.MOV").size(), summary.captured(1).toInt());
        QVERIFY(hasLine(logLines(), "Info: SIGINT received"));

        // Verifying after the cancelled job shows that its manifest was still written and matches
        // the disk. The expected text uses %1 twice, and one arg call fills both places, so listed
        // and verified files must be equally many.
        const Result verified = run({"verify", "dest"});
        QVERIFY2(verified.exitCode == 0, qPrintable(verified.describe()));
        // The copies and the log copy, which the job's generation lists too.
        QCOMPARE(verified.outLines().last(), QString("Verified %1/%1 files: all present and equal.").arg(copies + 1));
    }

    // Ctrl-C during a download ends it after the dataset being read, with no file written and
    // exit status 1; the datasets stay in the controller, and the next download gets them all
    // once the controller has sent the rest of the first dump.
    void interruptedDownload()
    {
        // The simulator holds 60 datasets and sends them paced, so that the signal sent at the
        // fifth can arrive while the rest is still on its way.
        Simulator simulator({"--generate", "60", "--pace", "9600"});
        QVERIFY(simulator.start());
        useDevice(simulator.device());
        QVERIFY(QDir().mkpath(path("data")));
        Result result = interrupt({"download", simulator.device(), path("data")}, "Reading dataset 5 of 60");
        QVERIFY2(result.exitCode == 1, qPrintable(result.describe()));
        QVERIFY(result.err.contains("Stop requested: waiting for the running job to finish."));
        // The message must state that nothing was written and that the datasets remain. The number
        // is left open because reading goes on for a moment after the signal; it must only be
        // below 60.
        const QRegularExpression stopped("^Stopped after (\\d+) of 60 datasets: nothing written; the datasets stay "
                                         "in the controller\\.$");
        // value() gives an empty string when there was no output and the index is -1, so the test
        // then fails at the match with a full description and does not abort on a bad index.
        const QRegularExpressionMatch match = stopped.match(result.outLines().value(result.outLines().size() - 1));
        QVERIFY2(match.hasMatch(), qPrintable(result.describe()));
        QVERIFY(match.captured(1).toInt() < 60);
        // Hidden files are included, so a partial file under a name with a leading dot would be
        // noticed as well.
        QCOMPARE(QDir(path("data")).entryList(QDir::Files | QDir::Hidden), QStringList());

        // The same device again, without restarting the simulator. The full number of records
        // shows that the cancelled run removed nothing and that remains of the first dump did not
        // disturb the second.
        result = run({"download", simulator.device(), path("data")});
        QVERIFY2(result.exitCode == 0, qPrintable(result.describe()));
        QVERIFY2(result.outLines().last().startsWith("Wrote 58 records to 2 files"), qPrintable(result.describe()));
    }

    // A copy job's destination checked against its manifest: clean, then with one copy damaged
    // or gone, each told by name on standard error with exit status 1; without manifests, 3.
    void verifyAfterCopy_data()
    {
        // The fault selects the damage that verifyAfterCopy does to the destination. All
        // single-file faults hit the same copy, so the messages differ only by the kind of damage.
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("error"); // the first line on standard error
        const QString copy = "DCIM/100MEDIA/CLIP0002_cam2.MOV";
        QTest::newRow("clean") << "" << 0 << "";
        QTest::newRow("flipped byte") << "flip" << 1 << "Error: Differs from its manifest: " + copy + " (XXH128 ";
        QTest::newRow("truncated") << "truncate" << 1
                                   << "Error: Differs from its manifest: " + copy + " (35 bytes, listed 36 bytes)";
        QTest::newRow("deleted") << "delete" << 1 << "Error: Missing: " + copy;
        // Having no manifests at all is status 3, because there is nothing to check against. A
        // missing chain file is status 1: the files can still be checked, but the history is in
        // doubt.
        QTest::newRow("no manifests") << "manifests" << 3 << "Error: No manifests in /";
        QTest::newRow("chain deleted") << "chain" << 1 << "Error: The manifest chain is missing: /";
    }
    void verifyAfterCopy()
    {
        QFETCH(QString, fault);
        QFETCH(int, exitCode);
        QFETCH(QString, error);
        makeCards();
        Result result = run({"copy", cardRoot(1), cardRoot(2), cardRoot(3), "dest", "--no-template"});
        QVERIFY2(result.exitCode == 0, qPrintable(result.describe()));
        const QString copy = path("dest/DCIM/100MEDIA/CLIP0002_cam2.MOV");
        QByteArray content = readFile(copy);
        // Pins the length of the fixture, since the row for the truncated copy expects the text
        // "35 bytes, listed 36 bytes".
        QCOMPARE(content.size(), 36);
        if (fault == "flip") {
            // Byte 7 is the camera's digit: the '2' (0x32) becomes 0x12. The length stays at 36,
            // so this damage can be found by the hash but not by the size.
            content[7] = char(content[7] ^ 0x20);
            QVERIFY(writeFile(copy, content));
        } else if (fault == "truncate") {
            QVERIFY(QFile::resize(copy, 35));
        } else if (fault == "delete") {
            QVERIFY(QFile::remove(copy));
        } else if (fault == "manifests") {
            // The folder is made again, but empty, so the case is a destination that has a
            // manifest folder without any manifest in it.
            QVERIFY(QDir(path("dest/ascmhl")).removeRecursively());
            QVERIFY(QDir().mkpath(path("dest/ascmhl")));
        } else if (fault == "chain") {
            QVERIFY(QFile::remove(path("dest/ascmhl/ascmhl_chain.xml")));
        }

        result = run({"verify", "dest"});
        QVERIFY2(result.exitCode == exitCode, qPrintable(result.describe()));
        if (exitCode == 0) {
            QVERIFY2(result.err.isEmpty(), qPrintable(result.describe()));
            // The 13 files are the 12 copies and the log.
            QCOMPARE(result.outLines().last(), QString("Verified 13/13 files: all present and equal.")); // and the log
        } else {
            QVERIFY2(result.errLines().value(0).startsWith(error), qPrintable(result.describe()));
            // With the chain gone, all 13 files still match and the doubt concerns the manifest
            // alone. For a damaged or missing copy the count drops to 12. The row without
            // manifests has status 3 and takes neither branch, as no file was counted.
            if (fault == "chain")
                QCOMPARE(result.errLines().last(), QString("Error: Verified 13/13 files: 1 manifest in doubt."));
            else if (exitCode == 1)
                QCOMPARE(
                    result.errLines().last(),
                    QString("Error: Verified 12/13 files: 1 %1.").arg(fault == "delete" ? "missing" : "different"));
        }
        QVERIFY(hasLine(logLines(), "Info: Application end"));

        // The same reports as JSON objects, one per line.
        result = run({"--json", "verify", "dest"});
        // The JSON form must end with the same status as the text form. It is the second check of
        // the same folder, so checking must not have repaired or changed what is wrong.
        QCOMPARE(result.exitCode, exitCode);
        const QJsonObject last = QJsonDocument::fromJson(result.outLines().last().toUtf8()).object();
        QCOMPARE(last.value("job").toString(), QString("verify"));
        QVERIFY(last.value("text").toString().startsWith(exitCode == 0 ? "Verified 13/13" : "Error: "));

        // The next job takes the history up again: its chain holds the earlier generation too.
        if (fault == "chain") {
            // Unchanged cards: every file has its verified copy already; --copy-again makes a numbered set.
            result = run({"copy", cardRoot(1), cardRoot(2), cardRoot(3), "dest", "--no-template"});
            // The job must succeed although the chain file was deleted, and it must still
            // recognise the earlier copies: each of the three cards reports its four files as
            // already copied.
            QVERIFY2(result.exitCode == 0, qPrintable(result.describe()));
            QVERIFY2(result.outLines().filter("Copied 2/2 videos and 2/2 photos (4 already copied); ").size() >= 3,
                     qPrintable(result.describe()));
            result = run({"copy", cardRoot(1), cardRoot(2), cardRoot(3), "dest", "--no-template", "--copy-again"});
            QVERIFY2(result.exitCode == 0, qPrintable(result.describe()));
            // A second copy of unchanged files gets a number before the camera suffix,
            // CLIP0002-1_cam2.MOV, and so does not replace the first.
            QVERIFY(treeOf(path("dest")).contains("DCIM/100MEDIA/CLIP0002-1_cam2.MOV"));
            result = run({"verify", "dest"});
            QVERIFY2(result.exitCode == 0, qPrintable(result.describe()));
            // 24 copies and the three jobs' log copies.
            QCOMPARE(result.outLines().last(), QString("Verified 27/27 files: all present and equal."));
        }
    }

    // Every line is one JSON object; the reports carry their card, range and text.
    void copyJson()
    {
        makeCards();
        const Result result = run({"--json", "copy", cardRoot(1), cardRoot(2), "-", "dest", "--no-template"});
        QVERIFY2(result.exitCode == 0, qPrintable(result.describe()));
        QVERIFY(result.err.isEmpty());
        QJsonObject last[3];
        // Filled from the reports of type "file". A path that comes twice fails the test, so each
        // card file has exactly one result.
        QMap<QString, QJsonObject> files; // every card file's result, by its path
        for (const QString& line : result.outLines()) {
            QJsonParseError error;
            const QJsonDocument document = QJsonDocument::fromJson(line.toUtf8(), &error);
            QVERIFY2(error.error == QJsonParseError::NoError && document.isObject(), qPrintable(line));
            const QJsonObject report = document.object();
            QCOMPARE(report.value("job").toString(), QString("copy"));
            const int card = report.value("card").toInt();
            QVERIFY2(card == 1 || card == 2, qPrintable(line));
            if (report.value("type").toString() == "file") {
                QVERIFY2(!files.contains(report.value("path").toString()), qPrintable(line));
                files.insert(report.value("path").toString(), report);
                continue;
            }
            QCOMPARE(report.value("type").toString(), QString("progress"));
            // QJsonValue knows a single number type, so isDouble also holds for whole numbers; the
            // check rejects missing values and numbers sent as text.
            QVERIFY(report.value("to").isDouble() && report.value("value").isDouble());
            last[card] = report;
        }
        for (int card = 1; card <= 2; ++card) {
            QCOMPARE(last[card].value("text").toString(),
                     QString("Copied 2/2 videos and 2/2 photos; 1 other files not copied."));
            // Every video and photo copied: the other files are only told.
            QCOMPARE(last[card].value("outcome").toString(), QString("warned"));
            // Each copy's own result, also those the reports thinned out, with the XXH64 of the card file.
            for (const QString& name : cardMedia.filter(QRegularExpression("\\.(MOV|JPG|DNG)$"))) {
                const QString source = cardRoot(card) + "/" + name;
                const QJsonObject file = files.value(source);
                QVERIFY2(!file.isEmpty(), qPrintable(source + "\n" + result.describe()));
                QCOMPARE(file.value("card").toInt(), card);
                QCOMPARE(file.value("outcome").toString(), QString("done"));
                const QByteArray content = readFile(source);
                Xxh64 hash;
                // The hash is computed here from the card's file, not from the copy. A match shows
                // that the reported value belongs to the source.
                hash.update(content.constData(), size_t(content.size()));
                QCOMPARE(file.value("xxh64").toString(), hashText(hash.digest()));
            }
        }
        // Two cards with four videos and photos each. The exact total excludes reports for the
        // notes or for the skipped third card.
        QCOMPARE(files.size(), 2 * 4); // the notes are no video or photo
    }

    // Volumes as the window lists them, with the card the name rule picks; read-only ones left out.
    void cardsOnMounts()
    {
        if (!mounttest::isRoot())
            QSKIP("mounting needs root");
        struct Mount {
            QString point;
            bool readOnly;
        };
        // Card 2 is mounted before card 1, so the number has to come from the folder's name and
        // not from the order of mounting. One volume has no number, and one is read-only although
        // its name would fit.
        const QList<Mount> mounts = {
            {path("rig360_2"), false}, {path("rig360_1"), false}, {path("spare"), false}, {path("locked360_3"), true}};
        QStringList mounted;
        // Runs when the test function is left, also through a failed check, so no mount stays
        // behind. Only points that were really mounted are in the list; it is declared before the
        // guard and therefore outlives it.
        const auto unmountAll = qScopeGuard([&mounted] {
            for (const QString& point : mounted)
                mounttest::run("umount", {"-l", point});
        });
        for (const Mount& mount : mounts) {
            QVERIFY(QDir().mkpath(mount.point));
            QString output;
            QVERIFY2(
                mounttest::run("mount",
                               {"-t", "tmpfs", "-o", mount.readOnly ? "size=64k,ro" : "size=64k", "tmpfs", mount.point},
                               &output),
                qPrintable(output));
            mounted << mount.point;
        }

        Result result = run({"cards"});
        QVERIFY2(result.exitCode == 0, qPrintable(result.describe()));
        const QStringList lines = result.outLines();
        QStringList paths;
        // A line has three fields separated by tabs: the path, the label and the card. The path
        // alone is taken to find the lines of this test among those of other volumes on the
        // machine.
        for (const QString& line : lines)
            paths << line.section('\t', 0, 0);
        for (int card = 1; card <= 2; ++card) {
            const QString point = path(QString("rig360_%1").arg(card));
            const int at = paths.indexOf(point);
            QVERIFY2(at >= 0, qPrintable(result.describe()));
            // 0 stands for a later volume with the same number having taken the card, and the line
            // is then expected to end in "-".
            const int expected = cardUnlessLater(paths, at, card);
            QCOMPARE(lines.at(at), point + "\t" + point + "\t" + (expected ? QString("card %1").arg(card) : "-"));
        }
        QVERIFY(lines.contains(path("spare") + "\t" + path("spare") + "\t-"));
        QVERIFY(!result.out.contains("locked360_3"));

        // The option follows the command here, while other tests put it in front; both places must
        // work.
        result = run({"cards", "--json"});
        QCOMPARE(result.exitCode, 0);
        QList<QJsonObject> cards;
        paths.clear();
        for (const QString& line : result.outLines()) {
            cards << QJsonDocument::fromJson(line.toUtf8()).object();
            QCOMPARE(cards.last().value("type").toString(), QString("card"));
            paths << cards.last().value("path").toString();
        }
        const int at = paths.indexOf(path("rig360_2"));
        QVERIFY(at >= 0);
        QCOMPARE(cards.at(at).value("label").toString(), path("rig360_2"));
        // A volume without a card counts as 0 here, which is what cardUnlessLater returns when
        // another volume has taken the number.
        QCOMPARE(cards.at(at).value("card").toInt(), cardUnlessLater(paths, at, 2));
    }

    // One simulator serves the whole sequence, so the order matters: the download must come before
    // the erasing, which would otherwise be refused, and the last download must find the memory
    // empty.
    void controllerCommands()
    {
        Simulator simulator({"--generate", "30"});
        QVERIFY(simulator.start());
        useDevice(simulator.device());

        Result result = run({"ports"});
        QCOMPARE(result.exitCode, 0);
        // The line holds the device twice, then an empty third field, then the fourth.
        QVERIFY2(result.outLines().contains(simulator.device() + "\t" + simulator.device() + "\t\tttyPMVX"),
                 qPrintable(result.describe()));

        QVERIFY(QDir().mkpath(path("data")));
        result = run({"download", simulator.device(), "data", "--project", "reef"});
        QVERIFY2(result.exitCode == 0, qPrintable(result.describe()));
        const QStringList csv = QDir(path("data")).entryList({"marovex360_reef_*.csv"});
        QVERIFY(!csv.isEmpty());
        // Each logging period's profile as a picture beside its file, as the window's download leaves it.
        for (const QString& name : csv)
            QVERIFY2(QFileInfo(path("data") + "/" + name + ".svg").size() > 0, qPrintable(name));
        QVERIFY2(result.outLines().last().startsWith("Wrote 29 records to "), qPrintable(result.describe()));
        QVERIFY(hasLine(logLines(), "Info: Application end"));

        result = run(
            {"settings", simulator.device(), "--led", "1", "--photo-interval", "12", "--clock", "2026-03-04 05:06:07"});
        QVERIFY2(result.exitCode == 0, qPrintable(result.describe()));
        QCOMPARE(result.outLines().last(), QString("Success. Settings saved."));

        // A new process reads the settings back, so the values must come from the controller and
        // not from the memory of the run that set them.
        result = run({"--json", "settings", simulator.device()});
        QVERIFY2(result.exitCode == 0, qPrintable(result.describe()));
        const QJsonObject settings = QJsonDocument::fromJson(result.outLines().last().toUtf8()).object();
        QCOMPARE(settings.value("type").toString(), QString("settings"));
        QCOMPARE(settings.value("led").toInt(), 1);
        QCOMPARE(settings.value("photoInterval").toInt(), 12);
        // The controller's clock runs on after being set to 05:06:07. Leaving the last minute
        // digit open allows almost four minutes between the two commands, up to 05:09:59.
        QVERIFY(settings.value("clock").toString().startsWith("2026-03-04 05:0"));

        result = run({"settings", simulator.device()});
        QVERIFY(result.outLines().contains("Record LED: 1"));
        QVERIFY(result.outLines().contains("Photo interval: 12 s"));

        // No --force is needed, since the download above fetched all the datasets into files that
        // are still unchanged.
        result = run({"erase-memory", simulator.device(), "--yes"});
        QVERIFY2(result.exitCode == 0, qPrintable(result.describe()));
        QCOMPARE(result.outLines().last(), QString("Success. Memory erased."));
        result = run({"download", simulator.device(), "data"});
        // An empty memory is an ordinary result with status 0, not an error.
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(result.outLines().last(), QString("No records available."));

        result = run({"reset", simulator.device(), "--yes"});
        QVERIFY2(result.exitCode == 0, qPrintable(result.describe()));
        QCOMPARE(result.outLines().last(), QString("Success. Controller reset."));
    }

    // The whole day on the command line: the copy job, the download, then the match; the copies keep the
    // hashes their manifest holds.
    void matchSensorsAfterCopy()
    {
        // All takes are placed relative to the camera time t: the video at t, the photos at t +
        // 100, t + 5000 and t + 160. The second photo take lies far from the others and is the one
        // that must stay without an event.
        const qint64 t = sensorfixture::cameraStart();
        for (int n = 1; n <= 3; ++n) {
            const QString media = cardRoot(n) + "/DCIM/100MEDIA/";
            QVERIFY(sensorfixture::writeFile(media + "V0010001.MOV", sensorfixture::movieBytes(t)));
            QVERIFY(sensorfixture::writeJpeg(media + "P0010001.JPG", t + 100));
            QVERIFY(sensorfixture::writeJpeg(media + "P0010002.JPG", t + 5000)); // no event
            QVERIFY(sensorfixture::writeJpeg(media + "P0010003.JPG", t + 160));
        }
        Result result =
            run({"copy", cardRoot(1), cardRoot(2), cardRoot(3), "dest", "--project", "reef", "--no-template"});
        QVERIFY2(result.exitCode == 0, qPrintable(result.describe()));

        // Events 12 s after the cameras' times, on the controller's clock.
        const qint64 base = t + 12 - 20;
        // base is t - 8, so the video event at base + 20 falls on t + 12 and the photo events at
        // base + 120 and base + 180 fall on t + 112 and t + 172. Each is exactly 12 s after its
        // take, which is the offset the match has to find by itself.
        Simulator simulator({"--clock", QString::number(base + 200 + 60), "--generate", "200", "--event",
                             QString("v@%1").arg(base + 20), "--event", QString("p@%1").arg(base + 120), "--event",
                             QString("p@%1").arg(base + 180)});
        QVERIFY(simulator.start());
        useDevice(simulator.device());
        result = run({"download", simulator.device(), "data"});
        QVERIFY2(result.exitCode == 0, qPrintable(result.describe()));

        const QString summary = "Matched 2/3 photo takes and 1/1 video takes (cameras 12 s behind the controller); 1 "
                                "takes lie outside the logged periods.";
        result = run({"match-sensors", "dest", "data"});
        QVERIFY2(result.exitCode == 0, qPrintable(result.describe()));
        QCOMPARE(result.outLines().last(), summary);
        // 5000 s are 1 h 23 min 20 s, so the logged time 11:23:20 corresponds to a camera start at
        // 10:00:00.
        QVERIFY(hasLine(logLines(), "Sensors: no event for take P0010002_reef (camera time 2024-05-03 11:23:20)"));
        const QString folder = path("dest/DCIM/100MEDIA/");
        // The take's name, with the project in it, leads the data files, while each photo copy
        // gets a sidecar of its own named after the full file name, one per camera.
        for (const char* name :
             {"V0010001_reef_sensors.json", "V0010001_reef_sensors.csv", "P0010001_reef_sensors.json",
              "P0010001_reef_cam1.JPG.xmp", "P0010001_reef_cam2.JPG.xmp", "P0010001_reef_cam3.JPG.xmp"})
            QVERIFY2(QFileInfo::exists(folder + name), name);

        // Every copy the manifest lists still has its hash.
        const QStringList manifests = QDir(path("dest/ascmhl")).entryList({"*.mhl"});
        // One manifest is expected even after the match: the copy job wrote it, and matching adds
        // no generation.
        QCOMPARE(manifests.size(), 1);
        QXmlStreamReader xml(readFile(path("dest/ascmhl/") + manifests.first()));
        QMap<QString, QString> hashes;
        QString copy;
        while (!xml.atEnd()) {
            xml.readNext();
            // Within an entry the path comes before its hash, so the last path read belongs to the
            // next xxh64 element.
            if (xml.isStartElement() && xml.name() == QLatin1String("path"))
                copy = xml.readElementText();
            else if (xml.isStartElement() && xml.name() == QLatin1String("xxh64"))
                hashes.insert(copy, xml.readElementText());
        }
        // The twelve copies, and what else the job wrote (its log copy, the stitching projects).
        QCOMPARE(hashes.keys().filter(QRegularExpression("_cam\\d\\.(MOV|JPG|DNG)$")).size(), 12);
        QVERIFY(hashes.contains("Marovex360.log"));
        // The hashes are computed by the separate xxhsum tool, where -H1 selects the 64-bit XXH64,
        // so the program's own hashing is not used to confirm itself. The tool prints the hash
        // first, then the name; section takes the part before the first space.
        for (auto entry = hashes.cbegin(); entry != hashes.cend(); ++entry) {
            QProcess xxhsum;
            xxhsum.start("xxhsum", {"-H1", path("dest/") + entry.key()});
            QVERIFY(xxhsum.waitForFinished(30000));
            QCOMPARE(QString::fromLatin1(xxhsum.readAllStandardOutput()).section(' ', 0, 0), entry.value());
        }

        // Again: nothing to write; JSON reports end with the same summary.
        const QMap<QString, QByteArray> before = sensorfixture::snapshot(path("dest"));
        result = run({"--json", "match-sensors", "dest", "data"});
        QVERIFY2(result.exitCode == 0, qPrintable(result.describe()));
        const QJsonObject last = QJsonDocument::fromJson(result.outLines().last().toUtf8()).object();
        QCOMPARE(last.value("text").toString(), summary);
        // Neither names nor contents may have changed: a repeated match without --force leaves the
        // destination exactly as it was.
        QCOMPARE(sensorfixture::snapshot(path("dest")), before);

        // Forced, our own sidecars are written again.
        QVERIFY(sensorfixture::writeFile(folder + "P0010001_reef_sensors.json", "{\"writer\": \"Marovex 360\"}"));
        // The sidecar was just replaced by a stub that names the program as its writer. After the
        // forced run it must hold the take again. A tolerance of 1 s is enough, because the events
        // lie exactly 12 s from their takes.
        result = run({"match-sensors", "dest", "data", "--force", "--tolerance", "1"});
        QVERIFY2(result.exitCode == 0, qPrintable(result.describe()));
        QVERIFY(readFile(folder + "P0010001_reef_sensors.json").contains("\"take\": \"P0010001_reef\""));

        // Searched within 5 s only, the 12 s are not found: a failed match. Given, they are taken as they are.
        result = run({"match-sensors", "dest", "data", "--max-offset", "5"});
        // No offset up to 5 s brings the takes onto events that are 12 s away, and a search
        // without a result is a failed job, status 1.
        QCOMPARE(result.exitCode, 1);
        QCOMPARE(result.errLines().value(0),
                 QString("Error: No clock offset within 5 s lines up the takes with the logged events."));
        result = run({"match-sensors", "dest", "data", "--offset", "-3600"});
        QVERIFY2(result.exitCode == 0, qPrintable(result.describe()));
        // A given offset is used without a search, so status 0 is right even though nothing
        // matches. Shifted by an hour, all three photo takes and the video take fall outside the
        // log, which makes the 4.
        QCOMPARE(result.outLines().last(),
                 QString("Matched 0/3 photo takes and 0/1 video takes (cameras 1 h 0 min 0 s "
                         "ahead of the controller); 4 takes lie outside the logged periods."));

        result = run({"match-sensors", "nowhere", "data"});
        QCOMPARE(result.exitCode, 3);
        QCOMPARE(result.errLines().value(0), "Error: " + path("nowhere") + " is not a folder.");
    }

    // The firmware tool of the application's utilities folder (our stand-in) on the port with the file; a missing
    // port or file starts no tool, a failing tool ends with 1.
    void firmwareUpdate()
    {
        Simulator rig;
        QVERIFY(rig.start());
        const QString app = path("app");
        QVERIFY(QDir().mkpath(app + "/utilities"));
        // The firmware tool is taken from the utilities folder beside the executable, so the
        // executable itself must be copied too. Running the built one would use the folder next to
        // it.
        QVERIFY(QFile::copy(MAROVEX_BIN_DIR "/bootloader", app + "/utilities/bootloader"));
        QVERIFY(QFile::copy(MAROVEX_BIN_DIR "/marovex360", app + "/marovex360"));
        program = app + "/marovex360";
        QVERIFY(writeFile(path("fw.hex"), ":00000001FF\n"));
        const QString args = path("args.txt");
        qputenv("MAROVEX_BOOTLOADER_ARGS", QFile::encodeName(args));
        // Environment variables belong to this test process and would reach the commands of later
        // tests. The guard removes them however the function is left.
        const auto unset = qScopeGuard([] {
            qunsetenv("MAROVEX_BOOTLOADER_ARGS");
            qunsetenv("MAROVEX_BOOTLOADER_EXIT");
        });

        Result result = run({"firmware", rig.device(), "fw.hex"});
        QVERIFY2(result.exitCode == 0, qPrintable(result.describe()));
        QVERIFY2(result.outLines().contains("Firmware verified"), qPrintable(result.describe()));
        QCOMPARE(result.outLines().last(), QString("Done"));
        QCOMPARE(QString::fromUtf8(readFile(args)).split('\n', Qt::SkipEmptyParts),
                 (QStringList{"-p", rig.device(), path("fw.hex")}));

        qputenv("MAROVEX_BOOTLOADER_EXIT", "1");
        result = run({"firmware", rig.device(), "fw.hex"});
        QVERIFY2(result.exitCode == 1, qPrintable(result.describe()));
        QCOMPARE(result.errLines().value(0), QString("Error updating firmware."));
        qunsetenv("MAROVEX_BOOTLOADER_EXIT");

        // Removed before the two refused runs, so that the missing file at the end proves that
        // neither of them started the tool.
        QVERIFY(QFile::remove(args));
        result = run({"firmware", rig.device(), "missing.hex"});
        QVERIFY2(result.exitCode == 3, qPrintable(result.describe()));
        QCOMPARE(result.errLines(), QStringList{"Error: Cannot read the firmware file " + path("missing.hex") + "."});
        result = run({"firmware", "ttyUSB97", "fw.hex"});
        QVERIFY2(result.exitCode == 3, qPrintable(result.describe()));
        QCOMPARE(result.errLines(), QStringList{"Error: No such port ttyUSB97."});
        QVERIFY(!QFileInfo::exists(args));
    }

    // One row for each way of using a controller, including settings both with and without a
    // change. The port does not exist, and each command must report that in the same words.
    void portDoesNotOpen_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("download") << QStringList{"download", "ttyUSB97", "data"};
        QTest::newRow("erase-memory") << QStringList{"erase-memory", "ttyUSB97", "--yes"};
        QTest::newRow("settings") << QStringList{"settings", "ttyUSB97"};
        QTest::newRow("settings changed") << QStringList{"settings", "ttyUSB97", "--led", "0"};
        QTest::newRow("reset") << QStringList{"reset", "ttyUSB97", "--yes"};
    }

    void portDoesNotOpen()
    {
        QFETCH(QStringList, args);
        const Result result = run(args);
        QVERIFY2(result.exitCode == 3, qPrintable(result.describe()));
        QCOMPARE(result.errLines(), QStringList{"Error: Could not open port ttyUSB97."});
        // The download must open the port before it creates its folder; a failed start leaves no
        // empty folder behind.
        QVERIFY(!QFileInfo::exists(path("data")));
    }

    // The controller answers, but not to the command: the job ran and was not done.
    void controllerFails()
    {
        Simulator simulator({"--generate", "5", "--fault", "hangup=PMVXFORMAT"});
        QVERIFY(simulator.start());
        useDevice(simulator.device());
        // --force is needed because these datasets were not downloaded. Without it the command
        // would refuse before sending anything, and the failing answer would not be tested.
        const Result result = run({"erase-memory", simulator.device(), "--yes", "--force"});
        QVERIFY2(result.exitCode == 1, qPrintable(result.describe()));
        QVERIFY2(result.errLines().value(0).startsWith("Error erasing memory: "), qPrintable(result.describe()));
    }

    // The README's line, download && erase-memory --yes: a download that lost datasets exits with 1, so nothing is
    // erased; erase-memory itself erases only what a complete download holds, unless --force.
    void eraseOnlyWhatWasDownloaded()
    {
        // The simulated fault costs this download 50 of the 150 datasets. The first half of the
        // test uses this controller, the second half one that sends everything.
        Simulator lossy({"--generate", "150", "--fault", "badburst=10@60"});
        QVERIFY(lossy.start());
        useDevice(lossy.device());
        QVERIFY(QDir().mkpath(path("data")));
        const QString notDownloaded =
            "Error: The 150 datasets in the controller have not all been downloaded: erasing them loses them.";
        Result result = run({"download", lossy.device(), path("data")});
        QVERIFY2(result.exitCode == 1, qPrintable(result.describe()));
        QCOMPARE(result.errLines().last(),
                 QString("Error reading data: 50 of 150 datasets could not be read; the datasets stay in the "
                         "controller."));
        result = run({"erase-memory", lossy.device(), "--yes"});
        QVERIFY2(result.exitCode == 1, qPrintable(result.describe()));
        QCOMPARE(result.errLines().last(), notDownloaded);
        // Looks at what the simulator received: the refusal must come before the erase command is
        // sent, not merely be reported beside it. The forced run that follows does erase.
        QCOMPARE(lossy.received().filter("$PMVXFORMAT"), QStringList());
        result = run({"erase-memory", lossy.device(), "--yes", "--force"});
        QVERIFY2(result.exitCode == 0, qPrintable(result.describe()));
        QCOMPARE(result.outLines().last(), QString("Success. Memory erased."));

        Simulator whole({"--generate", "150"});
        QVERIFY(whole.start());
        useDevice(whole.device());
        result = run({"download", whole.device(), path("data")});
        QVERIFY2(result.exitCode == 0, qPrintable(result.describe()));
        // A file of the download changed since: the datasets are no longer safe anywhere.
        const QString first = QDir(path("data")).entryList({"*.csv"}, QDir::Files, QDir::Name).value(0);
        // Two bytes are added to the first of the downloaded files. The download itself was
        // complete, so the refusal that follows shows that erase-memory looks at the files as they
        // are now and does not rely on an earlier success.
        QFile changed(path("data") + "/" + first);
        QVERIFY(changed.open(QIODevice::Append));
        changed.write("\r\n");
        changed.close();
        result = run({"erase-memory", whole.device(), "--yes"});
        QVERIFY2(result.exitCode == 1, qPrintable(result.describe()));
        QCOMPARE(result.errLines().last(), notDownloaded);

        // Downloading again puts unchanged files in place, and the erase then goes through without
        // --force.
        result = run({"download", whole.device(), path("data")});
        QVERIFY2(result.exitCode == 0, qPrintable(result.describe()));
        result = run({"erase-memory", whole.device(), "--yes"});
        QVERIFY2(result.exitCode == 0, qPrintable(result.describe()));
        // The date and time are left open in the pattern, while the folder is escaped, since a
        // path may hold characters such as a dot that mean something in a regular expression.
        QVERIFY2(!result.outLines()
                      .filter(QRegularExpression(
                          "^All 150 datasets were downloaded on \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d into " +
                          QRegularExpression::escape(path("data")) + "\\.$"))
                      .isEmpty(),
                 qPrintable(result.describe()));
        QCOMPARE(result.outLines().last(), QString("Success. Memory erased."));
    }
};

// The class with Q_OBJECT is declared in this source file and not in a header, so the code that
// moc generates for it is included below, where the class is already defined.
MAROVEX_TEST_MAIN(TestCommandLine)
#include "tst_commandline.moc"
