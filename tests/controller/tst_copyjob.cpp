#include "../cards/cardfiles.h"
#include "../cards/mountguard.h"
#include "appcontroller.h"
#include "bytesize.h"
#include "cardmeter.h"
#include "copyjob.h"
#include "ledger.h"
#include "logging.h"
#include "manifest.h"
#include "mhlreader.h"
#include "paths.h"
#include "progressrecorder.h"
#include "takes.h"
#include "testenv.h"

#include <QDirIterator>
#include <QDomDocument>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStorageInfo>
#include <QSysInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>

#include <fcntl.h>
#include <ftw.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace cardfiles;

namespace {

// "<timestamp> Level: text" -> "Level: text"
QStringList logMessages(const QString& path)
{
    QStringList messages;
    const QStringList lines = QString::fromUtf8(readFile(path)).split('\n', Qt::SkipEmptyParts);
    // The timestamp and the blank after it take 24 characters. Every log check rests on this
    // number, so a change to the log's timestamp format has to be followed here.
    for (const QString& line : lines)
        messages << line.mid(24);
    return messages;
}

// Removes root and everything below it by the file system's own bytes: Qt's removal goes through text and cannot
// name a file whose name is no valid UTF-8.
void removeTree(const QString& root)
{
    ::nftw(
        QFile::encodeName(root).constData(),
        [](const char* entry, const struct stat*, int, struct FTW*) {
            ::remove(entry); // what stays shows in the test that follows
            return 0;
        },
        16, FTW_DEPTH | FTW_PHYS);
}

// The rows of the ledger's copies table: card path -> copy path.
QMultiMap<QString, QString> ledgerRows()
{
    QMultiMap<QString, QString> rows;
    if (!QFileInfo::exists(OffloadLedger::defaultPath()))
        return rows;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "rows");
        db.setDatabaseName(OffloadLedger::defaultPath());
        QSqlQuery query(db);
        if (db.open() && query.exec("SELECT card_path, copy_path FROM copies")) {
            while (query.next())
                rows.insert(query.value(0).toString(), query.value(1).toString());
        }
    }
    QSqlDatabase::removeDatabase("rows");
    return rows;
}

// The three cards' reports as the window receives them: queued to the main thread; and the jobs' summaries.
struct CardReports : QObject {
    ProgressReports card[4];
    QVector<CopyJobSummary> summaries;

    explicit CardReports(AppController& controller)
    {
        connect(&controller, &AppController::updateCardProgress, this,
                [this](const QVariant& number, const QVariant& from, const QVariant& to, const QVariant& value,
                       const QVariant& text) {
                    card[number.toInt()].append({from.toInt(), to.toInt(), value.toInt(), text.toString()});
                });
        connect(&controller, &AppController::copyFilesSummarized, this,
                [this](const CopyJobSummary& summary) { summaries << summary; });
    }
};

// Runs `action` once, on the card's own thread as it reports, when `card` starts copying `path`; `done` tells
// whether it ran.
void onceCopying(AppController& controller, int card, const QString& path, std::atomic_bool& done,
                 const std::function<void()>& action)
{
    // The direct connection runs the lambda inside the card's own emit, so the card cannot go on
    // until action has returned. The dash in the prefix ends the path, which keeps a longer path
    // with the same beginning from matching. exchange() tests and sets done in one step, so later
    // reports on the same file do nothing. As done is held by reference, it has to last until the
    // job's final report.
    QObject::connect(
        &controller, &AppController::updateCardProgress, &controller,
        [card, prefix = "Copying " + path + " — ", &done,
         action](const QVariant& number, const QVariant&, const QVariant&, const QVariant&, const QVariant& text) {
            if (number.toInt() == card && text.toString().startsWith(prefix) && !done.exchange(true))
                action();
        },
        Qt::DirectConnection);
}

// Whether this process holds path open: the card's reader opens a file ahead of its copy.
bool isOpenHere(const QString& path)
{
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString& fd : fds.entryList(QDir::Files | QDir::System)) {
        if (QFile::symLinkTarget(fds.filePath(fd)) == path)
            return true;
    }
    return false;
}

// The cancel is made on the main thread before the card goes on.
std::function<void()> cancelOnMainThread(AppController& controller)
{
    // The calling card thread waits until the main thread has run cancelCopy(), so the cancel is
    // in force before the next byte is handled. This needs a main thread that handles events, as
    // in runLiveJob(); under runJob() that thread sits in waitForDone() and the two would wait for
    // each other. Called on the main thread itself, it would block for good.
    return [&controller] {
        QMetaObject::invokeMethod(
            &controller, [&controller] { controller.cancelCopy(); }, Qt::BlockingQueuedConnection);
    };
}

// Three videos and three images, one for each camera. The tests look for the names of the copies
// where a.MOV or a.jpg stand here, and copyTwice() looks for its settings in the offset_x
// attributes.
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

// Files of every card; the camera's copy of a media file is named after these.
const QStringList cardMedia = {"DCIM/100MEDIA/CLIP0001.MOV", "DCIM/100MEDIA/CLIP0002.MOV", "DCIM/100MEDIA/IMG_0003.JPG",
                               "DCIM/100MEDIA/IMG_0003.DNG"};

// Builds the expected name of a copy by putting number, project and camera before the extension:
// "DCIM/100MEDIA/CLIP0001.MOV" with "-1", "reef" and 2 gives
// "DCIM/100MEDIA/CLIP0001-1_reef_cam2.MOV". An empty project leaves no underscore of its own. The
// media name must have an extension, since the text is split at its last dot.
QString copyName(const QString& media, const QString& number, const QString& project, int camera)
{
    const int dot = media.lastIndexOf('.');
    const QString projectPart = project.isEmpty() ? QString() : "_" + project;
    return media.left(dot) + number + projectPart + "_cam" + QString::number(camera) + media.mid(dot);
}

// The manifest generations of the jobs into target, in order ("ascmhl/0001_<folder>_<time>Z.mhl", ...).
QStringList manifestsOf(const QString& target)
{
    // Four-digit generation numbers make the order of the names the order of the jobs. The
    // folder's name is escaped because it may hold characters with a meaning in a regular
    // expression.
    return treeOf(target).filter(QRegularExpression("^ascmhl/\\d{4}_" +
                                                    QRegularExpression::escape(QFileInfo(target).fileName()) +
                                                    "_\\d{4}-\\d\\d-\\d\\d_\\d{6}Z\\.mhl$"));
}

// What other tools say of a file: its XXH64 from Debian's xxhsum, its C4 ID from Python's own SHA-512 and
// arbitrary-precision integers.
QString run(const QString& program, const QStringList& arguments)
{
    // A program that cannot be started, or that prints nothing, gives an empty string, which then
    // fails the comparison with a real hash in manifest().
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(60000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

QString xxhsumOf(const QString& file, const QString& bits = "64")
{
    return run("xxhsum", {"-H" + bits, file}).section(' ', 0, 0);
}

QString c4Of(const QString& file)
{
    const char* const script = "import hashlib, sys\n"
                               "n = int.from_bytes(hashlib.sha512(open(sys.argv[1], 'rb').read()).digest(), 'big')\n"
                               "a = '123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz'\n"
                               "s = ''\n"
                               "while n:\n"
                               "    n, r = divmod(n, 58)\n"
                               "    s = a[r] + s\n"
                               "print('c4' + s.rjust(88, '1'))\n";
    return run("/usr/bin/python3", {"-c", script, file});
}

// Every file below target but the manifests themselves is listed in a generation, with the XXH64 that Debian's
// xxhsum gives it now: the first file that is not, or empty.
QString notInAGeneration(const QString& target)
{
    QMap<QString, QString> listed; // path -> XXH64 in hex
    for (const QString& manifest : manifestsOf(target)) {
        QVector<ListedFile> files;
        QString error;
        if (!readManifest(readFile(target + "/" + manifest), &files, &error))
            return manifest + ": " + error;
        for (const ListedFile& file : qAsConst(files))
            listed.insert(file.path, file.hasXxh64 ? hashText(file.xxh64) : QString());
    }
    for (const QString& file : treeOf(target)) {
        if (file.startsWith("ascmhl/"))
            continue;
        if (!listed.contains(file))
            return file + " is in no generation";
        if (listed.value(file) != xxhsumOf(target + "/" + file))
            return file + " is listed with another XXH64";
    }
    return QString();
}

// The children of element in the manifests' namespaces.
QList<QDomElement> childrenOf(const QDomElement& element)
{
    // Walks over elements only, so line breaks and comments between them do not disturb the counts
    // and positions that manifest() checks.
    QList<QDomElement> children;
    for (QDomElement child = element.firstChildElement(); !child.isNull(); child = child.nextSiblingElement())
        children << child;
    return children;
}

// Matches a time such as "2021-07-01T09:30:05+02:00". A closing "Z", fractions of a second or a
// missing offset do not match.
const QString isoWithOffset = "^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d[+-]\\d\\d:\\d\\d$";

// The card's report with this text, or null.
const ProgressReport* reportOf(const ProgressReports& reports, const QString& text)
{
    // Compares the whole text and gives the first match. The pointer leads into the caller's list
    // and holds only as long as that list is neither changed nor destroyed.
    for (const ProgressReport& report : reports) {
        if (report.text == text)
            return &report;
    }
    return nullptr;
}

// A report of a card still at work: on the byte scale and below its end.
bool runningReport(const ProgressReport* report)
{
    // Takes null as false, so the result of reportOf() can be passed straight in: one check then
    // covers that the report came and that it was not the card's last word. The closing summary
    // {0, 1, 1, ...} does not count as running.
    return report && report->from == 0 && report->to == CardMeter::progressScale && report->value < report->to;
}

// The child of killedJob: one copy job, every card report on its own line of standard output as it
// happens, until the parent kills it.
int copyJobChild(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The first two arguments are the program and the word that selects the child, so the cards
    // start at index 2.
    const QStringList args = app.arguments().mid(2); // card1 card2 card3 destination
    AppController controller;
    // Direct, because this process runs no event loop: a queued report would never be printed.
    QObject::connect(
        &controller, &AppController::updateCardProgress, &controller,
        [](const QVariant& card, const QVariant&, const QVariant&, const QVariant&, const QVariant& text) {
            std::printf("%d %s\n", card.toInt(), qPrintable(text.toString()));
            // Standard output to a pipe is held back in blocks. Without the flush the parent would
            // not see the lines while the job runs and could not time its kill.
            std::fflush(stdout);
        },
        Qt::DirectConnection);
    controller.copyFiles(args[0], args[1], args[2], args[3], QString(), "");
    // Waits without a limit; killedJob() ends the process from outside.
    QThreadPool::globalInstance()->waitForDone(-1);
    return 0;
}
testenv::ChildEntry child(copyJobChild);

} // namespace

class TestCopyJob : public QObject {
    Q_OBJECT
    QTemporaryDir work;
    QString templatePath;

    QString path(const QString& relative) const { return work.filePath(relative); }
    QString cardRoot(int n) const { return path("card" + QString::number(n)); }

    void makeCards()
    {
        for (int n = 1; n <= 3; ++n) {
            for (const QString& name : cardMedia)
                QVERIFY(writeFile(cardRoot(n) + "/" + name,
                                  QByteArray("camera ") + QByteArray::number(n) + ": " + name.toUtf8()));
        }
    }

    // The ledger's copies below target.
    static QVector<LedgerCopy> ledgerCopiesIn(const QString& target)
    {
        QVector<LedgerCopy> copies;
        OffloadLedger ledger;
        if (QFileInfo::exists(OffloadLedger::defaultPath()) && ledger.open())
            ledger.copiesIn(target, QDateTime::currentDateTimeUtc().addDays(1), &copies);
        return copies;
    }

    // A copy job of the cards into target in a child process, killed (SIGKILL) once the ledger holds its first
    // verified copies: the child shares this process's home, so its ledger.
    void killOnceRecorded(const QStringList& cards, const QString& target)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(testenv::childMarker, "1");
        QProcess job;
        job.setProcessEnvironment(environment);
        job.start(QCoreApplication::applicationFilePath(), QStringList{testenv::childArgument} + cards << target);
        QElapsedTimer timer;
        timer.start();
        while (ledgerCopiesIn(target).isEmpty() && job.state() != QProcess::NotRunning && timer.elapsed() < 60000)
            QTest::qWait(20);
        job.kill();
        QVERIFY(job.waitForFinished(10000));
        QCOMPARE(job.exitStatus(), QProcess::CrashExit);
    }

    CardReports* runJob(AppController& controller, const QStringList& cards, const QString& target,
                        const QString& templateFile, const QString& project)
    {
        // The caller owns the returned object. It is connected before the job starts, so that even
        // the reports of a card refused at once are recorded.
        auto* reports = new CardReports(controller);
        controller.copyFiles(cards[0], cards[1], cards[2], target, templateFile, project);
        // Blocks the main thread for up to five minutes, with no events handled meanwhile. The
        // reports pile up as posted events and are delivered together, in the order each card sent
        // them, by sendPostedEvents(). Without that call the lists would still be empty on return.
        QThreadPool::globalInstance()->waitForDone(300000);
        QCoreApplication::sendPostedEvents();
        return reports;
    }

    // Three cards of four clips of 51 blocks and a byte each below cardFolder: 2.6 MB counted in blocks.
    void makeFourClipCards(const QString& cardFolder)
    {
        for (int n = 1; n <= 3; ++n) {
            QDir(cardRoot(n)).removeRecursively();
            for (int i = 1; i <= 4; ++i)
                QVERIFY(writeFile(cardRoot(n) + QString("/%1/CLIP%2.MOV").arg(cardFolder).arg(i, 4, 10, QChar('0')),
                                  QByteArray(51 * 4096 + 1, 'v')));
        }
    }

    // A job on the three cards with the main thread's event loop running meanwhile, for what the cards' threads
    // queue to it while they wait.
    CardReports* runLiveJob(AppController& controller, const QString& target)
    {
        auto* reports = new CardReports(controller);
        controller.copyFiles(cardRoot(1), cardRoot(2), cardRoot(3), target, QString(), "");
        QElapsedTimer timer;
        timer.start();
        // qWait() handles the events that the cards' threads queue here, among them a blocking
        // cancel. The call after the loop picks up reports posted between the last wait and the
        // end of the job. The caller owns the result, as with runJob().
        while (controller.runningJobs() > 0 && timer.elapsed() < 300000)
            QTest::qWait(10);
        QCoreApplication::sendPostedEvents();
        return reports;
    }

    // A card's reports: the bar on the byte scale, never going back and below its end until the closing summary;
    // "Copying" names a listed file and the card's size, a result one of its media files; nothing failed.
    void checkCardSequence(const ProgressReports& reports, int camera, const QStringList& listed,
                           const QString& summary)
    {
        QVERIFY(!reports.isEmpty());
        // The summary has its own scale of 0 to 1 and stands full, so it is checked apart from the
        // reports before it.
        QCOMPARE(reports.last(), (ProgressReport{0, 1, 1, summary}));
        // Adds up the media files alone. The size named in the "Copying" reports must not include
        // the files that are listed but not copied.
        qint64 total = 0;
        for (const QString& media : cardMedia)
            total += QFileInfo(cardRoot(camera) + "/" + media).size();
        const QString root = cardRoot(camera) + "/";
        int position = 0;
        // Leaves out the last report, the summary. Equal positions may follow each other, but a
        // smaller one fails.
        for (int i = 0; i < reports.size() - 1; ++i) {
            const ProgressReport& report = reports.at(i);
            QVERIFY2(runningReport(&report) && report.value >= position, qPrintable(report.text));
            position = report.value;
            const QString copying = "Copying " + root;
            if (report.text.startsWith(copying)) {
                // The text runs "Copying", the full path, a dash and then the figures. The part
                // between the card's root and the dash is the relative name that must be in
                // listed.
                const int figures = report.text.indexOf(" — ");
                QVERIFY2(listed.contains(report.text.mid(copying.size(), figures - copying.size())),
                         qPrintable(report.text));
                QVERIFY2(report.text.mid(figures).contains(" of " + byteSizeText(total)), qPrintable(report.text));
                continue;
            }
            const QString copied = "Copied " + root;
            // Whatever is not a "Copying" report must be a good result: prefix and suffix are cut
            // away and the rest has to be a media file. An error report fails here, so this check
            // fits only cards on which everything succeeded.
            QVERIFY2(report.text.startsWith(copied) && report.text.endsWith(" correctly.") &&
                         cardMedia.contains(report.text.mid(copied.size()).chopped(QString(" correctly.").size())),
                     qPrintable(report.text));
        }
        QVERIFY(reports.first().text.startsWith("Copying " + root));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(work.isValid());
        // Set before the message handler goes in, so that the program's paths already lead into
        // the work folder when the first message is logged.
        setAppPathFromExecutable(path("app/marovex360"));
        // From here on Qt's messages take the program's own way into its log file, where
        // logMessages() reads them back.
        qInstallMessageHandler(AppMessageHandler);
    }
    // Puts Qt's default handler back before the work folder is deleted together with the test
    // object.
    void cleanupTestCase() { qInstallMessageHandler(nullptr); }

    void init()
    {
        for (const QString& entry : QDir(work.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            removeTree(path(entry));
        QFile::remove(OffloadLedger::defaultPath());
        QDir().mkpath(path("app"));
        QDir(getTemplateDir()).removeRecursively();
        QDir().mkpath(getTemplateDir());
        resetLog();
        templatePath = path("rigs/reef rig.kava");
        QVERIFY(writeFile(templatePath, templateXml));
        QVERIFY(writeFile(path("rigs/reef rig.jpg"), "preview picture"));
        makeCards();
    }

    void threeCards_data()
    {
        QTest::addColumn<bool>("withTemplate");
        QTest::addColumn<QString>("project");
        QTest::newRow("template and project") << true << "reef";
        QTest::newRow("template, no project") << true << "";
        QTest::newRow("no template") << false << "wreck";
    }

    void threeCards()
    {
        QFETCH(bool, withTemplate);
        QFETCH(QString, project);
        const QString target = path("destination");
        AppController controller;
        std::unique_ptr<CardReports> reports(runJob(controller, {cardRoot(1), cardRoot(2), cardRoot(3)}, target,
                                                    withTemplate ? templatePath : QString(), project));

        QStringList expected = {"Marovex360.log"};
        const QString projectPart = project.isEmpty() ? QString() : "_" + project;
        for (const QString& media : cardMedia) {
            for (int camera = 1; camera <= 3; ++camera) {
                const QString copy = copyName(media, "", project, camera);
                expected << copy;
                QCOMPARE(readFile(target + "/" + copy), readFile(cardRoot(camera) + "/" + media));
                if (withTemplate && media.endsWith(".MOV")) {
                    expected << copy + ".jpg";
                    QCOMPARE(readFile(target + "/" + copy + ".jpg"), QByteArray("preview picture"));
                }
            }
            if (!withTemplate)
                continue;
            const int dot = media.lastIndexOf('.');
            const QString ext = media.mid(dot);
            const QString projectFile =
                media.left(dot) + projectPart + (ext == ".MOV" ? QString("_autopano.kava") : "_giga" + ext + ".pano");
            expected << projectFile;
            const QByteArray content = readFile(target + "/" + projectFile);
            for (int camera = 1; camera <= 3; ++camera)
                QVERIFY2(content.contains(QFileInfo(copyName(media, "", project, camera)).fileName().toUtf8()),
                         qPrintable(projectFile));
        }
        QCOMPARE(manifestsOf(target).size(), 1);
        expected << "ascmhl/ascmhl_chain.xml" << manifestsOf(target);
        expected.sort();
        QCOMPARE(treeOf(target), expected);

        const QStringList listed = cardMedia;
        for (int camera = 1; camera <= 3; ++camera)
            checkCardSequence(reports->card[camera], camera, listed, "Copied 2/2 videos and 2/2 photos.");

        const QStringList log = logMessages(getLogFilePath());
        QCOMPARE(log.count("Info: Start."), 1);
        QCOMPARE(log.count("Info: Done."), 1);
        for (int camera = 1; camera <= 3; ++camera) {
            const int summary = log.indexOf(QString("Info: Card %1: copied 2/2 videos and 2/2 photos.").arg(camera));
            QVERIFY(summary > 0 && summary < log.indexOf("Info: Done."));
        }
        QVERIFY(logMessages(target + "/Marovex360.log").contains("Info: Done."));
        // Previews, stitching projects and the log copy are in the job's generation as the copies are.
        const QString unlisted = notInAGeneration(target);
        QVERIFY2(unlisted.isEmpty(), qPrintable(unlisted));
    }

    // The same cards again: a numbered second set with its own projects; nothing is replaced.
    void copyTwice()
    {
        const QString target = path("destination");
        const QStringList cards = {cardRoot(1), cardRoot(2), cardRoot(3)};
        AppController controller;
        // The rig's settings are read afresh for every take: each set carries the values of its time.
        controller.updateSettings({{"OverwriteAngles", "1"}, {"Camera2OffsetX", "17.25"}});
        delete runJob(controller, cards, target, templatePath, "reef");
        controller.updateSettings({{"Camera2OffsetX", "23.75"}});
        // "Copy again": every file again, also those with a verified copy here already.
        controller.setCopyAgain(true);
        const QString firstCopy = target + "/DCIM/100MEDIA/CLIP0001_reef_cam1.MOV";
        const QString firstProject = target + "/DCIM/100MEDIA/CLIP0001_reef_autopano.kava";
        QVERIFY(writeFile(firstCopy, "edited by the user"));
        const QByteArray projectBefore = readFile(firstProject);
        const QByteArray logCopyBefore = readFile(target + "/Marovex360.log");
        QVERIFY(logCopyBefore.contains("Info: Done."));
        const QStringList firstSet = treeOf(target);

        std::unique_ptr<CardReports> reports(runJob(controller, cards, target, templatePath, "reef"));
        QCOMPARE(readFile(firstCopy), QByteArray("edited by the user"));
        QCOMPARE(readFile(firstProject), projectBefore);
        // Each job leaves its own log: the second one's beside the first, which stays as it was.
        QCOMPARE(readFile(target + "/Marovex360.log"), logCopyBefore);
        const QStringList secondLog = logMessages(target + "/Marovex360-1.log");
        QCOMPARE(secondLog.count("Info: Done."), 2);

        QStringList secondSet;
        for (const QString& media : cardMedia) {
            for (int camera = 1; camera <= 3; ++camera) {
                const QString copy = copyName(media, "-1", "reef", camera);
                QCOMPARE(readFile(target + "/" + copy), readFile(cardRoot(camera) + "/" + media));
                secondSet << copy;
                if (media.endsWith(".MOV"))
                    secondSet << copy + ".jpg";
            }
        }
        const QString numberedProject = target + "/DCIM/100MEDIA/CLIP0002-1_reef_autopano.kava";
        QVERIFY(readFile(numberedProject).contains("CLIP0002-1_reef_cam3.MOV"));
        for (const QString& number : QStringList{"", "-1"}) {
            const QByteArray offset = number.isEmpty() ? "offset_x=\"17.25\"" : "offset_x=\"23.75\"";
            for (const char* take : {"CLIP0001%1_reef_autopano.kava", "CLIP0002%1_reef_autopano.kava",
                                     "IMG_0003%1_reef_giga.JPG.pano", "IMG_0003%1_reef_giga.DNG.pano"}) {
                const QString project = target + "/DCIM/100MEDIA/" + QString(take).arg(number);
                QVERIFY2(readFile(project).contains(offset), qPrintable(project));
            }
        }
        secondSet << "Marovex360-1.log"
                  << "DCIM/100MEDIA/CLIP0001-1_reef_autopano.kava"
                  << "DCIM/100MEDIA/CLIP0002-1_reef_autopano.kava"
                  << "DCIM/100MEDIA/IMG_0003-1_reef_giga.JPG.pano"
                  << "DCIM/100MEDIA/IMG_0003-1_reef_giga.DNG.pano";
        QCOMPARE(manifestsOf(target).size(), 2);
        QStringList expected = firstSet + secondSet << manifestsOf(target).last();
        expected.sort();
        QCOMPARE(treeOf(target), expected);
        QCOMPARE(logMessages(getLogFilePath()).count("Info: Done."), 2);
        for (int camera = 1; camera <= 3; ++camera)
            QCOMPARE(reports->card[camera].last().text, QString("Copied 2/2 videos and 2/2 photos."));
        // The second generation lists the second job's files; the copy the user edited is the first one's.
        QVERIFY(notInAGeneration(target).contains("CLIP0001_reef_cam1.MOV is listed with another XXH64"));
        QVERIFY(QFile::remove(firstCopy));
        const QString unlisted = notInAGeneration(target);
        QVERIFY2(unlisted.isEmpty(), qPrintable(unlisted));
    }

    // Two jobs of the same cards into one destination at once, the first one's copies written but not yet named when
    // the second one comes to the same names (on a file system without unnamed files, where a copy is written under a
    // hidden name of its own): one job's copies take the next free numbers, no file fails for a taken name, and each
    // job leaves its own log copy.
    void concurrentJobsTakeTheNextNumber()
    {
        MOUNTTEST_REQUIRE_ROOT();
        mounttest::MountGuard destination;
        const QString last = listCardFiles(QDir(cardRoot(1))).last().section('/', -1);
        const QString lastCopy = copyName(last, "", "", 1);
        // The first job's card 1 waits at its last file, its other copies written but not named.
        QVERIFY2(destination.mountFaultFs({"slow-write=." + lastCopy + ".marovex-partial"}, {"--write-delay", "3"}),
                 qPrintable(destination.lastError()));
        const QString target = destination.mountPoint();
        const QStringList cards = {cardRoot(1), cardRoot(2), cardRoot(3)};
        AppController first, second;
        auto* firstReports = new CardReports(first);
        auto* secondReports = new CardReports(second);
        const std::unique_ptr<CardReports> deleteFirst(firstReports), deleteSecond(secondReports);
        first.copyFiles(cards[0], cards[1], cards[2], target, templatePath, "");
        QTRY_VERIFY(QFileInfo::exists(destination.backingPath("DCIM/100MEDIA/." + lastCopy + ".marovex-partial")));
        second.setCopyAgain(true); // not the first job's verified copies taken for its own
        second.copyFiles(cards[0], cards[1], cards[2], target, templatePath, "");
        QThreadPool::globalInstance()->waitForDone(300000);
        QCoreApplication::sendPostedEvents();

        for (CardReports* reports : {firstReports, secondReports}) {
            for (int camera = 1; camera <= 3; ++camera) {
                for (const ProgressReport& report : qAsConst(reports->card[camera]))
                    QVERIFY2(!report.text.startsWith("Error"), qPrintable(report.text));
                QCOMPARE(reports->card[camera].last().text, QString("Copied 2/2 videos and 2/2 photos."));
            }
        }
        QStringList expected = {"Marovex360.log", "Marovex360-1.log", "ascmhl/ascmhl_chain.xml"};
        for (const QString& media : cardMedia) {
            const int dot = media.lastIndexOf('.');
            const QString ext = media.mid(dot);
            for (const QString& number : {QString(), QString("-1")}) {
                // Each set's previews and stitching projects carry the names its copies got.
                for (int camera = 1; camera <= 3; ++camera) {
                    const QString copy = copyName(media, number, "", camera);
                    QCOMPARE(readFile(target + "/" + copy), readFile(cardRoot(camera) + "/" + media));
                    expected << copy;
                    if (ext == ".MOV")
                        expected << copy + ".jpg";
                }
                const QString project =
                    media.left(dot) + number + (ext == ".MOV" ? QString("_autopano.kava") : "_giga" + ext + ".pano");
                QVERIFY2(readFile(target + "/" + project)
                             .contains(QFileInfo(copyName(media, number, "", 2)).fileName().toUtf8()),
                         qPrintable(project));
                expected << project;
            }
        }
        QCOMPARE(manifestsOf(target).size(), 2);
        expected << manifestsOf(target);
        expected.sort();
        QCOMPARE(treeOf(target), expected);
        for (const QString& log : {QString("Marovex360.log"), QString("Marovex360-1.log")})
            QVERIFY(logMessages(target + "/" + log).contains("Info: Done."));
        const QString unlisted = notInAGeneration(target);
        QVERIFY2(unlisted.isEmpty(), qPrintable(unlisted));
    }

    void refusedInputs_data()
    {
        QTest::addColumn<QStringList>("cards"); // "{n}" is card n's folder
        QTest::addColumn<QString>("target");    // "{D}" is the destination
        QTest::addColumn<QString>("project");
        QTest::addColumn<QStringList>("errors"); // per card, empty when the card is copied
        const QStringList all = {"{1}", "{2}", "{3}"};
        // Stands for "this card is copied". refusedInputs() tests for it with isEmpty() and counts
        // it to see whether any card was accepted.
        const QString none;
        QTest::newRow("card 2 not chosen") << QStringList{"{1}", "", "{3}"} << "{D}"
                                           << "reef" << QStringList{none, "Please choose source", none};
        // No card 9 is ever made, so "{9}" turns into a path that does not exist.
        QTest::newRow("card 1 missing") << QStringList{"{9}", "{2}", "{3}"} << "{D}"
                                        << "" << QStringList{"Please choose source", none, none};
        QTest::newRow("root as card") << QStringList{"{1}", "{2}", "/"} << "{D}"
                                      << "" << QStringList{none, none, "Invalid source"};
        const QString noDestination = "Please choose destination";
        QTest::newRow("no destination") << all << ""
                                        << "reef" << QStringList{noDestination, noDestination, noDestination};
        const QString badName = "Invalid project name";
        QTest::newRow("slash in project") << all << "{D}"
                                          << "../up" << QStringList{badName, badName, badName};
        QTest::newRow("backslash in project") << all << "{D}"
                                              << "a\\b" << QStringList{badName, badName, badName};
        QTest::newRow("dot dot project") << all << "{D}"
                                         << ".." << QStringList{badName, badName, badName};
        QTest::newRow("dot project") << all << "{D}"
                                     << "." << QStringList{badName, badName, badName};
        // The length 3 is passed along because a string read up to its first NUL would end after
        // the "a".
        QTest::newRow("NUL in project") << all << "{D}" << QString::fromUtf16(u"a\u0000b", 3)
                                        << QStringList{badName, badName, badName};
        // Characters that break the projects' XML or the names on exFAT drives opened elsewhere.
        QTest::newRow("control character in project") << all << "{D}"
                                                      << "Reef\x01" << QStringList{badName, badName, badName};
        QTest::newRow("colon in project") << all << "{D}"
                                          << "Reef:1" << QStringList{badName, badName, badName};
        QTest::newRow("trailing dot in project") << all << "{D}"
                                                 << "Reef." << QStringList{badName, badName, badName};
    }

    void refusedInputs()
    {
        QFETCH(QStringList, cards);
        QFETCH(QString, target);
        QFETCH(QString, project);
        QFETCH(QStringList, errors);
        for (QString& card : cards) {
            for (int n = 1; n <= 9; ++n)
                card.replace(QString("{%1}").arg(n), cardRoot(n));
        }
        target.replace("{D}", path("destination"));
        AppController controller;
        std::unique_ptr<CardReports> reports(runJob(controller, cards, target, templatePath, project));

        const QStringList log = logMessages(getLogFilePath());
        for (int camera = 1; camera <= 3; ++camera) {
            const QString& error = errors[camera - 1];
            if (error.isEmpty()) {
                QCOMPARE(reports->card[camera].last().text, QString("Copied 2/2 videos and 2/2 photos."));
                continue;
            }
            QCOMPARE(reports->card[camera], (ProgressReports{{0, 0, 0, "Error: " + error}}));
            QVERIFY(log.contains(QString("Warning: Card %1: %2").arg(camera).arg(error)));
        }
        if (errors.count(QString()) == 0) {
            // Nothing at all is written when every card was refused.
            QVERIFY(!log.contains("Info: Done."));
            QVERIFY(!QFileInfo::exists(path("destination")));
            return;
        }
        // A refused card is one ended card: the job's end comes all the same, with the manifest of the other cards'
        // copies and a log copy.
        QCOMPARE(log.count("Info: Done."), 1);
        QVERIFY(logMessages(path("destination/Marovex360.log")).contains("Info: Done."));
        const QStringList manifests = manifestsOf(path("destination"));
        QCOMPARE(manifests.size(), 1);
        QVector<ListedFile> listed;
        QString error;
        QVERIFY2(readManifest(readFile(path("destination/" + manifests[0])), &listed, &error), qPrintable(error));
        QStringList listedPaths, expected;
        for (const ListedFile& file : qAsConst(listed))
            listedPaths << file.path;
        for (int camera = 1; camera <= 3; ++camera) {
            if (!errors[camera - 1].isEmpty())
                continue;
            for (const QString& media : cardMedia)
                expected << copyName(media, "", project, camera);
        }
        for (const QString& file : expected)
            QVERIFY2(listedPaths.contains(file), qPrintable(file));
        // No copy of a refused card, and nothing twice.
        for (const QString& file : qAsConst(listedPaths))
            QVERIFY2(!QRegularExpression("_cam\\d\\.(MOV|JPG|DNG)$").match(file).hasMatch() || expected.contains(file),
                     qPrintable(file));
        QCOMPARE(QSet<QString>(listedPaths.begin(), listedPaths.end()).size(), listedPaths.size());
        const QString unlisted = notInAGeneration(path("destination"));
        QVERIFY2(unlisted.isEmpty(), qPrintable(unlisted));
    }

    void unusableTemplate_data()
    {
        QTest::addColumn<QString>("templateFile"); // below the work folder
        QTest::addColumn<QByteArray>("content");   // null: the file is not made
        QTest::addColumn<bool>("videoProjects");   // usable for the videos all the same
        QTest::newRow("not well-formed") << "rigs/broken.kava" << QByteArray("<kava><videos></kava>") << false;
        QTest::newRow("another kind of document") << "rigs/other.kava" << QByteArray("<project/>") << false;
        QTest::newRow("gone") << "rigs/gone.kava" << QByteArray() << false;
        QTest::newRow("no pano section, for the photos")
            << "rigs/videos only.kava" << QByteArray("<kava><videos><video file=\"a\"/></videos></kava>") << true;
    }

    // The copies are made and summed up as ever; the summary also says that no project could be written.
    void unusableTemplate()
    {
        QFETCH(QString, templateFile);
        QFETCH(QByteArray, content);
        QFETCH(bool, videoProjects);
        QVERIFY(content.isNull() || writeFile(path(templateFile), content));
        const QString target = path("destination");
        AppController controller;
        std::unique_ptr<CardReports> reports(
            runJob(controller, {cardRoot(1), cardRoot(2), cardRoot(3)}, target, path(templateFile), "reef"));

        for (int camera = 1; camera <= 3; ++camera)
            checkCardSequence(reports->card[camera], camera, cardMedia,
                              "Copied 2/2 videos and 2/2 photos. No stitching projects: the template could not be "
                              "used.");
        QVERIFY(treeOf(target).filter(QRegularExpression("\\.pano$")).isEmpty());
        QCOMPARE(treeOf(target).filter(QRegularExpression("\\.kava$")).size(), videoProjects ? 2 : 0);
        QCOMPARE(treeOf(getTemplateDir()).isEmpty(), !videoProjects);
        const QStringList log = logMessages(getLogFilePath());
        const QString unusable = QStringLiteral("Warning: Card %1: no project, template not usable: \"%2\"");
        for (int camera = 1; camera <= 3; ++camera)
            QVERIFY2(std::any_of(log.cbegin(), log.cend(),
                                 [&](const QString& line) {
                                     return line.startsWith(unusable.arg(camera).arg(path(templateFile)));
                                 }),
                     qPrintable(log.join('\n')));
        for (int camera = 1; camera <= 3; ++camera)
            QVERIFY(log.contains(QString("Info: Card %1: copied 2/2 videos and 2/2 photos.").arg(camera)));
    }

    void emptyCard()
    {
        QDir().mkpath(path("empty"));
        AppController controller;
        std::unique_ptr<CardReports> reports(
            runJob(controller, {path("empty"), cardRoot(2), cardRoot(3)}, path("destination"), QString(), ""));
        // A card without media files counts as finished, not as refused: its only report is the
        // summary with zeros, and the job still closes with "Done.".
        QCOMPARE(reports->card[1], (ProgressReports{{0, 1, 1, "Copied 0/0 videos and 0/0 photos."}}));
        QVERIFY(logMessages(getLogFilePath()).contains("Info: Done."));
    }

    // The job's summary per card, as the window shows it: what was copied into the destination (earlier copies
    // counted, their bytes not), what was not and why.
    void summary_data()
    {
        QTest::addColumn<QString>("otherFile"); // on card 2, empty for none
        QTest::addColumn<bool>("copiedBefore"); // the same job ran before
        QTest::addColumn<bool>("card3Missing");
        QTest::addColumn<bool>("templateGone");
        QTest::newRow("every file") << "" << false << false << false;
        QTest::newRow("another file on card 2") << "DCIM/notes.txt" << false << false << false;
        QTest::newRow("copied before") << "" << true << false << false;
        QTest::newRow("card 3 refused") << "" << false << true << false;
        QTest::newRow("unusable template") << "" << false << false << true;
    }

    void summary()
    {
        QFETCH(QString, otherFile);
        QFETCH(bool, copiedBefore);
        QFETCH(bool, card3Missing);
        QFETCH(bool, templateGone);
        if (!otherFile.isEmpty())
            QVERIFY(writeFile(cardRoot(2) + "/" + otherFile, "notes"));
        const QString target = path("destination");
        const QStringList cards = {cardRoot(1), cardRoot(2), card3Missing ? path("card9") : cardRoot(3)};
        const QString templateFile = templateGone ? path("rigs/gone.kava") : QString();
        AppController controller;
        if (copiedBefore)
            delete runJob(controller, cards, target, templateFile, "reef");
        std::unique_ptr<CardReports> reports(runJob(controller, cards, target, templateFile, "reef"));

        QCOMPARE(reports->summaries.size(), 1);
        const CopyJobSummary& summary = reports->summaries.first();
        QCOMPARE(summary.targetDir, target);
        QVERIFY(!summary.cancelled);
        QCOMPARE(summary.cards.size(), 3);
        for (int camera = 1; camera <= 3; ++camera) {
            const CardCopySummary& card = summary.cards[camera - 1];
            QCOMPARE(card.card, camera);
            QCOMPARE(card.sourceDir, cards[camera - 1]);
            if (camera == 3 && card3Missing) {
                QVERIFY(!card.ran);
                QCOMPARE(card.warnings, QStringList{"Please choose source"});
                QCOMPARE(card.outcome, Outcome::Refused);
                QCOMPARE(card.copiedFiles(), 0);
                continue;
            }
            QVERIFY(card.ran);
            QCOMPARE(card.videos, 2);
            QCOMPARE(card.photos, 2);
            QCOMPARE(card.copiedVideos, 2);
            QCOMPARE(card.copiedPhotos, 2);
            QCOMPARE(card.alreadyCopied, copiedBefore ? 4 : 0);
            qint64 bytes = 0;
            for (const QString& media : cardMedia)
                bytes += QFileInfo(target + "/" + copyName(media, "", "reef", camera)).size();
            QVERIFY(bytes > 0);
            QCOMPARE(card.copiedBytes, copiedBefore ? 0 : bytes);
            const bool other = camera == 2 && !otherFile.isEmpty();
            QCOMPARE(card.otherFiles, other ? 1 : 0);
            QCOMPARE(card.notCopied(), other ? 1 : 0);
            QCOMPARE(card.failedFiles, QStringList());
            QCOMPARE(card.warnings, templateGone ? QStringList{"No stitching projects: the template could not be used."}
                                                 : QStringList());
            QCOMPARE(card.outcome, other || templateGone ? Outcome::Warned : Outcome::Done);
        }
    }

    // Cards whose copies do not fit where they would go: nothing is written, not even the log copy, and each
    // card ends at once with the sizes, counted in the file system's blocks (2.6 MB, where the bytes alone
    // make 2.5 MB) and with the job's own room where the destination folder is on that file system.
    void notEnoughSpace_data()
    {
        QTest::addColumn<QString>("target"); // below the small volume's holder
        QTest::addColumn<QString>("cardFolder");
        QTest::addColumn<QString>("needed");
        QTest::newRow("small destination") << "mnt"
                                           << "DCIM"
                                           << "3.6 MB";
        QTest::newRow("destination to be made on it") << "mnt/new/folder"
                                                      << "DCIM"
                                                      << "3.6 MB";
        // The destination on the roomy temporary folder, the cards' folder "mnt" below it the small volume.
        QTest::newRow("small volume below the destination") << ""
                                                            << "mnt"
                                                            << "2.6 MB";
    }
    void notEnoughSpace()
    {
        QFETCH(QString, target);
        QFETCH(QString, cardFolder);
        QFETCH(QString, needed);
        MOUNTTEST_REQUIRE_ROOT();
        mounttest::MountGuard small;
        QVERIFY2(small.mountTmpfs("1m"), qPrintable(small.lastError()));
        makeFourClipCards(cardFolder);
        AppController controller;
        std::unique_ptr<CardReports> reports(runJob(controller, {cardRoot(1), cardRoot(2), cardRoot(3)},
                                                    QDir(small.holder()).filePath(target), QString(), ""));
        const QString text = "Error: Not enough space on the destination: " + needed + " needed, 1.0 MB free.";
        for (int camera = 1; camera <= 3; ++camera)
            QCOMPARE(reports->card[camera], (ProgressReports{{0, 0, 0, text}}));
        QCOMPARE(treeOf(small.mountPoint()), QStringList());
        QVERIFY(!logMessages(getLogFilePath()).contains("Info: Done."));
    }

    // A backup folder that cannot take the copies refuses every card before anything is written anywhere: one in
    // the destination, or one on a small volume while the destination has room (the job's own room counts there too).
    void backupFolderRefused_data()
    {
        QTest::addColumn<QString>("backup"); // "small" is the small volume's mount point
        QTest::addColumn<QString>("text");
        QTest::newRow("the destination") << "destination"
                                         << "Error: Please choose a backup folder apart from the destination";
        QTest::newRow("inside the destination") << "destination/backup"
                                                << "Error: Please choose a backup folder apart from the destination";
        QTest::newRow("no room on the backup's volume")
            << "small"
            << "Error: Not enough space on the backup folder: 3.6 MB needed, 1.0 MB free.";
    }
    void backupFolderRefused()
    {
        QFETCH(QString, backup);
        QFETCH(QString, text);
        MOUNTTEST_REQUIRE_ROOT();
        mounttest::MountGuard small;
        QVERIFY2(small.mountTmpfs("1m"), qPrintable(small.lastError()));
        makeFourClipCards("DCIM");
        AppController controller;
        controller.setBackupFolder(backup == "small" ? small.mountPoint() : path(backup));
        std::unique_ptr<CardReports> reports(
            runJob(controller, {cardRoot(1), cardRoot(2), cardRoot(3)}, path("destination"), QString(), ""));
        controller.setBackupFolder(QString());
        for (int camera = 1; camera <= 3; ++camera)
            QCOMPARE(reports->card[camera], (ProgressReports{{0, 0, 0, text}}));
        QCOMPARE(treeOf(path("destination")), QStringList());
        QCOMPARE(treeOf(small.mountPoint()), QStringList());
    }

    // The space check counts only what a job will copy: cards run again over a destination that holds their copies,
    // with too little room for a second set, copy their new files.
    void alreadyCopiedTakesNoRoom()
    {
        MOUNTTEST_REQUIRE_ROOT();
        mounttest::MountGuard small;
        QVERIFY2(small.mountTmpfs("4m"), qPrintable(small.lastError()));
        for (int n = 1; n <= 3; ++n) {
            QDir(cardRoot(n)).removeRecursively();
            for (int i = 1; i <= 4; ++i)
                QVERIFY(writeFile(cardRoot(n) + QString("/DCIM/CLIP%1.MOV").arg(i, 4, 10, QChar('0')),
                                  QByteArray(200 * 1024, char('0' + n))));
        }
        const QStringList cards = {cardRoot(1), cardRoot(2), cardRoot(3)};
        AppController controller;
        std::unique_ptr<CardReports> reports(runJob(controller, cards, small.mountPoint(), QString(), ""));
        for (int camera = 1; camera <= 3; ++camera)
            QCOMPARE(reports->card[camera].last().text, QString("Copied 4/4 videos and 0/0 photos."));
        QVERIFY(QStorageInfo(small.mountPoint()).bytesAvailable() < 3 * 4 * 200 * 1024);
        for (int n = 1; n <= 3; ++n)
            QVERIFY(writeFile(cardRoot(n) + "/DCIM/CLIP0005.MOV", QByteArray(10 * 1024, 'n')));
        reports.reset(runJob(controller, cards, small.mountPoint(), QString(), ""));
        for (int camera = 1; camera <= 3; ++camera) {
            QCOMPARE(reports->card[camera].last().text,
                     QString("Copied 5/5 videos and 0/0 photos (4 already copied)."));
            QCOMPARE(readFile(small.filePath(copyName("DCIM/CLIP0005.MOV", "", "", camera))),
                     QByteArray(10 * 1024, 'n'));
        }
    }

    // A destination that fills up half-way although it told of room enough: failed files are named, no
    // partial file is left under a final name, the summaries count right and every card runs to its end.
    void destinationFillsUp()
    {
        MOUNTTEST_REQUIRE_ROOT();
        mounttest::MountGuard small, destination;
        QVERIFY2(small.mountTmpfs("1m"), qPrintable(small.lastError()));
        QVERIFY2(destination.mountFaultFs({}, {"--claim-free", QString::number(1 << 30)}, small.mountPoint()),
                 qPrintable(destination.lastError()));
        QStringList clips;
        for (int n = 1; n <= 3; ++n) {
            QDir(cardRoot(n)).removeRecursively();
            for (int i = 1; i <= 4; ++i) {
                const QString clip = QString("DCIM/CLIP%1.MOV").arg(i, 4, 10, QChar('0'));
                QVERIFY(writeFile(cardRoot(n) + "/" + clip, QByteArray(200 * 1024, char('a' + n))));
                if (n == 1)
                    clips << clip;
            }
        }
        AppController controller;
        std::unique_ptr<CardReports> reports(
            runJob(controller, {cardRoot(1), cardRoot(2), cardRoot(3)}, destination.mountPoint(), QString(), ""));

        const QStringList log = logMessages(getLogFilePath());
        int copiedTotal = 0;
        for (int camera = 1; camera <= 3; ++camera) {
            int copied = 0;
            for (const QString& clip : clips) {
                const QString source = cardRoot(camera) + "/" + clip;
                const QString copy = destination.filePath(copyName(clip, "", "", camera));
                // Routine results may be left out of the reports; errors never are.
                if (QFileInfo::exists(copy)) {
                    ++copied;
                    QCOMPARE(readFile(copy), readFile(source));
                    continue;
                }
                QVERIFY2(!QFileInfo::exists(copy), qPrintable(copy));
                // The bar names the reason, not only the log.
                QVERIFY2(runningReport(reportOf(reports->card[camera],
                                                "Error: Could not copy " + source + ": No space left on device.")),
                         qPrintable(source));
                const QString warning = QString("Warning: Card %1: Could not copy %2: ").arg(camera).arg(source);
                QVERIFY2(
                    std::any_of(log.begin(), log.end(), [&](const QString& line) { return line.startsWith(warning); }),
                    qPrintable(warning));
            }
            QCOMPARE(reports->card[camera].last(),
                     (ProgressReport{0, 1, 1, QString("Copied %1/4 videos and 0/0 photos.").arg(copied)}));
            copiedTotal += copied;
        }
        QVERIFY2(copiedTotal > 0 && copiedTotal < 12, qPrintable(QString::number(copiedTotal)));
        // Only whole copies under their final names, no temporary leftovers.
        for (const QString& entry : treeOf(destination.mountPoint()))
            QVERIFY2(entry == "Marovex360.log" || entry.startsWith("ascmhl/") ||
                         QFileInfo(destination.filePath(entry)).size() == 200 * 1024,
                     qPrintable(entry));
        QVERIFY(log.contains("Info: Done."));
    }

    // A card file that cannot be read is named with the side that failed; the card runs to its end.
    void unreadableCardFile()
    {
        MOUNTTEST_REQUIRE_ROOT();
        mounttest::MountGuard card;
        QVERIFY2(card.mountFaultFs({"fail-read=CLIP0002.MOV"}), qPrintable(card.lastError()));
        for (const QString& name : cardMedia)
            QVERIFY(writeFile(card.backingPath(name), "card " + name.toUtf8()));

        AppController controller;
        std::unique_ptr<CardReports> reports(
            runJob(controller, {card.mountPoint(), cardRoot(2), cardRoot(3)}, path("destination"), QString(), ""));
        const QString failed = card.filePath("DCIM/100MEDIA/CLIP0002.MOV");
        QVERIFY(runningReport(reportOf(reports->card[1], "Error: Could not copy " + failed +
                                                             ": Could not read the card: Input/output error.")));
        QVERIFY(
            logMessages(getLogFilePath())
                .contains(QString("Warning: Card 1: Could not copy %1: Could not read the card: Input/output error.")
                              .arg(failed)));
        QCOMPARE(reports->card[1].last().text, QString("Copied 1/2 videos and 2/2 photos."));
        QVERIFY(!QFileInfo::exists(path("destination/" + copyName("DCIM/100MEDIA/CLIP0002.MOV", "", "", 1))));
        // The summary names it and counts it as not copied.
        QCOMPARE(reports->summaries.size(), 1);
        const CardCopySummary& summary = reports->summaries.first().cards.first();
        QCOMPARE(summary.failedFiles, QStringList{failed});
        QCOMPARE(summary.copiedVideos, 1);
        QCOMPARE(summary.notCopied(), 1);
        QCOMPARE(summary.outcome, Outcome::Partial);
    }

    // A card that breaks down in the middle of large files, while it is read ahead of the copies: each such file
    // is told as not copied, with the card's error in the log, nothing of it under a name or left hidden, and the
    // card goes on with the files after it to its summary.
    void cardFailsMidRead_data()
    {
        QTest::addColumn<QString>("failing");
        QTest::addColumn<QStringList>("failed");
        QTest::addColumn<QString>("summary");
        QTest::newRow("one video") << "CLIP0002.MOV" << QStringList{"CLIP0002.MOV"}
                                   << "Copied 1/2 videos and 2/2 photos.";
        // The pattern matches the JPG as well, but its 4096 bytes end before the point of failure,
        // so it is the one file copied.
        QTest::newRow("every large file") << "*" << QStringList{"CLIP0001.MOV", "CLIP0002.MOV", "IMG_0003.DNG"}
                                          << "Copied 0/2 videos and 1/2 photos.";
    }

    void cardFailsMidRead()
    {
        QFETCH(QString, failing);
        QFETCH(QStringList, failed);
        QFETCH(QString, summary);
        MOUNTTEST_REQUIRE_ROOT();
        mounttest::MountGuard card;
        QVERIFY2(card.mountFaultFs({"fail-read-after=" + failing}, {"--fail-after", QString::number(6 << 20)}),
                 qPrintable(card.lastError()));
        // The JPG stays below the point where the card fails.
        for (const QString& name : cardMedia)
            QVERIFY(writeFile(card.backingPath(name), QByteArray(name.endsWith(".JPG") ? 4096 : 14 << 20, 'c')));

        AppController controller;
        std::unique_ptr<CardReports> reports(
            runJob(controller, {card.mountPoint(), cardRoot(2), cardRoot(3)}, path("destination"), QString(), ""));
        QCOMPARE(reports->card[1].last(), (ProgressReport{0, 1, 1, summary}));
        const QStringList log = logMessages(getLogFilePath());
        for (const QString& media : cardMedia) {
            const QString source = card.filePath(media);
            const QString copy = path("destination/" + copyName(media, "", "", 1));
            if (!failed.contains(QFileInfo(media).fileName())) {
                QCOMPARE(readFile(copy), readFile(card.backingPath(media)));
                continue;
            }
            QVERIFY2(!QFileInfo::exists(copy), qPrintable(copy));
            QVERIFY(runningReport(reportOf(reports->card[1], "Error: Could not copy " + source +
                                                                 ": Could not read the card: Input/output error.")));
            QVERIFY(
                log.contains(QString("Warning: Card 1: Could not copy %1: Could not read the card: Input/output error.")
                                 .arg(source)));
        }
        for (const QString& entry : treeOf(path("destination")))
            QVERIFY2(!entry.endsWith(".marovex-partial"), qPrintable(entry));
        for (int camera = 2; camera <= 3; ++camera)
            QCOMPARE(reports->card[camera].last().text, QString("Copied 2/2 videos and 2/2 photos."));
        QVERIFY(log.contains("Info: Done."));
    }

    // A copy that reaches the device corrupted, or whose flush fails, is discarded: "Could not verify", no
    // file under its name, and the card's summary counts it as not copied.
    void unverifiedCopy_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("shown"); // on the bar
        const QString partial = "=.CLIP0002_cam1.MOV.marovex-partial";
        const QString differs = "the copy read back from the destination differs from the card file";
        QTest::newRow("byte flipped on the way to the device") << "flip-write" + partial << differs << differs;
        QTest::newRow("flush fails") << "fail-fsync" + partial << "Could not write the copy: Input/output error"
                                     << "Input/output error";
    }

    void unverifiedCopy()
    {
        QFETCH(QString, fault);
        QFETCH(QString, reason);
        QFETCH(QString, shown);
        MOUNTTEST_REQUIRE_ROOT();
        mounttest::MountGuard destination;
        QVERIFY2(destination.mountFaultFs({fault}), qPrintable(destination.lastError()));
        AppController controller;
        std::unique_ptr<CardReports> reports(
            runJob(controller, {cardRoot(1), cardRoot(2), cardRoot(3)}, destination.mountPoint(), QString(), ""));

        const QString source = cardRoot(1) + "/DCIM/100MEDIA/CLIP0002.MOV";
        const QString copy = destination.filePath(copyName("DCIM/100MEDIA/CLIP0002.MOV", "", "", 1));
        const auto& card = reports->card[1];
        QVERIFY(runningReport(reportOf(card, "Error: Could not verify " + source + ": " + shown + ".")));
        QVERIFY(logMessages(getLogFilePath())
                    .contains(QString("Warning: Card 1: Could not verify %1: %2.").arg(source, reason)));
        QVERIFY(!QFileInfo::exists(copy));
        QCOMPARE(card.last().text, QString("Copied 1/2 videos and 2/2 photos."));
        for (int camera = 2; camera <= 3; ++camera)
            QCOMPARE(reports->card[camera].last().text, QString("Copied 2/2 videos and 2/2 photos."));
        for (const QString& entry : treeOf(destination.mountPoint()))
            QVERIFY2(!entry.endsWith(".marovex-partial"), qPrintable(entry));
        QCOMPARE(readFile(destination.filePath(copyName("DCIM/100MEDIA/CLIP0001.MOV", "", "", 1))),
                 readFile(cardRoot(1) + "/DCIM/100MEDIA/CLIP0001.MOV"));
    }

    // One flush of the destination for a whole batch of small photos still tells each file's own write-back
    // failure: the photo whose write-back fails is named and not copied, the others of its batch are. Where the
    // file system needs each file's own flush (FUSE), that flush fails; on ext4, whose one flush keeps each file's
    // error, the write of the photo's bytes fails on the volume's device (an image on the fault file system), and
    // one card copies, as another card's flush of the destination would take the file system's error as its own.
    // On ext4 the photos are read back before that one flush: a photo the device holds changed is caught too.
    void writeBackFailingForOnePhotoOfABatch_data()
    {
        QTest::addColumn<bool>("onTheDevice");
        QTest::addColumn<QByteArray>("marker"); // what the failing photo holds on ext4
        QTest::addColumn<QString>("shown");     // on the bar
        QTest::addColumn<QString>("reason");    // in the log
        const QString failed = "Input/output error";
        const QString differs = "the copy read back from the destination differs from the card file";
        QTest::newRow("own flush fails (FUSE)")
            << false << QByteArray() << failed << "Could not write the copy: " + failed;
        QTest::newRow("write-back fails on the device (ext4)")
            << true << QByteArray(mounttest::failingWriteMarker) << failed << "Could not write the copy: " + failed;
        QTest::newRow("changed on the device (ext4)")
            << true << QByteArray(mounttest::changingWriteMarker) << differs << differs;
    }

    void writeBackFailingForOnePhotoOfABatch()
    {
        QFETCH(bool, onTheDevice);
        QFETCH(QByteArray, marker);
        QFETCH(QString, shown);
        QFETCH(QString, reason);
        MOUNTTEST_REQUIRE_ROOT();
        const int photos = 40;
        const int failing = 17;
        for (int n = 1; n <= 3; ++n) {
            for (int i = 1; i <= photos; ++i) {
                QByteArray content(4000 + i, char('a' + n));
                if (n == 1 && i == failing)
                    content.prepend(marker);
                QVERIFY(writeFile(cardRoot(n) + QString("/DCIM/101MEDIA/IMG_%1.JPG").arg(1000 + i), content));
            }
        }
        mounttest::MountGuard device(QStringLiteral("device"));
        mounttest::MountGuard ext4;
        mounttest::MountGuard* destination = &device;
        QMap<int, QString> cards;
        if (onTheDevice) {
            QString error;
            QVERIFY2((marker == mounttest::changingWriteMarker
                          ? mounttest::mountExt4WithChangingWrites
                          : mounttest::mountExt4WithFailingWrites)(device, ext4, 64, &error),
                     qPrintable(error));
            QVERIFY2(ext4.limitRequests(4), qPrintable(ext4.lastError()));
            destination = &ext4;
            cards = {{1, cardRoot(1)}};
        } else {
            QVERIFY2(device.mountFaultFs({"fail-fsync=.IMG_1017_cam1.JPG.marovex-partial"}),
                     qPrintable(device.lastError()));
            cards = {{1, cardRoot(1)}, {2, cardRoot(2)}, {3, cardRoot(3)}};
        }
        AppController controller;
        const auto reports = std::make_unique<CardReports>(controller);
        controller.copyCards(cards, destination->mountPoint(), QString(), "");
        QThreadPool::globalInstance()->waitForDone(300000);
        QCoreApplication::sendPostedEvents();

        const QString failed = cardRoot(1) + "/DCIM/101MEDIA/IMG_1017.JPG";
        QVERIFY(runningReport(reportOf(reports->card[1], "Error: Could not verify " + failed + ": " + shown + ".")));
        QVERIFY(logMessages(getLogFilePath())
                    .contains(QString("Warning: Card 1: Could not verify %1: %2.").arg(failed, reason)));
        QCOMPARE(reports->card[1].last().text,
                 QString("Copied 2/2 videos and %1/%2 photos.").arg(photos + 1).arg(photos + 2));
        for (int camera = 2; camera <= cards.size(); ++camera)
            QCOMPARE(reports->card[camera].last().text, QString("Copied 2/2 videos and %1/%1 photos.").arg(photos + 2));
        for (int i = 1; i <= photos; ++i) {
            const QString name = QString("DCIM/101MEDIA/IMG_%1.JPG").arg(1000 + i);
            const QString copy = destination->filePath(copyName(name, "", "", 1));
            if (i == failing)
                QVERIFY(!QFileInfo::exists(copy));
            else
                QCOMPARE(readFile(copy), readFile(cardRoot(1) + "/" + name));
        }
    }

    // Every file on the card is seen: videos and photos in any case of their extension are copied, an .MP4 take
    // with its preview and stitching project like a .MOV take; a name that is no UTF-8 is copied under its own
    // bytes and recorded in its escaped form; a link to a file outside the card and a FIFO are never followed nor
    // opened; each other file is named in the log and counted in the amber summary; what card preparation wrote
    // is passed over.
    void everyFileOnTheCardIsSeen()
    {
        const QStringList takes = {"DCIM/100MEDIA/clip0009.mov", "DCIM/100GOPRO/GOPR0010.MP4"};
        for (int n = 1; n <= 3; ++n) {
            for (const QString& name : takes)
                QVERIFY(writeFile(cardRoot(n) + "/" + name, "camera " + QByteArray::number(n) + ": " + name.toUtf8()));
        }
        const QString card = cardRoot(1);
        const QByteArray raw = QFile::encodeName(card) + "/DCIM/100MEDIA/\xff\xfe"
                                                         "BAD.MOV";
        const int fd = ::open(raw.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        QVERIFY(fd >= 0);
        QCOMPARE(::write(fd, "raw name", 8), ssize_t(8));
        ::close(fd);
        QVERIFY(QFile::link("/etc/passwd", card + "/DCIM/100MEDIA/passwd.MOV"));
        QCOMPARE(::mkfifo(QFile::encodeName(card + "/DCIM/pipe.MOV").constData(), 0644), 0);
        for (const char* name : {"MISC/notes.txt", "MISC/cfg", "360_01", "AutoRun.inf", ".metadata_never_index"})
            QVERIFY(writeFile(card + "/" + name, name));

        const QString target = path("destination");
        AppController controller;
        std::unique_ptr<CardReports> reports(
            runJob(controller, {cardRoot(1), cardRoot(2), cardRoot(3)}, target, templatePath, "reef"));

        QCOMPARE(reports->card[1].last().text, QString("Copied 5/5 videos and 2/2 photos; 3 other files not copied."));
        for (int camera = 2; camera <= 3; ++camera)
            QCOMPARE(reports->card[camera].last().text, QString("Copied 4/4 videos and 2/2 photos."));
        for (const QString& take : takes) {
            for (int camera = 1; camera <= 3; ++camera) {
                const QString copy = target + "/" + copyName(take, "", "reef", camera);
                QCOMPARE(readFile(copy), readFile(cardRoot(camera) + "/" + take));
                QCOMPARE(readFile(copy + ".jpg"), QByteArray("preview picture"));
            }
        }
        const QByteArray project = readFile(target + "/DCIM/100GOPRO/GOPR0010_reef_autopano.kava");
        for (int camera = 1; camera <= 3; ++camera)
            QVERIFY2(project.contains(QString("GOPR0010_reef_cam%1.MP4").arg(camera).toUtf8()), project.constData());
        QVERIFY(QFileInfo::exists(target + "/DCIM/100MEDIA/clip0009_reef_autopano.kava"));

        const QByteArray rawCopy = QFile::encodeName(target) + "/DCIM/100MEDIA/\xff\xfe"
                                                               "BAD_reef_cam1.MOV";
        QFile copied;
        const int copiedFd = ::open(rawCopy.constData(), O_RDONLY | O_CLOEXEC);
        QVERIFY(copiedFd >= 0 && copied.open(copiedFd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle));
        QCOMPARE(copied.readAll(), QByteArray("raw name"));
        const QMultiMap<QString, QString> rows = ledgerRows();
        QCOMPARE(rows.values("DCIM/100MEDIA/\\xFF\\xFEBAD.MOV"),
                 QStringList{target + "/DCIM/100MEDIA/\\xFF\\xFEBAD_reef_cam1.MOV"});
        QCOMPARE(rows.size(), 3 * 6 + 1);

        for (const QString& entry : treeOf(target)) {
            QVERIFY2(!entry.contains("passwd") && !entry.contains("pipe") && !entry.contains("notes") &&
                         !entry.contains("360_01") && !entry.contains("MISC"),
                     qPrintable(entry));
        }
        const QStringList log = logMessages(getLogFilePath());
        for (const QString& line :
             {"Warning: Card 1: Skipped (not a regular file): " + card + "/DCIM/100MEDIA/passwd.MOV",
              "Warning: Card 1: Skipped (not a regular file): " + card + "/DCIM/pipe.MOV",
              "Warning: Card 1: Not copied (not a video or photo): " + card + "/MISC/notes.txt",
              "Info: Card 1: copied file " + card + "/DCIM/100MEDIA/\\xFF\\xFEBAD.MOV."})
            QVERIFY2(log.contains(line), qPrintable(line));
        QCOMPARE(log.filter("Card 1: Not copied").size() + log.filter("Card 1: Skipped").size(), 3);
    }

    // A card file that grows while it is copied (a camera still recording to it) is never named: its copy is
    // discarded with the size warning and the file counts as not copied.
    void growingFileIsNeverNamed()
    {
        const QString growing = cardRoot(1) + "/DCIM/100MEDIA/CLIP0001.MOV";
        // Larger than the reader's queue, so the reader still holds it open when its copy begins.
        QVERIFY(writeFile(growing, QByteArray(24 << 20, 'g')));
        // The camera writes on once the card's reader has the file open (its size taken), whatever the machine's
        // load: the copy can then match neither the file it started from nor the file as it is now.
        AppController controller;
        std::atomic_bool started{false}, grew{false};
        onceCopying(controller, 1, growing, started, [&growing, &grew] {
            QDeadlineTimer deadline(10000);
            while (!isOpenHere(growing) && !deadline.hasExpired())
                QThread::msleep(1);
            QFile file(growing);
            grew = isOpenHere(growing) && file.open(QIODevice::Append) && file.write(QByteArray(4096, 'h')) == 4096;
        });
        std::unique_ptr<CardReports> reports(
            runJob(controller, {cardRoot(1), cardRoot(2), cardRoot(3)}, path("destination"), QString(), ""));
        QVERIFY(grew);
        QVERIFY(runningReport(
            reportOf(reports->card[1], "Warning: File size for " + growing + " doesn't match after copy.")));
        QCOMPARE(reports->card[1].last().text, QString("Copied 1/2 videos and 2/2 photos."));
        const QString copy = path("destination/" + copyName("DCIM/100MEDIA/CLIP0001.MOV", "", "", 1));
        QVERIFY(!QFileInfo::exists(copy));
        QCOMPARE(ledgerRows().values("DCIM/100MEDIA/CLIP0001.MOV").size(), 2); // cards 2 and 3
        QVERIFY(!ledgerRows().values().contains(copy));
    }

    // A destination whose folder flush fails (EIO from fsync of the folder): the names in it may not survive a
    // crash, so those copies are "Could not verify", with the reason in the log, and never in the ledger.
    void folderFlushFails()
    {
        MOUNTTEST_REQUIRE_ROOT();
        mounttest::MountGuard destination;
        QVERIFY2(destination.mountFaultFs({"fail-fsyncdir=100MEDIA"}), qPrintable(destination.lastError()));
        AppController controller;
        std::unique_ptr<CardReports> reports(
            runJob(controller, {cardRoot(1), cardRoot(2), cardRoot(3)}, destination.mountPoint(), QString(), ""));
        const QStringList log = logMessages(getLogFilePath());
        for (int camera = 1; camera <= 3; ++camera) {
            QCOMPARE(reports->card[camera].last().text, QString("Copied 0/2 videos and 0/2 photos."));
            for (const QString& media : cardMedia) {
                const QString source = cardRoot(camera) + "/" + media;
                const QString reason = QString("the folder %1 could not be flushed: Input/output error")
                                           .arg(destination.filePath("DCIM/100MEDIA"));
                QVERIFY(runningReport(
                    reportOf(reports->card[camera], "Error: Could not verify " + source + ": " + reason + ".")));
                const QString line =
                    QString("Warning: Card %1: Could not verify %2: %3.").arg(QString::number(camera), source, reason);
                QVERIFY2(log.contains(line), qPrintable(line));
            }
        }
        QVERIFY(ledgerRows().isEmpty());
    }

    // A ledger that cannot be written (here one of a newer version) ends each card amber with the reason on its
    // bar; the copies themselves are made and counted.
    void ledgerCannotBeWritten()
    {
        {
            QVERIFY(QDir().mkpath(QFileInfo(OffloadLedger::defaultPath()).absolutePath()));
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "newer");
            db.setDatabaseName(OffloadLedger::defaultPath());
            QVERIFY(db.open());
            QSqlQuery query(db);
            QVERIFY(query.exec("PRAGMA user_version = 7"));
        }
        QSqlDatabase::removeDatabase("newer");
        AppController controller;
        std::unique_ptr<CardReports> reports(
            runJob(controller, {cardRoot(1), cardRoot(2), cardRoot(3)}, path("destination"), QString(), ""));
        const QString reason = OffloadLedger::defaultPath() + ": written by a newer version (schema 7)";
        const QStringList log = logMessages(getLogFilePath());
        for (int camera = 1; camera <= 3; ++camera) {
            QCOMPARE(reports->card[camera].last(),
                     (ProgressReport{0, 1, 1,
                                     QString("Could not record the verified copies: %1 Copied 2/2 videos and "
                                             "2/2 photos.")
                                         .arg(reason)}));
            QVERIFY(log.contains(QString("Warning: Card %1: Could not record the verified copies: %2")
                                     .arg(QString::number(camera), reason)));
        }
    }

    // Jobs one after the other, each on a fresh profile, their three cards writing the new ledger at the same
    // moment: no card ever finds it locked.
    void freshLedgerIsNeverLocked()
    {
        for (int job = 0; job < 60; ++job) {
            QFile::remove(OffloadLedger::defaultPath());
            QFile::remove(OffloadLedger::defaultPath() + "-wal");
            QFile::remove(OffloadLedger::defaultPath() + "-shm");
            removeTree(path("destination"));
            resetLog();
            AppController controller;
            std::unique_ptr<CardReports> reports(
                runJob(controller, {cardRoot(1), cardRoot(2), cardRoot(3)}, path("destination"), QString(), ""));
            for (int camera = 1; camera <= 3; ++camera)
                QCOMPARE(reports->card[camera].last().text, QString("Copied 2/2 videos and 2/2 photos."));
            QCOMPARE(logMessages(getLogFilePath()).filter("Could not record").join('\n'), QString());
            QCOMPARE(ledgerRows().size(), 12);
        }
    }

    // A card of many small files reports at most about ten times a second, whatever its files: errors and the
    // summary aside, no two reports come within a tenth of a second of the job's own clock.
    void fewReportsForManyFiles()
    {
        QDir(cardRoot(1)).removeRecursively();
        // Files of a single byte are copied faster than reports may follow each other, so the
        // limit on reports is put to the test.
        for (int i = 0; i < 300; ++i)
            QVERIFY(writeFile(cardRoot(1) + QString("/DCIM/IMG_%1.JPG").arg(i, 4, 10, QChar('0')), "p"));
        AppController controller;
        QElapsedTimer timer;
        timer.start();
        std::unique_ptr<CardReports> reports(
            runJob(controller, {cardRoot(1), cardRoot(2), cardRoot(3)}, path("destination"), QString(), ""));
        // Measured around the whole job and thus never shorter than the time in which the card
        // reported, which keeps the bound valid on a slow machine.
        const qint64 elapsed = timer.elapsed();
        const ProgressReports& card = reports->card[1];
        QCOMPARE(card.last().text, QString("Copied 0/0 videos and 300/300 photos."));
        // The summary is left out of the count. One report may come at the very start and one more
        // after each full interval: a job lasting 20 intervals allows at most 21.
        QVERIFY2(card.size() - 1 <= elapsed / CardMeter::minReportMs + 1,
                 qPrintable(QString("%1 reports in %2 ms").arg(card.size()).arg(elapsed)));
    }

    // Cancel mid-job: each card stops after the file in flight, which is abandoned (no name, no partial file),
    // the copies written before it are checked and kept, the manifest lists them, the log copy is made, and every
    // card says what it copied. Card 1 is cancelled while its third video is written, so it keeps two.
    void cancelMidJob()
    {
        MOUNTTEST_REQUIRE_ROOT();
        mounttest::MountGuard destination;
        QVERIFY2(destination.mountFaultFs({"slow-write"}, {"--write-delay", "0.25"}),
                 qPrintable(destination.lastError()));
        for (int n = 1; n <= 3; ++n) {
            QDir(cardRoot(n)).removeRecursively();
            for (int i = 1; i <= 6; ++i)
                QVERIFY(writeFile(cardRoot(n) + QString("/DCIM/CLIP%1.MOV").arg(i, 4, 10, QChar('0')),
                                  QByteArray(64 * 1024, char('a' + 6 * n + i))));
        }
        const QString third = listCardFiles(QDir(cardRoot(1))).at(2);
        AppController controller;
        std::atomic_bool asked{false};
        onceCopying(controller, 1, third, asked, cancelOnMainThread(controller));
        std::unique_ptr<CardReports> reports(runLiveJob(controller, destination.mountPoint()));
        QVERIFY(asked);

        const QString target = destination.mountPoint();
        int named = 0;
        for (int camera = 1; camera <= 3; ++camera) {
            int copies = 0;
            for (const QString& clip : listCardFiles(QDir(cardRoot(camera)))) {
                const QString copy = target + "/DCIM/" + QFileInfo(copyName(clip, "", "", camera)).fileName();
                if (QFileInfo::exists(copy)) {
                    QCOMPARE(readFile(copy), readFile(clip));
                    ++copies;
                }
            }
            QVERIFY2(copies < 6, qPrintable(QString("card %1 was not stopped").arg(camera)));
            if (camera == 1)
                QCOMPARE(copies, 2);
            QCOMPARE(reports->card[camera].last(),
                     (ProgressReport{0, 1, 1, QString("Cancelled: copied %1/6 videos and 0/0 photos.").arg(copies)}));
            named += copies;
        }
        for (const QString& entry : treeOf(target))
            QVERIFY2(entry.endsWith(".MOV") || entry == "Marovex360.log" || entry.startsWith("ascmhl/"),
                     qPrintable(entry));
        const QStringList manifests = manifestsOf(target);
        QCOMPARE(manifests.size(), 1);
        QDomDocument manifest;
        QVERIFY(manifest.setContent(readFile(target + "/" + manifests[0])));
        QCOMPARE(manifest.elementsByTagName("path").count(), named + 1); // and the log copy
        const QStringList log = logMessages(getLogFilePath());
        QVERIFY(log.contains("Info: Cancel requested: the cards stop after the file in flight."));
        QVERIFY(log.contains("Info: Card 1: Abandoned the copy of " + third + "."));
        QVERIFY(log.contains("Info: Done."));
        QVERIFY(QFileInfo::exists(target + "/Marovex360.log"));
        // What was verified before the cancel, and the log copy, are in the job's generation.
        const QString unlisted = notInAGeneration(target);
        QVERIFY2(unlisted.isEmpty(), qPrintable(unlisted));
    }

    // Cancel while a full batch is still being checked (the read back of its first copy is slow) and the card has
    // gone on: the checked batch is named and counted with the copy written after it, the file in flight is
    // abandoned.
    void cancelWhileABatchIsChecked()
    {
        MOUNTTEST_REQUIRE_ROOT();
        QDir(cardRoot(1)).removeRecursively();
        const int photos = CardBatch::maxFiles + 6;
        for (int i = 1; i <= photos; ++i)
            QVERIFY(writeFile(cardRoot(1) + QString("/DCIM/IMG_%1.JPG").arg(i, 4, 10, QChar('0')),
                              QByteArray(16 * 1024, char('a' + i % 26))));
        const QStringList listed = listCardFiles(QDir(cardRoot(1)));
        const auto copyGlob = [&](int k) { return "*" + QFileInfo(copyName(listed[k], "", "", 1)).fileName() + "*"; };
        // The two files after the first batch are written slowly, so that each has a report of its own.
        const int next = CardBatch::maxFiles, inFlight = CardBatch::maxFiles + 1;
        mounttest::MountGuard destination;
        QVERIFY2(destination.mountFaultFs(
                     {"slow-read=" + copyGlob(0), "slow-write=" + copyGlob(next), "slow-write=" + copyGlob(inFlight)},
                     {"--read-delay", "1", "--write-delay", "0.25"}),
                 qPrintable(destination.lastError()));
        AppController controller;
        std::atomic_bool asked{false};
        onceCopying(controller, 1, listed[inFlight], asked, cancelOnMainThread(controller));
        std::unique_ptr<CardReports> reports(runLiveJob(controller, destination.mountPoint()));
        QVERIFY(asked);

        QCOMPARE(reports->card[1].last(),
                 (ProgressReport{0, 1, 1,
                                 QString("Cancelled: copied 0/0 videos and %1/%2 photos.").arg(inFlight).arg(photos)}));
        const QString target = destination.mountPoint();
        for (int k = 0; k < photos; ++k) {
            const QString copy = target + "/DCIM/" + QFileInfo(copyName(listed[k], "", "", 1)).fileName();
            QCOMPARE(QFileInfo::exists(copy), k < inFlight);
            if (k < inFlight)
                QCOMPARE(readFile(copy), readFile(listed[k]));
        }
        int named = 0;
        for (const QString& entry : treeOf(target)) {
            QVERIFY2(!entry.endsWith(".marovex-partial"), qPrintable(entry));
            named += entry.contains("_cam") ? 1 : 0;
        }
        const QStringList manifests = manifestsOf(target);
        QCOMPARE(manifests.size(), 1);
        QDomDocument manifest;
        QVERIFY(manifest.setContent(readFile(target + "/" + manifests[0])));
        QCOMPARE(manifest.elementsByTagName("path").count(), named + 1); // and the log copy
        QVERIFY(
            logMessages(getLogFilePath()).contains("Info: Card 1: Abandoned the copy of " + listed[inFlight] + "."));
    }

    // A card unmounted mid-job ends with an error and what it had copied until then; the other cards go on.
    // Card 2's copies are written slowly, so that its fifth file has a report of its own, on which the card goes.
    void cardRemovedMidJob()
    {
        MOUNTTEST_REQUIRE_ROOT();
        mounttest::MountGuard card2, destination;
        QVERIFY2(card2.mountTmpfs("4m"), qPrintable(card2.lastError()));
        QVERIFY2(destination.mountFaultFs({"slow-write=*_cam2.MOV*"}, {"--write-delay", "0.25"}),
                 qPrintable(destination.lastError()));
        QMap<QString, QByteArray> contents; // by file name: the card is gone when the copies are compared
        for (int i = 1; i <= 8; ++i) {
            const QString name = QString("CLIP%1.MOV").arg(i, 4, 10, QChar('0'));
            contents[name] = QByteArray(64 * 1024, char('a' + i));
            QVERIFY(writeFile(card2.filePath("DCIM/" + name), contents[name]));
        }
        const QStringList listed = listCardFiles(QDir(card2.mountPoint()));
        const QString& fifth = listed.at(4);
        AppController controller;
        std::atomic_bool pulled{false};
        onceCopying(controller, 2, fifth, pulled,
                    [&] { ::umount2(QFile::encodeName(card2.mountPoint()).constData(), MNT_DETACH); });
        std::unique_ptr<CardReports> reports(runJob(controller, {cardRoot(1), card2.mountPoint(), cardRoot(3)},
                                                    destination.mountPoint(), QString(), ""));
        QVERIFY(pulled);

        QCOMPARE(reports->card[2].last(),
                 (ProgressReport{0, 1, 1, "Error: Card 2 was removed. Copied 5/8 videos and 0/0 photos."}));
        for (int i = 0; i < listed.size(); ++i) {
            const QString name = QFileInfo(listed[i]).fileName();
            const QString copy = destination.filePath("DCIM/" + QFileInfo(copyName(name, "", "", 2)).fileName());
            QCOMPARE(QFileInfo::exists(copy), i < 5);
            if (i < 5)
                QCOMPARE(readFile(copy), contents[name]);
        }
        for (int camera : {1, 3})
            QCOMPARE(reports->card[camera].last().text, QString("Copied 2/2 videos and 2/2 photos."));
        const QStringList log = logMessages(getLogFilePath());
        QVERIFY(log.contains("Warning: Card 2 was removed."));
        QVERIFY(log.contains("Info: Done."));
        // The pulled card's verified copies are in the job's generation with the others.
        const QString unlisted = notInAGeneration(destination.mountPoint());
        QVERIFY2(unlisted.isEmpty(), qPrintable(unlisted));
    }

    // A job killed while its copies wait unnamed leaves no file under a final name; on exFAT, which has no
    // unnamed files, it leaves hidden partial files, which the next job into those folders removes.
    void killedJob_data()
    {
        QTest::addColumn<bool>("exfat");
        QTest::newRow("ext4") << false;
        QTest::newRow("exFAT") << true;
    }

    void killedJob()
    {
        QFETCH(bool, exfat);
        MOUNTTEST_REQUIRE_ROOT();
        mounttest::MountGuard destination, cards;
        QVERIFY2(exfat ? destination.mountExfat(64) : destination.mountExt4(64), qPrintable(destination.lastError()));
        // Slow cards, so that the kill comes while the copies wait for the end of their batch.
        QVERIFY2(cards.mountFaultFs({"slow-read"}, {"--read-delay", "0.05"}), qPrintable(cards.lastError()));
        QStringList clips;
        for (int i = 1; i <= 6; ++i)
            clips << QString("DCIM/100MEDIA/CLIP%1.MOV").arg(i, 4, 10, QChar('0'));
        for (int n = 1; n <= 3; ++n) {
            for (const QString& clip : clips)
                QVERIFY(writeFile(cards.backingPath(QString("card%1/%2").arg(n).arg(clip)),
                                  QByteArray(512 * 1024, char('a' + n))));
        }

        QTemporaryDir childHome;
        QProcess job;
        job.setProcessEnvironment(testenv::childEnvironment(childHome.path()));
        job.start(QCoreApplication::applicationFilePath(),
                  {testenv::childArgument, cards.filePath("card1"), cards.filePath("card2"), cards.filePath("card3"),
                   destination.mountPoint()});
        int copying = 0;
        // Follows the child's output line by line and counts the reports of card 1 alone. The
        // third one shows that earlier files are written while their batch of six is still open.
        // If the child ends or stays silent for 30 seconds, the loop ends and the count below
        // fails.
        while (copying < 3 && job.waitForReadyRead(30000)) {
            while (job.canReadLine())
                copying += job.readLine().startsWith("1 Copying ") ? 1 : 0;
        }
        QCOMPARE(copying, 3);
        // The child gets no chance to tidy up, so what remains is what a crash would leave.
        job.kill(); // SIGKILL
        QVERIFY(job.waitForFinished(10000));

        const QStringList left = treeOf(destination.mountPoint());
        for (const QString& entry : left) {
            QVERIFY2(QFileInfo(entry).fileName().startsWith('.') && entry.endsWith(".marovex-partial"),
                     qPrintable(entry));
        }
        // On ext4 the unnamed files vanish with the process and nothing is left. On exFAT
        // something has to be left, or the removal tested below would have nothing to work on.
        QCOMPARE(left.isEmpty(), !exfat);

        // The same files again, straight from the folder below the slow file system.
        AppController controller;
        std::unique_ptr<CardReports> reports(
            runJob(controller, {cards.backingPath("card1"), cards.backingPath("card2"), cards.backingPath("card3")},
                   destination.mountPoint(), QString(), ""));
        const QStringList log = logMessages(getLogFilePath());
        // On ext4 the list is empty and the loop checks nothing; on exFAT each leftover needs its
        // own line in the log.
        for (const QString& entry : left)
            QVERIFY2(log.contains("Info: Removed an unfinished copy: " + destination.filePath(entry)),
                     qPrintable(entry));
        QStringList expected = {"Marovex360.log"};
        for (int camera = 1; camera <= 3; ++camera) {
            QCOMPARE(reports->card[camera].last().text, QString("Copied 6/6 videos and 0/0 photos."));
            for (const QString& clip : clips) {
                expected << copyName(clip, "", "", camera);
                QCOMPARE(readFile(destination.filePath(expected.last())),
                         readFile(cards.backingPath(QString("card%1/%2").arg(camera).arg(clip))));
            }
        }
        expected << "ascmhl/ascmhl_chain.xml" << manifestsOf(destination.mountPoint());
        expected.sort();
        // The exact tree shows that the leftovers are gone and did not push the new copies to
        // numbered names.
        QCOMPARE(treeOf(destination.mountPoint()), expected);
    }

    // A job killed after some of its batches were checked leaves verified copies that no manifest lists. The next
    // job into that destination first writes a generation of them, each read again and compared with its ledger
    // hash, so that every ledger copy of the destination is in a manifest but one changed since.
    void killedJobRecorded()
    {
        MOUNTTEST_REQUIRE_ROOT();
        mounttest::MountGuard cards;
        QVERIFY2(cards.mountFaultFs({"slow-read"}, {"--read-delay", "0.02"}), qPrintable(cards.lastError()));
        for (int n = 1; n <= 3; ++n) {
            for (int i = 1; i <= 150; ++i)
                QVERIFY(writeFile(
                    cards.backingPath(QString("card%1/DCIM/100MEDIA/CLIP%2.MOV").arg(n).arg(i, 4, 10, QChar('0'))),
                    QByteArray(1000, char('a' + n)) + QByteArray::number(i)));
        }
        const QString target = path("after kill");
        const auto ledgerCopies = [&] { return ledgerCopiesIn(target); };
        killOnceRecorded({cards.filePath("card1"), cards.filePath("card2"), cards.filePath("card3")}, target);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(manifestsOf(target).isEmpty());
        const QVector<LedgerCopy> recorded = ledgerCopies();
        QVERIFY(recorded.size() >= 2);
        QVERIFY(recorded.size() < 450);
        // One copy changed since: no longer what the ledger holds.
        const QString changed = recorded.first().copyPath;
        QByteArray bytes = readFile(changed);
        bytes[0] = char(bytes[0] ^ 0x01);
        QVERIFY(writeFile(changed, bytes));

        AppController controller;
        delete runJob(controller, {cards.backingPath("card1"), cards.backingPath("card2"), cards.backingPath("card3")},
                      target, QString(), "");
        const QStringList log = logMessages(getLogFilePath());
        QVERIFY(log.contains(
            QString("Info: Recorded %1 copies of an unfinished job in the manifest.").arg(recorded.size() - 1)));
        QVERIFY(log.contains("Warning: Not recorded in the manifest: " + changed +
                             " of an unfinished job: it differs from its record"));

        // Generation 0001 lists the killed job's copies with their ledger hashes, 0002 the second job's.
        const QStringList manifests = manifestsOf(target);
        QCOMPARE(manifests.size(), 2);
        QHash<QString, quint64> listed[2];
        for (int generation = 0; generation < 2; ++generation) {
            QVector<ListedFile> files;
            QString error;
            QVERIFY2(readManifest(readFile(target + "/" + manifests[generation]), &files, &error), qPrintable(error));
            for (const ListedFile& file : files)
                listed[generation].insert(target + "/" + file.path, file.xxh64);
        }
        QCOMPARE(listed[0].size(), recorded.size() - 1);
        for (const LedgerCopy& copy : recorded) {
            if (copy.copyPath != changed)
                QCOMPARE(listed[0].value(copy.copyPath), copy.xxh64);
        }
        QCOMPARE(listed[1].size(), 451); // and the second job's log copy
        const QVector<LedgerCopy> all = ledgerCopies();
        QCOMPARE(all.size(), recorded.size() + 450);
        for (const LedgerCopy& copy : all) {
            QVERIFY2(copy.copyPath == changed ||
                         listed[0].value(copy.copyPath, listed[1].value(copy.copyPath)) == copy.xxh64,
                     qPrintable(copy.copyPath));
        }

        // Nothing is left to record: the next job writes its own generation only.
        resetLog();
        delete runJob(controller, {cards.backingPath("card1"), cards.backingPath("card2"), cards.backingPath("card3")},
                      target, QString(), "");
        QVERIFY(logMessages(getLogFilePath()).filter("of an unfinished job").size() == 1); // the changed copy
        QCOMPARE(manifestsOf(target).size(), 3);
    }

    // A job killed half way, then run again over the same cards, copies only the rest: no numbered names, each file
    // once, the files copied before counted in the summary and named in the log, and its manifest lists them all. A
    // third job over the unchanged cards opens no card file, ends with every file already copied, and lists them in
    // its generation too.
    void resumeAfterKill()
    {
        MOUNTTEST_REQUIRE_ROOT();
        mounttest::MountGuard cards;
        const QString opened = path("opened.txt");
        // Slow enough reads that the files after the first recorded batch take seconds: the kill must come
        // before the last batch, also on a loaded machine.
        QVERIFY2(cards.mountFaultFs({"slow-read"}, {"--read-delay", "0.05", "--open-log", opened}),
                 qPrintable(cards.lastError()));
        // More files than a batch holds: the kill comes after the first batches were recorded, before the last.
        constexpr int clips = 150;
        for (int n = 1; n <= 3; ++n) {
            for (int i = 1; i <= clips; ++i)
                QVERIFY(writeFile(
                    cards.backingPath(QString("card%1/DCIM/100MEDIA/CLIP%2.MOV").arg(n).arg(i, 4, 10, QChar('0'))),
                    QByteArray(1000, char('a' + n)) + QByteArray::number(i)));
        }
        const QStringList cardFolders = {cards.filePath("card1"), cards.filePath("card2"), cards.filePath("card3")};
        const QString target = path("resumed");
        const auto ledgerCopies = [&] { return ledgerCopiesIn(target); };
        killOnceRecorded(cardFolders, target);
        if (QTest::currentTestFailed())
            return;
        const QVector<LedgerCopy> before = ledgerCopies();
        QVERIFY(!before.isEmpty());
        QVERIFY(before.size() < 3 * clips);

        AppController controller;
        std::unique_ptr<CardReports> reports(runJob(controller, cardFolders, target, QString(), ""));
        const QStringList log = logMessages(getLogFilePath());
        QStringList expected = {"Marovex360.log", "ascmhl/ascmhl_chain.xml"};
        for (int camera = 1; camera <= 3; ++camera) {
            // Every recorded copy is already copied, and so is one the killed job named before it recorded it.
            const QString prefix = QString("Info: Card %1: Already copied: ").arg(camera);
            const int already = log.filter(QRegularExpression("^" + QRegularExpression::escape(prefix))).size();
            int recorded = 0;
            for (const LedgerCopy& copy : before) {
                if (!copy.copyPath.endsWith(QString("_cam%1.MOV").arg(camera)))
                    continue;
                ++recorded;
                const QString cardFile = cardFolders[camera - 1] + "/" + copy.cardPath;
                QVERIFY2(log.contains(prefix + cardFile), qPrintable(cardFile));
            }
            QVERIFY(already >= recorded);
            const QString summary = QString("Copied %1/%1 videos and 0/0 photos").arg(clips);
            QCOMPARE(reports->card[camera].last().text,
                     already > 0 ? summary + QString(" (%1 already copied).").arg(already) : summary + ".");
            for (int i = 1; i <= clips; ++i) {
                const QString clip = QString("DCIM/100MEDIA/CLIP%1.MOV").arg(i, 4, 10, QChar('0'));
                expected << copyName(clip, "", "", camera);
                QCOMPARE(readFile(target + "/" + expected.last()),
                         readFile(cards.backingPath(QString("card%1/%2").arg(camera).arg(clip))));
            }
        }
        const auto lastGenerationLists = [&] {
            QVector<ListedFile> files;
            QString error;
            const QStringList manifests = manifestsOf(target);
            if (manifests.isEmpty() || !readManifest(readFile(target + "/" + manifests.last()), &files, &error))
                return QStringList{"unreadable: " + error};
            QStringList paths; // the copies; the log copy is listed too
            for (const ListedFile& file : files) {
                if (file.path.endsWith(".MOV"))
                    paths << file.path + (file.hasXxh64 ? "" : " without its XXH64");
            }
            paths.sort();
            return paths;
        };
        QStringList copies = expected.filter(".MOV");
        copies.sort();
        QCOMPARE(lastGenerationLists(), copies);
        // The killed job's verified copies were recorded first, in a generation of their own.
        QCOMPARE(manifestsOf(target).size(), 2);
        expected << manifestsOf(target);
        expected.sort();
        QCOMPARE(treeOf(target), expected);
        QCOMPARE(ledgerCopies().size(), 3 * clips);

        QVERIFY(QFile::remove(opened));
        resetLog();
        reports.reset(runJob(controller, cardFolders, target, QString(), ""));
        for (int camera = 1; camera <= 3; ++camera) {
            QCOMPARE(reports->card[camera].last().text,
                     QString("Copied %1/%1 videos and 0/0 photos (%1 already copied).").arg(clips));
            for (const ProgressReport& report : qAsConst(reports->card[camera]))
                QVERIFY2(!report.text.startsWith("Copying "), qPrintable(report.text));
        }
        QVERIFY2(!readFile(opened).contains(".MOV"), readFile(opened).constData());
        QCOMPARE(logMessages(getLogFilePath()).filter(": Already copied: ").size(), 3 * clips);
        QCOMPARE(manifestsOf(target).size(), 3);
        QCOMPARE(lastGenerationLists(), copies);
        QCOMPARE(ledgerCopies().size(), 3 * clips);
    }

    // The job's ASC MHL manifest, read as another tool would: every verified copy and nothing else, its XXH64 and
    // XXH128 recomputed from the file by xxhsum, the whole accepted by a reader of the format of the tests' own, the
    // chain's C4 IDs recomputed from the manifests' bytes; a second job adds generation 0002 and leaves 0001 as it was.
    void manifest()
    {
        const QString target = path("destination");
        const QStringList cards = {cardRoot(1), cardRoot(2), cardRoot(3)};
        AppController controller;
        controller.version = "4.5.6";
        delete runJob(controller, cards, target, templatePath, "reef");
        const QStringList first = manifestsOf(target);
        QCOMPARE(first.size(), 1);
        QVERIFY2(first[0].startsWith("ascmhl/0001_destination_"), qPrintable(first[0]));
        const QByteArray firstBytes = readFile(target + "/" + first[0]);
        controller.setCopyAgain(true);
        delete runJob(controller, cards, target, templatePath, "reef");
        const QStringList both = manifestsOf(target);
        QCOMPARE(both.size(), 2);
        QCOMPARE(both[0], first[0]);
        QVERIFY2(both[1].startsWith("ascmhl/0002_destination_"), qPrintable(both[1]));
        QCOMPARE(readFile(target + "/" + first[0]), firstBytes);

        for (int generation = 0; generation < 2; ++generation) {
            QDomDocument manifest;
            QVERIFY(manifest.setContent(readFile(target + "/" + both[generation]), true));
            const QDomElement root = manifest.documentElement();
            QCOMPARE(root.namespaceURI(), QString("urn:ASC:MHL:v2.0"));
            QCOMPARE(root.localName(), QString("hashlist"));
            QCOMPARE(root.attribute("version"), QString("2.0"));
            const QList<QDomElement> parts = childrenOf(root);
            QCOMPARE(parts.size(), 3);
            QCOMPARE(parts[0].localName(), QString("creatorinfo"));
            const QList<QDomElement> creator = childrenOf(parts[0]);
            QCOMPARE(creator.size(), 3);
            QCOMPARE(creator[0].localName(), QString("creationdate"));
            QVERIFY2(QRegularExpression(isoWithOffset).match(creator[0].text()).hasMatch(),
                     qPrintable(creator[0].text()));
            QCOMPARE(creator[1].localName(), QString("hostname"));
            QCOMPARE(creator[1].text(), QSysInfo::machineHostName());
            QCOMPARE(creator[2].localName(), QString("tool"));
            QCOMPARE(creator[2].attribute("version"), QString("4.5.6"));
            QCOMPARE(creator[2].text(), QString("Marovex 360"));
            QCOMPARE(parts[1].localName(), QString("processinfo"));
            QCOMPARE(parts[1].firstChildElement("process").text(), QString("transfer"));
            QCOMPARE(parts[2].localName(), QString("hashes"));

            QStringList listed, expected;
            for (const QDomElement& hash : childrenOf(parts[2])) {
                QCOMPARE(hash.localName(), QString("hash"));
                const QList<QDomElement> fields = childrenOf(hash);
                QCOMPARE(fields.size(), 3);
                const QString file = target + "/" + fields[0].text();
                listed << fields[0].text();
                QCOMPARE(fields[0].localName(), QString("path"));
                QCOMPARE(fields[0].attribute("size").toLongLong(), QFileInfo(file).size());
                const QString modified = fields[0].attribute("lastmodificationdate");
                QVERIFY2(QRegularExpression(isoWithOffset).match(modified).hasMatch(), qPrintable(modified));
                QCOMPARE(QDateTime::fromString(modified, Qt::ISODate).toSecsSinceEpoch(),
                         QFileInfo(file).lastModified().toSecsSinceEpoch());
                QCOMPARE(fields[1].localName(), QString("xxh64"));
                QCOMPARE(fields[1].attribute("action"), QString("original"));
                QVERIFY(QRegularExpression(isoWithOffset).match(fields[1].attribute("hashdate")).hasMatch());
                QVERIFY2(QRegularExpression("^[0-9a-f]{16}$").match(fields[1].text()).hasMatch(),
                         qPrintable(fields[1].text()));
                QCOMPARE(fields[1].text(), xxhsumOf(file));
                QCOMPARE(fields[2].localName(), QString("xxh128"));
                QCOMPARE(fields[2].attribute("action"), QString("original"));
                QCOMPARE(fields[2].attribute("hashdate"), fields[1].attribute("hashdate"));
                QCOMPARE(fields[2].text(), xxhsumOf(file, "128"));
            }
            const mhlreader::Manifest read = mhlreader::read(readFile(target + "/" + both[generation]));
            QCOMPARE(read.problems, QStringList());
            QCOMPARE(read.entries.size(), listed.size());
            // The copies, their previews and stitching projects, and the job's log copy.
            const QString number = generation == 0 ? "" : "-1";
            for (const QString& media : cardMedia) {
                for (int camera = 1; camera <= 3; ++camera) {
                    expected << copyName(media, number, "reef", camera);
                    if (media.endsWith(".MOV"))
                        expected << copyName(media, number, "reef", camera) + ".jpg";
                }
                const int dot = media.lastIndexOf('.');
                const QString ext = media.mid(dot);
                expected << media.left(dot) + number + "_reef" +
                                (ext == ".MOV" ? QString("_autopano.kava") : "_giga" + ext + ".pano");
            }
            expected << (generation == 0 ? "Marovex360.log" : "Marovex360-1.log");
            listed.sort();
            expected.sort();
            QCOMPARE(listed, expected);
        }

        QDomDocument chain;
        QVERIFY(chain.setContent(readFile(target + "/ascmhl/ascmhl_chain.xml"), true));
        QCOMPARE(chain.documentElement().namespaceURI(), QString("urn:ASC:MHL:DIRECTORY:v2.0"));
        QCOMPARE(chain.documentElement().localName(), QString("ascmhldirectory"));
        const QList<QDomElement> generations = childrenOf(chain.documentElement());
        QCOMPARE(generations.size(), 2);
        for (int generation = 0; generation < 2; ++generation) {
            const QDomElement& entry = generations[generation];
            QCOMPARE(entry.localName(), QString("hashlist"));
            QCOMPARE(entry.attribute("sequencenr"), QString::number(generation + 1));
            QCOMPARE(entry.firstChildElement("path").text(), QFileInfo(both[generation]).fileName());
            const QString c4 = entry.firstChildElement("c4").text();
            QCOMPARE(c4.size(), 90);
            QCOMPARE(c4, c4Of(target + "/" + both[generation]));
        }
    }

    // Each copy gets its card file's modification and access times to the nanosecond before its name, as cp -p does,
    // and its read back leaves them so: the manifest
    // lists that time, and the sensor match's fallback for a video without a camera time reads it from the copy.
    void copiesKeepCardTimes()
    {
        const qint64 modified = 1700000000;
        for (int n = 1; n <= 3; ++n) {
            for (int i = 0; i < cardMedia.size(); ++i) {
                const struct timespec times[2] = {{1690000000 + i, 500000000}, {modified + 60 * i, 123456789 + n}};
                QCOMPARE(
                    ::utimensat(AT_FDCWD, QFile::encodeName(cardRoot(n) + "/" + cardMedia[i]).constData(), times, 0),
                    0);
            }
        }
        const QString target = path("destination");
        AppController controller;
        delete runJob(controller, {cardRoot(1), cardRoot(2), cardRoot(3)}, target, QString(), "reef");
        for (int n = 1; n <= 3; ++n) {
            for (int i = 0; i < cardMedia.size(); ++i) {
                const QString copy = target + "/" + copyName(cardMedia[i], "", "reef", n);
                struct stat status;
                QVERIFY2(::stat(QFile::encodeName(copy).constData(), &status) == 0, qPrintable(copy));
                QCOMPARE(qint64(status.st_mtim.tv_sec), modified + 60 * i);
                QCOMPARE(status.st_mtim.tv_nsec, long(123456789 + n));
                // A photo's copy is read again for its take's stitching project once it is named, which is an access.
                if (!cardMedia[i].endsWith(".MOV"))
                    continue;
                QCOMPARE(qint64(status.st_atim.tv_sec), qint64(1690000000 + i));
                QCOMPARE(status.st_atim.tv_nsec, 500000000L);
            }
        }
        const QStringList manifests = manifestsOf(target);
        QCOMPARE(manifests.size(), 1);
        const mhlreader::Manifest manifest = mhlreader::read(readFile(target + "/" + manifests[0]));
        QCOMPARE(manifest.problems, QStringList());
        QCOMPARE(manifest.entries.size(), 3 * cardMedia.size() + 1); // and the log copy
        QHash<QString, int> media;                                   // copy -> its card file's place in cardMedia
        for (int n = 1; n <= 3; ++n) {
            for (int i = 0; i < cardMedia.size(); ++i)
                media.insert(copyName(cardMedia[i], "", "reef", n), i);
        }
        for (const mhlreader::Entry& entry : manifest.entries) {
            if (entry.path == "Marovex360.log")
                continue;
            QVERIFY2(media.contains(entry.path), qPrintable(entry.path));
            QCOMPARE(QDateTime::fromString(entry.lastModified, Qt::ISODate).toSecsSinceEpoch(),
                     modified + 60 * media.value(entry.path));
        }
        const QVector<Take> takes = findTakes(target + "/DCIM/100MEDIA");
        const auto video = std::find_if(takes.cbegin(), takes.cend(), [](const Take& take) {
            return take.kind == TakeKind::Video && take.name().contains("CLIP0001");
        });
        QVERIFY(video != takes.cend());
        const CameraTime time = takeCameraTime(*video);
        QVERIFY(time.valid);
        QCOMPARE(time.source, QString("file modification time of camera 1"));
        // Read as a camera clock: the computer's wall time taken as UTC.
        const QDateTime wall = QDateTime::fromSecsSinceEpoch(modified);
        QCOMPARE(time.seconds, QDateTime(wall.date(), wall.time(), Qt::UTC).toSecsSinceEpoch());
    }

    // A write-protected card is read like any other.
    void readOnlyCard()
    {
        MOUNTTEST_REQUIRE_ROOT();
        mounttest::MountGuard card;
        QVERIFY2(card.mountTmpfs("4m"), qPrintable(card.lastError()));
        for (const QString& name : cardMedia)
            QVERIFY(writeFile(card.filePath(name), "protected " + name.toUtf8()));
        // The files have to be on the card before this call; afterwards nothing can be written
        // there, and a job that tried to leave something on the card would fail.
        QVERIFY2(card.remountReadOnly(), qPrintable(card.lastError()));

        AppController controller;
        std::unique_ptr<CardReports> reports(runJob(controller, {card.mountPoint(), cardRoot(2), cardRoot(3)},
                                                    path("destination"), templatePath, "reef"));
        QCOMPARE(reports->card[1].last().text, QString("Copied 2/2 videos and 2/2 photos."));
        for (const QString& name : cardMedia)
            QCOMPARE(readFile(path("destination/" + copyName(name, "", "reef", 1))), "protected " + name.toUtf8());
    }
};

MAROVEX_TEST_MAIN(TestCopyJob)
#include "tst_copyjob.moc"
