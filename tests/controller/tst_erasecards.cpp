/*
 * Erases and prepares card folders through AppController and checks the reports, the log and what
 * is left on disk, including the folders that must be refused and the check for verified copies
 * before an erase. The tests for that check first run a real copy job, which fills the ledger,
 * then change the card, the copy or the drive and ask again. They share one temporary folder, the
 * ledger file and the application log; the log is emptied before each test, the ledger where a
 * test depends on it. Real volumes are mounted where a plain folder cannot show the behaviour, and
 * those tests need root.
 */
#include "../cards/cardfiles.h"
#include "../cards/mountguard.h"
#include "appcontroller.h"
#include "cardpreparation.h"
#include "ledger.h"
#include "logging.h"
#include "paths.h"
#include "progressrecorder.h"
#include "testenv.h"

#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThreadPool>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <grp.h>
#include <memory>
#include <pwd.h>
#include <unistd.h>

using namespace cardfiles;

namespace {

// "<timestamp> Info: text" -> "text", lines of one level only.
QStringList logLines(const QString& level)
{
    // The timestamp and the blank behind it take 24 characters, and the level is followed by a
    // colon and a blank. For "Info" the text therefore begins at 24 + 4 + 2 = 30. Lines of other
    // levels are left out, and the order of the file is kept, which flags() relies on.
    QStringList messages;
    for (const QString& line : QString::fromUtf8(readFile(getLogFilePath())).split('\n', Qt::SkipEmptyParts)) {
        if (line.mid(24).startsWith(level + ": "))
            messages << line.mid(24 + level.size() + 2);
    }
    return messages;
}

QStringList infoLines()
{
    return logLines("Info");
}

QStringList warningLines()
{
    return logLines("Warning");
}

ProgressReports cardReports(const QSignalSpy& spy, int card)
{
    // The signal's first argument is the card number, and the next four are the fields of a
    // ProgressReport in their order. Filtering by card separates the reports that one eraseCards()
    // call emits for three cards.
    ProgressReports reports;
    for (const QList<QVariant>& call : spy) {
        if (call[0].toInt() == card)
            reports.append({call[1].toInt(), call[2].toInt(), call[3].toInt(), call[4].toString()});
    }
    return reports;
}

const QByteArray autoRunOf(int card)
{
    // CR LF between the lines and none after the last: 80 bytes for a card number of one digit,
    // which flags() checks as well.
    return "[autorun]\r\nlabel=360_0" + QByteArray::number(card) +
           "\r\n\r\n[Content]\r\nMusicFiles=0\r\nPictureFiles=0\r\nVideoFiles=0";
}

// An ordinary clip, a file in a hidden folder, which an erase must find too, and a configuration
// file at the very path the preparation writes to, so that replacing it is covered.
const QStringList earlierContent = {"DCIM/100MEDIA/CLIP0001.MOV", ".Trashes/old", "MISC/cfg"};

// Child side: prepares the card folder MAROVEX_TEST_CARD twice with the sync configuration and prints each final
// text. Started by root, it runs as nobody first: root writes into a read-only file as into any other.
int prepareTwice(int, char** argv)
{
    // The order matters: the groups are dropped first and the user last, because after setuid()
    // the process has no right to change its groups any more. A failure ends the child with code
    // 3, so that the test cannot pass by accident with root's rights.
    if (::geteuid() == 0) {
        const passwd* nobody = ::getpwnam("nobody");
        if (!nobody || ::setgroups(0, nullptr) != 0 || ::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0) {
            std::printf("cannot become nobody\n");
            return 3;
        }
    }
    setAppPathFromExecutable(QString::fromLocal8Bit(argv[0]));
    const QString card = qEnvironmentVariable("MAROVEX_TEST_CARD");
    // The second round meets the read-only configuration file that the first one left. Every
    // report overwrites final, so what gets printed is the last text of each round.
    for (int time = 0; time < 2; ++time) {
        QString final;
        prepareCard(1, card, false, true, [&final](int, int, int, const QString& text, Outcome) { final = text; });
        std::printf("%s\n", qPrintable(final));
    }
    return 0;
}
// Constructed before main() runs, and it registers prepareTwice: the test program started with
// testenv::childArgument then runs that function instead of the tests.
testenv::ChildEntry child(prepareTwice);

} // namespace

// The temporary folder and the message handler live as long as the whole run. Tests that use the
// same folder name in several rows clean up behind themselves.
class TestEraseCards : public QObject {
    Q_OBJECT
    QTemporaryDir work;

    QString path(const QString& relative) const { return work.filePath(relative); }

private slots:
    void initTestCase()
    {
        QVERIFY(work.isValid());
        QDir().mkpath(path("app"));
        // The application folder is moved into the temporary folder, so the tests can put files
        // there and try it as a card. The handler is what brings the application's messages into
        // the log file that logLines() reads.
        setAppPathFromExecutable(path("app/marovex360"));
        qInstallMessageHandler(AppMessageHandler);
    }
    void cleanupTestCase() { qInstallMessageHandler(nullptr); }
    // The tests search the log for lines and sometimes compare it as a whole, so lines of an
    // earlier row must not remain.
    void init() { resetLog(); }

    void flags_data()
    {
        QTest::addColumn<bool>("erase");
        QTest::addColumn<bool>("config");
        QTest::addColumn<ProgressReports>("progress");
        QTest::addColumn<QStringList>("logged"); // "%1" card number, "%2" card path
        // The four marker lines are expected in every row, even with neither erase nor config.
        // They are joined by '|' so that a row can put its own lines in front before the split;
        // the list then holds the order of the steps: erase, configuration, markers.
        const QString markers = "Created index file on card %1 (%2)|"
                                "Created disable_osx_metadata file on card %1 (%2)|"
                                "Created metadata_never_index file on card %1 (%2)|"
                                "Created AutoRun file on card %1 (%2)";
        QTest::newRow("neither") << false << false << ProgressReports{{0, 2, 2, "No action"}} << markers.split('|');
        QTest::newRow("erase") << true << false << ProgressReports{{0, 2, 1, "Erasing"}, {0, 2, 2, "Erased"}}
                               << ("Erased card %1 (%2)|" + markers).split('|');
        QTest::newRow("config") << false << true
                                << ProgressReports{{0, 2, 2, "Creating config"}, {0, 2, 2, "Prepared."}}
                                << ("Created config file on card %1 (%2)|" + markers).split('|');
        QTest::newRow("erase and config")
            << true << true
            << ProgressReports{{0, 2, 1, "Erasing"}, {0, 2, 2, "Creating config"}, {0, 2, 2, "Erased and prepared."}}
            << ("Erased card %1 (%2)|Created config file on card %1 (%2)|" + markers).split('|');
    }

    // Three card volumes prepared in one call, each numbered after its place.
    void flags()
    {
        QFETCH(bool, erase);
        QFETCH(bool, config);
        QFETCH(ProgressReports, progress);
        QFETCH(QStringList, logged);
        MOUNTTEST_REQUIRE_ROOT();
        mounttest::MountGuard volumes[3];
        QString cards[3];
        // Real volumes, because the root of a mounted volume cannot be removed by its erasing,
        // while an ordinary folder is; ordinaryFolder() covers that other case.
        for (int i = 0; i < 3; ++i) {
            QVERIFY2(volumes[i].mountTmpfs("1m"), qPrintable(volumes[i].lastError()));
            cards[i] = volumes[i].mountPoint();
            for (const QString& name : earlierContent)
                QVERIFY(writeFile(volumes[i].filePath(name), "from the last dive"));
        }

        AppController controller;
        QSignalSpy spy(&controller, &AppController::updateCardProgress);
        controller.eraseCards(cards[0], cards[1], cards[2], erase, config);

        const QStringList log = infoLines();
        // A missing line gives the index -1 and so fails the same comparison as a line out of
        // order. The value is not reset between cards, so all lines of card 1 must come before the
        // first line of card 2.
        int lastLine = -1;
        for (int n = 1; n <= 3; ++n) {
            const QString card = cards[n - 1];
            QCOMPARE(cardReports(spy, n), progress);
            for (const QString& line : logged) {
                const int at = log.indexOf(QString(line).arg(n).arg(card));
                QVERIFY2(at > lastLine, qPrintable(QString(line).arg(n).arg(card)));
                lastLine = at; // in step order, card after card
            }
            // The volume label file, the two macOS markers and the autorun file are always there.
            // Without an erase the earlier files stay, MISC/cfg among them, whether replaced or
            // not; after an erase that path exists only if the configuration was written.
            QStringList expected = {"360_0" + QString::number(n), ".disable_osx_metadata", ".metadata_never_index",
                                    "AutoRun.inf"};
            if (!erase)
                expected << earlierContent;
            else if (config)
                expected << "MISC/cfg";
            expected.removeDuplicates();
            expected.sort();
            QCOMPARE(treeOf(card), expected);
            QCOMPARE(QDir(card).exists(), true); // a volume root outlives its erasing
            QCOMPARE(readFile(card + "/AutoRun.inf"), autoRunOf(n));
            QCOMPARE(readFile(card + "/AutoRun.inf").size(), 80);
            QCOMPARE(QFileInfo(card + "/360_0" + QString::number(n)).size(), 0);
            if (config) {
                QCOMPARE(readFile(card + "/MISC/cfg"), QByteArray("multi.auto_ena=1\nrecord.tl_enable=0\n"));
                QCOMPARE(QFileInfo(card + "/MISC/cfg").size(), 36);
                // The "user" bits describe the running user, who may be root; the mode is in the others.
                const int mode = int(QFile::permissions(card + "/MISC/cfg")) & 0x7077;
                // The mask 0x7077 drops the user digit of Qt's owner, user, group and other
                // digits. What remains must be 0x4044, which is mode 0444: readable for all and
                // writable for nobody.
                QCOMPARE(mode, int(QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
            }
        }
    }

    void readOnlyCard_data()
    {
        QTest::addColumn<bool>("erase");
        QTest::addColumn<bool>("config");
        QTest::addColumn<QString>("final");
        QTest::addColumn<QString>("warning"); // "%1" card number, "%2" card path
        QTest::newRow("erase") << true << false << "Error: Could not erase the card."
                               << "Card %1: could not erase everything on %2";
        // With both steps asked for, the failed erase decides the final text, not the
        // configuration that could not have been written either.
        QTest::newRow("erase and config") << true << true << "Error: Could not erase the card."
                                          << "Card %1: could not erase everything on %2";
        // The warning ends with the system's reason, which is not spelled out here; the test
        // therefore compares the beginning of the line.
        QTest::newRow("config") << false << true << "Error: Could not write the sync configuration file."
                                << "Card %1: could not write %2/MISC/cfg: ";
    }

    // A write-locked card keeps its files: its final text must say so, never "Erased" or "Prepared.".
    void readOnlyCard()
    {
        QFETCH(bool, erase);
        QFETCH(bool, config);
        QFETCH(QString, final);
        QFETCH(QString, warning);
        MOUNTTEST_REQUIRE_ROOT();
        mounttest::MountGuard volume;
        QVERIFY2(volume.mountTmpfs("1m"), qPrintable(volume.lastError()));
        for (const QString& name : earlierContent)
            QVERIFY(writeFile(volume.filePath(name), "from the last dive"));
        // The files have to be written first: after this call the volume refuses the test's own
        // writes as well.
        QVERIFY2(volume.remountReadOnly(), qPrintable(volume.lastError()));
        const QString card = volume.mountPoint();

        AppController controller;
        QSignalSpy spy(&controller, &AppController::updateCardProgress);
        controller.eraseCards(card, QString(), QString(), erase, config);

        QCOMPARE(cardReports(spy, 1).last(), (ProgressReport{0, 2, 2, final}));
        const QString expected = QString(warning).arg(1).arg(card);
        const QStringList warnings = warningLines();
        QVERIFY2(std::any_of(warnings.cbegin(), warnings.cend(),
                             [&](const QString& line) { return line.startsWith(expected); }),
                 qPrintable(expected));
        QVERIFY(!infoLines().contains(QString("Erased card 1 (%1)").arg(card)));
        // Counting the files is enough here, since a read-only volume can lose files but not gain
        // any in this test's expectation: all three must still be there.
        QCOMPARE(treeOf(card).size(), earlierContent.size()); // nothing was lost on the way
    }

    // A card prepared before, not erased since, is prepared again: its read-only configuration is replaced and
    // stays read-only. Run by a user whom the file's mode binds.
    void preparedAgainWithoutErasing()
    {
        QTemporaryDir place(QDir::tempPath() + "/marovex-prepare-XXXXXX");
        // QTemporaryDir creates its folder for the owner alone. The child runs as nobody when the
        // test runs as root, and without the execute bit for others it could not reach the card
        // inside.
        QVERIFY(QFile::setPermissions(place.path(), QFile::permissions(place.path()) | QFileDevice::ExeOther));
        const QString card = place.filePath("card");
        QVERIFY(QDir().mkpath(card));
        if (mounttest::isRoot()) {
            const passwd* nobody = ::getpwnam("nobody");
            QVERIFY(nobody);
            // The card must belong to the user the child changes to; otherwise creating MISC and
            // replacing the file in it would fail on the folder's rights instead of testing the
            // file's mode.
            QVERIFY(::chown(QFile::encodeName(card).constData(), nobody->pw_uid, nobody->pw_gid) == 0);
        }
        QProcess proc;
        QProcessEnvironment env = testenv::childEnvironment(place.filePath("root"));
        env.insert("MAROVEX_TEST_CARD", card);
        proc.setProcessEnvironment(env);
        // A process of its own, because giving up root cannot be undone: done here, it would take
        // the rights to mount from the tests that follow.
        proc.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(testenv::childArgument)});
        QVERIFY(proc.waitForFinished(60000));
        const QString out = QString::fromLocal8Bit(proc.readAllStandardOutput());
        QVERIFY2(proc.exitStatus() == QProcess::NormalExit && proc.exitCode() == 0,
                 qPrintable(out + proc.readAllStandardError()));
        // Two final texts, one per round. An error text in the second line would mean that the
        // read-only file of the first round had blocked its own replacement.
        QCOMPARE(out, QString("Prepared.\nPrepared.\n"));
        QCOMPARE(readFile(card + "/MISC/cfg"), QByteArray("multi.auto_ena=1\nrecord.tl_enable=0\n"));
        const int mode = int(QFile::permissions(card + "/MISC/cfg")) & 0x7077;
        QCOMPARE(mode, int(QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
        // Nothing of the replacement is left beside it.
        QCOMPARE(QDir(card + "/MISC").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"cfg"});
    }

    // Cards without a choice are refused one by one; the chosen card is still prepared.
    void onlyFirstCardChosen()
    {
        const QString card = path("card1");
        QDir().mkpath(card);
        AppController controller;
        QSignalSpy spy(&controller, &AppController::updateCardProgress);
        controller.eraseCards(card, QString(), QString(), false, true);

        QCOMPARE(cardReports(spy, 1).last(), (ProgressReport{0, 2, 2, "Prepared."}));
        for (int n = 2; n <= 3; ++n) {
            // A refused card gets exactly one report and no preparation step. The log line still
            // carries the card's number, so the numbering follows the place in the call and not
            // the count of usable cards.
            QCOMPARE(cardReports(spy, n), (ProgressReports{{0, 2, 2, "Invalid directory"}}));
            QVERIFY(infoLines().contains(QString("Invalid directory for card %1 ()").arg(n)));
        }
        QCOMPARE(readFile(card + "/AutoRun.inf"), autoRunOf(1));
    }

    void protectedFolders_data()
    {
        QTest::addColumn<QString>("folder"); // "{home}" and "{app}" stand for those folders
        QTest::addColumn<bool>("erase");
        // The one row without erase: if the check let this folder through, files would be written
        // into it but nothing deleted.
        QTest::newRow("root") << "/" << false;
        QTest::newRow("home") << "{home}" << true;
        // The following rows name the same protected places in other spellings, through a slash,
        // "..", a link and ".", so a plain comparison of the path text would not be enough. The
        // folder above home is refused because an erase there would take home along.
        QTest::newRow("home with trailing slash") << "{home}/" << true;
        QTest::newRow("folder above home") << "{home}/.." << true;
        QTest::newRow("link to home") << "{work}/homelink" << true;
        QTest::newRow("application folder") << "{app}" << true;
        QTest::newRow("application folder as .") << "." << true;
    }

    void protectedFolders()
    {
        QFETCH(QString, folder);
        QFETCH(bool, erase);
        folder.replace("{home}", QDir::homePath()).replace("{app}", getAppPath()).replace("{work}", work.path());
        // The result is not checked, because from the second row on the link already exists. The
        // current folder is set for the row that passes ".", which has to resolve to the
        // application folder.
        QFile::link(QDir::homePath(), path("homelink"));
        QDir::setCurrent(getAppPath());
        const QString homeFile = QDir::homePath() + "/keep.txt";
        const QString appFile = getAppPath() + "/keep.txt";
        QVERIFY(writeFile(homeFile, "mine"));
        QVERIFY(writeFile(appFile, "mine"));

        AppController controller;
        QSignalSpy spy(&controller, &AppController::updateCardProgress);
        controller.eraseCards(folder, QString(), QString(), erase, true);

        QCOMPARE(cardReports(spy, 1), (ProgressReports{{0, 2, 2, "Invalid directory"}}));
        // The log names the folder as it was passed in, not the place it resolves to.
        QVERIFY(infoLines().contains(QString("Invalid directory for card 1 (%1)").arg(folder)));
        QCOMPARE(readFile(homeFile), QByteArray("mine"));
        QCOMPARE(readFile(appFile), QByteArray("mine"));
        // The configuration was asked for in every row, so a card that slipped through would have
        // received its autorun file in one of these places.
        for (const QString& place : {QString("/"), QDir::homePath(), getAppPath()})
            QVERIFY(!QFileInfo::exists(place + "/AutoRun.inf"));
    }

    void systemFolders_data()
    {
        QTest::addColumn<QString>("folder"); // "{work}" stands for the test's folder
        QTest::addColumn<bool>("refused");
        // Refused by name, whether or not the folder exists on the machine that runs the test. The
        // last entry needs resolving: "/tmp/../usr" is /usr. addRow() takes a format string, hence
        // the "%s".
        for (const char* folder :
             {"/usr", "/usr/", "/etc", "/var", "/boot", "/bin",   "/sbin", "/lib", "/lib64", "/libx32",    "/opt",
              "/srv", "/proc", "/sys", "/dev", "/run",  "/media", "/mnt",  "/tmp", "/tmp/",  "/tmp/../usr"})
            QTest::addRow("%s", folder) << folder << true;
        QTest::newRow("link to /usr") << "{work}/usrlink" << true;
        QTest::newRow("link to /media") << "{work}/medialink" << true;
        // Cards are mounted below these folders, so the protection of /media, /run and /mnt must
        // stop at the folder itself and not spread to what lies below, unlike a check by path
        // prefix.
        QTest::newRow("a card below /media") << "/media/diver/CARD1" << false;
        QTest::newRow("a card below /run/media") << "/run/media/diver/CARD1" << false;
        QTest::newRow("a card below /mnt") << "/mnt/card1" << false;
        QTest::newRow("a folder below /tmp") << "{work}" << false;
    }

    // Never handed to an erase, even to show the refusal: a fault here would wipe the system.
    void systemFolders()
    {
        QFETCH(QString, folder);
        QFETCH(bool, refused);
        QFile::link("/usr", path("usrlink"));
        QFile::link("/media", path("medialink"));
        QCOMPARE(isProtectedFolder(folder.replace("{work}", work.path())), refused);
    }

    void volumeInsideTheCard_data()
    {
        QTest::addColumn<QString>("volume"); // "tmpfs" or "bind"
        QTest::addColumn<bool>("throughLink");
        QTest::addColumn<bool>("erase");
        QTest::newRow("tmpfs, erase") << "tmpfs" << false << true;
        QTest::newRow("tmpfs, prepare only") << "tmpfs" << false << false;
        QTest::newRow("tmpfs, card chosen through a link") << "tmpfs" << true << true;
        // The same file system seen twice: its device number is the card's own.
        QTest::newRow("bind mount, erase") << "bind" << false << true;
    }

    // A folder with another volume mounted inside is refused as a whole: nothing in it or in the volume is touched.
    void volumeInsideTheCard()
    {
        QFETCH(QString, volume);
        QFETCH(bool, throughLink);
        QFETCH(bool, erase);
        MOUNTTEST_REQUIRE_ROOT();
        // The source of the bind mount, written for every row. In the bind row the same files are
        // visible inside the card, so an erase that went into the mount would delete the backup.
        QVERIFY(writeFile(path("elsewhere/DCIM/backup.MOV"), "a backup"));
        mounttest::MountGuard inside;
        QVERIFY2(volume == "tmpfs" ? inside.mountTmpfs("1m") : inside.mountBind(path("elsewhere")),
                 qPrintable(inside.lastError()));
        // holder() is the folder that contains the mount point, so the card itself is an ordinary
        // folder and the other volume sits in it as a subfolder.
        const QString card = inside.holder();
        QVERIFY(writeFile(card + "/DCIM/CLIP0001.MOV", "the card's own"));
        QVERIFY(writeFile(inside.filePath("DCIM/CLIP0002.MOV"), "the other volume's"));
        // Taken through the mount, so the list holds the files of the card and those of the
        // volume. It must be unchanged afterwards, also without the marker files of the
        // preparation.
        const QStringList before = treeOf(card);
        const QString chosen = throughLink ? path("cardlink") : card;
        QVERIFY(!throughLink || QFile::link(card, chosen));

        AppController controller;
        QSignalSpy spy(&controller, &AppController::updateCardProgress);
        controller.eraseCards(chosen, QString(), QString(), erase, true);

        QCOMPARE(cardReports(spy, 1), (ProgressReports{{0, 2, 2, "Invalid directory"}}));
        QVERIFY(infoLines().contains(QString("Invalid directory for card 1 (%1)").arg(chosen)));
        // The line names the card as it was chosen, link or not, but the volume by its real mount
        // point, so the test for mounts has to follow the link first.
        QCOMPARE(
            logLines("Warning"),
            QStringList{QString("Card 1: %1 holds another volume, mounted at %2").arg(chosen, inside.mountPoint())});
        QCOMPARE(treeOf(card), before);
        QCOMPARE(readFile(inside.filePath("DCIM/CLIP0002.MOV")), QByteArray("the other volume's"));
        QCOMPARE(readFile(path("elsewhere/DCIM/backup.MOV")), QByteArray("a backup"));
        // Removes the link, so that a later row could create it again. In the rows without a link
        // the path is a folder, which QFile::remove() does not delete.
        QFile::remove(chosen);
    }

    // The erase itself never leaves the folder's file system, also for a volume mounted after the folder was checked.
    void eraseStaysOnItsVolume()
    {
        MOUNTTEST_REQUIRE_ROOT();
        mounttest::MountGuard inside;
        QVERIFY2(inside.mountTmpfs("1m"), qPrintable(inside.lastError()));
        const QString card = inside.holder();
        QVERIFY(writeFile(card + "/DCIM/CLIP0001.MOV", "the card's own"));
        QVERIFY(writeFile(card + "/.hidden/old", "the card's own"));
        QVERIFY(writeFile(inside.filePath("DCIM/CLIP0002.MOV"), "the other volume's"));
        QVERIFY(writeFile(inside.filePath(".keep"), "the other volume's"));

        // Called directly, past the check that refuses such a card, as if the volume had been
        // mounted after that check. The result is false although the card's own files are gone,
        // because the folder could not be emptied completely.
        QVERIFY(!eraseCardFolder(2, card)); // the volume stays
        QCOMPARE(treeOf(card), (QStringList{"mnt/.keep", "mnt/DCIM/CLIP0002.MOV"}));
        // treeOf() shows files only, so this second look makes sure that the emptied folders DCIM
        // and .hidden were removed too and just the mount point remains.
        QCOMPARE(QDir(card).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"mnt"});
        QCOMPARE(logLines("Warning"), QStringList{"Card 2: not erased, on another volume: " + inside.mountPoint()});
    }

    // An ordinary folder as card goes with its erasing; only the configuration step brings it back.
    void ordinaryFolder_data()
    {
        QTest::addColumn<bool>("config");
        QTest::addColumn<QStringList>("expected");
        // After the erase the folder no longer exists, and the marker files do not create it
        // again, so nothing is left. With the configuration, writing MISC/cfg brings the folder
        // back, and the markers follow into it.
        QTest::newRow("erase only") << false << QStringList();
        QTest::newRow("erase and config")
            << true
            << QStringList{".disable_osx_metadata", ".metadata_never_index", "360_01", "AutoRun.inf", "MISC/cfg"};
    }

    void ordinaryFolder()
    {
        QFETCH(bool, config);
        QFETCH(QStringList, expected);
        const QString card = path("folder card");
        QVERIFY(writeFile(card + "/DCIM/CLIP0001.MOV", "old"));
        AppController controller;
        QSignalSpy spy(&controller, &AppController::updateCardProgress);
        controller.eraseCards(card, QString(), QString(), true, config);

        QCOMPARE(QDir(card).exists(), config);
        QCOMPARE(treeOf(card), expected);
        QCOMPARE(infoLines().contains(QString("Created AutoRun file on card 1 (%1)").arg(card)), config);
        // Both rows use the same folder, so the prepared one must not be left for a later row.
        QDir(card).removeRecursively();
    }

    // A copy job of card 1, n from cards[n - 1], into a destination; waits for its end.
    static void copyJob(const QStringList& cards, const QString& target)
    {
        QMap<int, QString> numbered;
        for (int n = 1; n <= cards.size(); ++n)
            numbered.insert(n, cards[n - 1]);
        // The job runs on the global thread pool, so the controller has to live until
        // waitForDone() returns, here after five minutes at most. Signals from the worker threads
        // are queued for this thread; sendPostedEvents() delivers them while the controller still
        // exists.
        AppController controller;
        controller.copyCards(numbered, target, QString(), QString());
        QThreadPool::globalInstance()->waitForDone(300000);
        QCoreApplication::sendPostedEvents();
    }

    // The erase check's outcome (eraseCheckFinished) for these cards; empty when it did not end in time.
    static QVariantMap checkCards(AppController& controller, const QString& card1, const QString& card2 = QString(),
                                  const QString& card3 = QString())
    {
        QSignalSpy finished(&controller, &AppController::eraseCheckFinished);
        controller.checkCardCopies(card1, card2, card3);
        // wait() waits for a further signal, so a check that has already finished must be noticed
        // first, or the call would sit out the full two minutes. The map holds "lines" for the
        // pop-up, "confirm" for whether it needs the additional consent, and "cards" with the
        // details.
        if (finished.isEmpty() && !finished.wait(120000))
            return {};
        return finished.at(0).at(0).toMap();
    }

    // A file counts as copied only when its copy and the card file, read again now, both have the ledger's XXH64:
    // a copy edited after the job (same size, same time) and a file the job does not copy are named as having no
    // verified copy, and the erase log counts them.
    void contentChecked()
    {
        // Copies recorded by an earlier test must not count here, so the ledger starts empty.
        QFile::remove(OffloadLedger::defaultPath());
        const QString card = path("content/card1");
        for (const char* name :
             {"DCIM/100MEDIA/CLIP0001.MOV", "DCIM/100MEDIA/CLIP0002.MOV", "DCIM/100MEDIA/IMG_0003.JPG"})
            QVERIFY(writeFile(card + '/' + name, QByteArray(name) + QByteArray(200000, 'x')));
        QVERIFY(writeFile(card + "/MISC/cfg", "multi.auto_ena=1\n")); // preparation's own: not counted
        // A name that is no UTF-8: copied under its own bytes, and found again by them.
        const int raw = ::open(QFile::encodeName(card) + "/DCIM/100MEDIA/\377\376BAD.MOV", O_WRONLY | O_CREAT, 0644);
        QVERIFY(raw >= 0);
        QCOMPARE(::write(raw, "odd name", 8), ssize_t(8));
        ::close(raw);
        copyJob({card}, path("content/copies"));
        AppController controller;
        QVariantMap check = checkCards(controller, card);
        QCOMPARE(check.value("lines").toStringList(), QStringList{"Card 1: all 4 files have verified copies."});
        // The octal escapes end after three digits, whereas a hexadecimal one would swallow the B,
        // A and D that follow as further digits. With this file gone and NOTES.TXT added below,
        // the card again holds four files.
        QVERIFY(::unlink(QFile::encodeName(card) + "/DCIM/100MEDIA/\377\376BAD.MOV") == 0);
        QCOMPARE(check.value("confirm").toBool(), false);

        const QString copy = path("content/copies/DCIM/100MEDIA/CLIP0002_cam1.MOV");
        const QDateTime modified = QFileInfo(copy).lastModified();
        QFile edited(copy);
        // One byte within the run of 'x' becomes 'y', so the size stays the same. The file is
        // closed before its time is set back, because writing out the buffer on close would change
        // the time again. Afterwards only the content gives the edit away.
        QVERIFY(edited.open(QIODevice::ReadWrite) && edited.seek(1000) && edited.write("y") == 1);
        edited.close();
        QVERIFY(edited.open(QIODevice::ReadWrite) && edited.setFileTime(modified, QFileDevice::FileModificationTime));
        edited.close();
        QVERIFY(writeFile(card + "/DCIM/100MEDIA/NOTES.TXT", "dive plan"));
        check = checkCards(controller, card);
        // CLIP0002 is listed because its copy no longer has the recorded hash, NOTES.TXT because
        // it was never copied. The names are those on the card, relative to it, not those of the
        // copies.
        QCOMPARE(check.value("lines").toStringList(),
                 (QStringList{"Card 1: 2 of 4 files have no verified copy:", "  DCIM/100MEDIA/CLIP0002.MOV",
                              "  DCIM/100MEDIA/NOTES.TXT"}));
        QCOMPARE(check.value("confirm").toBool(), true);
        const QVariantMap first = check.value("cards").toList().value(0).toMap();
        QCOMPARE(first.value("verified").toBool(), false);
        QCOMPARE(first.value("unverified").toStringList(),
                 (QStringList{"DCIM/100MEDIA/CLIP0002.MOV", "DCIM/100MEDIA/NOTES.TXT"}));

        // The erase runs on the controller that did the check, and an unverified file does not
        // stop it: the counts of the check, 2 of 4, go into the log instead.
        controller.eraseCards(card, QString(), QString(), true, false);
        QVERIFY2(
            infoLines().contains(QString("Card 1: erasing %1 with 2 of 4 files without a verified copy.").arg(card)),
            qPrintable(infoLines().join('\n')));
    }

    // A reader that hands over one wrong bit without an error: the copy job copies, verifies and records what it
    // read, but the card file read again now differs, so the check refuses the copy.
    void flakyReader()
    {
        MOUNTTEST_REQUIRE_ROOT();
        QFile::remove(OffloadLedger::defaultPath());
        mounttest::MountGuard card;
        QVERIFY2(card.mountFaultFs({"flip-first-read=CLIP0001.MOV"}), qPrintable(card.lastError()));
        // Written behind the faulty volume, not through it, so that the first read of CLIP0001.MOV
        // through the volume is the one of the copy job. That read gets the flipped bit, and later
        // reads are right.
        for (const char* name : {"DCIM/100MEDIA/CLIP0001.MOV", "DCIM/100MEDIA/CLIP0002.MOV"})
            QVERIFY(writeFile(card.backingPath(name), QByteArray(name) + QByteArray(300000, 'v')));
        copyJob({card.mountPoint()}, path("flaky/copies"));
        const QByteArray copied = readFile(path("flaky/copies/DCIM/100MEDIA/CLIP0001_cam1.MOV"));
        // The name has 26 characters and is followed by 300000 more, so the copy has its full
        // length. The job noticed nothing, and the difference to the card's file is in the content
        // alone.
        QCOMPARE(copied.size(), 300026);
        QVERIFY2(copied != readFile(card.backingPath("DCIM/100MEDIA/CLIP0001.MOV")),
                 "the reader's fault is in the copy");

        AppController controller;
        const QVariantMap check = checkCards(controller, card.mountPoint());
        // Copy and ledger agree with each other here, so a check that read only the copy would
        // accept it. Reading the card file again is what exposes the fault.
        QCOMPARE(check.value("lines").toStringList(),
                 (QStringList{"Card 1: 1 of 2 files have no verified copy:", "  DCIM/100MEDIA/CLIP0001.MOV"}));
        QCOMPARE(check.value("confirm").toBool(), true);
    }

    // The backup drive unplugged: the copies on it cannot be read, so none of them counts, and the line says why.
    void destinationUnplugged()
    {
        MOUNTTEST_REQUIRE_ROOT();
        QFile::remove(OffloadLedger::defaultPath());
        const QString card = path("unplugged/card1");
        for (const char* name : {"DCIM/100MEDIA/CLIP0001.MOV", "DCIM/100MEDIA/IMG_0002.JPG"})
            QVERIFY(writeFile(card + '/' + name, name));
        mounttest::MountGuard drive;
        QVERIFY2(drive.mountTmpfs("16m"), qPrintable(drive.lastError()));
        const QString target = drive.filePath("reef");
        copyJob({card}, target);
        AppController controller;
        // The check first has to succeed with the drive in place; otherwise the refusal below
        // could have another cause than the missing drive.
        QCOMPARE(checkCards(controller, card).value("lines").toStringList(),
                 QStringList{"Card 1: all 2 files have verified copies."});
        drive.unmount();
        const QVariantMap check = checkCards(controller, card);
        // The ledger still lists both copies, but an entry alone proves nothing when the copy
        // cannot be read. The reason comes after the file names and gives the destination of the
        // job.
        QCOMPARE(check.value("lines").toStringList(),
                 (QStringList{"Card 1: 2 of 2 files have no verified copy:", "  DCIM/100MEDIA/CLIP0001.MOV",
                              "  DCIM/100MEDIA/IMG_0002.JPG",
                              QString("Card 1: the copies on %1 cannot be read now.").arg(target)}));
    }

    // A card is known by its volume, not by where it is mounted: copied at one mount point, it is verified at
    // another; the erase log says how many files without a verified copy each erased card held.
    void cardRemounted()
    {
        MOUNTTEST_REQUIRE_ROOT();
        QFile::remove(OffloadLedger::defaultPath());
        // Held by pointer, so that the first mount can be given up completely before the card's
        // image is mounted a second time.
        auto card = std::make_unique<mounttest::MountGuard>();
        QVERIFY2(card->mountExfat(32, "360_01"), qPrintable(card->lastError()));
        for (const char* name : {"DCIM/100MEDIA/CLIP0001.MOV", "DCIM/100MEDIA/IMG_0002.JPG"})
            QVERIFY(writeFile(card->filePath(name), name));
        copyJob({card->mountPoint()}, path("copies"));
        const QString image = card->imagePath();
        const QString kept = path("volume.img");
        card->unmount();
        // The image is moved away between unmount() and reset(): it must not be in use when it
        // moves, and it must be out of the guard's place before the guard is destroyed.
        QVERIFY(QFile::rename(image, kept)); // the card leaves the reader
        card.reset();

        mounttest::MountGuard again;
        QVERIFY2(again.mountImage(kept, "exfat-fuse"), qPrintable(again.lastError()));
        // Added after the copy job, so it is the one file of three without a copy. The two older
        // ones must be recognised although the mount point has changed.
        QVERIFY(writeFile(again.filePath("DCIM/100MEDIA/CLIP0003.MOV"), "shot later"));
        AppController controller;
        const QVariantMap check = checkCards(controller, again.mountPoint());
        QCOMPARE(check.value("lines").toStringList(),
                 (QStringList{"Card 1: 1 of 3 files have no verified copy:", "  DCIM/100MEDIA/CLIP0003.MOV"}));
        QCOMPARE(check.value("confirm").toBool(), true);

        controller.eraseCards(again.mountPoint(), QString(), QString(), true, false);
        QVERIFY(infoLines().contains(
            QString("Card 1: erasing %1 with 1 of 3 files without a verified copy.").arg(again.mountPoint())));
        QVERIFY(!QFileInfo::exists(again.filePath("DCIM/100MEDIA/CLIP0003.MOV")));
    }

    // A ledger that cannot be read (here a damaged file) never holds up a copy job, and the erase pop-up then
    // asks for the third box whatever the cards hold.
    void ledgerUnreadable()
    {
        // 4096 times 'x' is no SQLite database, so the file exists and opens but cannot be used as
        // one.
        QVERIFY(writeFile(OffloadLedger::defaultPath(), QByteArray(4096, 'x')));
        const QString card = path("unreadable/card1");
        QVERIFY(writeFile(card + "/DCIM/100MEDIA/CLIP0001.MOV", "clip"));
        copyJob({card}, path("unreadable/copies"));
        QVERIFY(QFileInfo::exists(path("unreadable/copies/DCIM/100MEDIA/CLIP0001_cam1.MOV")));
        const QStringList warnings = warningLines();
        // The beginning and the name of the database are compared, since the text between them
        // comes from elsewhere. "Done." below shows that the job ended normally in spite of the
        // warning.
        QVERIFY2(std::any_of(warnings.begin(), warnings.end(),
                             [](const QString& line) {
                                 return line.startsWith("Card 1: Could not record the verified copies: ") &&
                                        line.contains("offloads.sqlite");
                             }),
                 qPrintable(warnings.join('\n')));
        QVERIFY(infoLines().contains("Done."));

        AppController controller;
        const QVariantMap check = checkCards(controller, card);
        // The copy exists and is good, but without the ledger there is no hash to compare it with,
        // so the file counts as unverified. The first line tells this case from a card that was
        // never copied.
        QCOMPARE(check.value("lines").toStringList(),
                 (QStringList{"The record of earlier copies could not be read.",
                              "Card 1: 1 of 1 files have no verified copy:", "  DCIM/100MEDIA/CLIP0001.MOV"}));
        QCOMPARE(check.value("confirm").toBool(), true);
        controller.eraseCards(card, QString(), QString(), true, false);
        // The log gives the number of files without a share of unverified ones, because nothing
        // was known about their copies at the time of the erase.
        QVERIFY(infoLines().contains(QString("Card 1: erasing %1 with 1 files; the record of earlier copies "
                                             "could not be read.")
                                         .arg(card)));
        // The damaged file would make the ledger unusable for any test that runs later.
        QFile::remove(OffloadLedger::defaultPath());
    }
};

MAROVEX_TEST_MAIN(TestEraseCards)
#include "tst_erasecards.moc"
