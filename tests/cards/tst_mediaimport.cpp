/*
 * Takes card files through the import and checks the copies, the reports and the log that result.
 * importMediaFile() writes a copy into a CardBatch, and the copy gets its name when the batch is
 * checked, at the latest in finish(); counts and verified copies are therefore read after that
 * call. Several tests step in between the two calls to take names, remove a folder or look at the
 * partial file. Folders, reports and captured log are emptied before each test, so whole lists can
 * be compared.
 */
#include "cardfiles.h"
#include "mediaimport.h"
#include "mountguard.h"
#include "testenv.h"

#include <QFile>
#include <QMutex>
#include <QSemaphore>
#include <QTemporaryDir>

#include <atomic>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace cardfiles;

namespace {

// The type is kept beside the text because the tests also check the level: information for a good
// copy, a warning for a failed one.
struct LogLine {
    QtMsgType type;
    QString text;
};
// Qt calls the message handler on the thread that logs, and a batch may do its checking on another
// thread than the test's. The tests read the list without this lock, after finish() has returned.
QMutex logMutex;
QList<LogLine> capturedLog;
// Passes nothing on: while it is installed, messages go into the list and are not printed.
void captureMessage(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    QMutexLocker locker(&logMutex);
    capturedLog.append({type, message});
}

} // namespace

class TestMediaImport : public QObject {
    Q_OBJECT
    QTemporaryDir work;
    // Both point below the work folder once init() has run; until then they stand for the current
    // folder.
    QDir card, destination;
    QStringList reports;

    // The outcome is dropped, so tests compare the report texts alone. The callback holds this
    // object and adds to the list that init() clears.
    CardMessage recorder()
    {
        return [this](const QString& text, Outcome) { reports.append(text); };
    }

    // The names are those chosen when the file was imported; copyPath is the one the verified copy
    // really got, and stays empty if none was verified.
    struct Imported {
        ImportNames names;
        bool verified;
        QString copyPath; // the verified copy's
    };

    // One file through its own batch: written, then flushed, verified and named at the batch's end.
    Imported import(MediaKind kind, const QString& relative, int cardIndex = 1, const QString& project = {})
    {
        // Adds to the list instead of replacing it, so copies passed on in several calls would all
        // be kept.
        QVector<VerifiedCopy> verified;
        CardBatch batch(cardIndex, recorder(), [&](const QVector<VerifiedCopy>& copies) { verified += copies; });
        const ImportResult result =
            importMediaFile(kind, card.filePath(relative), cardIndex, card, destination, project, batch);
        // Has to come before the counts and the list are read, as the copy is still waiting in the
        // batch until then.
        batch.finish(destination.path());
        // The kind decides which of the two counters goes up, so their sum is 1 for one good file.
        // The size is checked before the element is read, since a failed import leaves the list
        // empty.
        return {result.names, batch.verifiedVideos() + batch.verifiedPhotos() == 1,
                verified.size() == 1 ? verified[0].copyPath : QString()};
    }

private slots:
    void initTestCase() { qInstallMessageHandler(captureMessage); }
    // A null handler puts Qt's default one back, so nothing is added to the list after the tests.
    void cleanupTestCase() { qInstallMessageHandler(nullptr); }

    void init()
    {
        // Removes the temporary folder itself along with its content; the mkpath() calls below
        // make it again as the parent of both folders.
        QDir(work.path()).removeRecursively();
        card.setPath(work.filePath("card"));
        destination.setPath(work.filePath("destination"));
        QDir().mkpath(card.path());
        QDir().mkpath(destination.path());
        reports.clear();
        capturedLog.clear();
    }

    void names_data()
    {
        QTest::addColumn<bool>("video");
        QTest::addColumn<QString>("source");
        QTest::addColumn<int>("cardIndex");
        QTest::addColumn<QString>("project");
        // Names that already exist in the destination before the import.
        QTest::addColumn<QStringList>("taken");
        QTest::addColumn<QString>("copy");
        // The copy's name without project and camera, but with the number it was given.
        QTest::addColumn<QString>("base");

        QTest::newRow("video, no project")
            << true << "DCIM/CLIP0001.MOV" << 3 << "" << QStringList() << "DCIM/CLIP0001_cam3.MOV"
            << "DCIM/CLIP0001.MOV";
        // The project goes before the camera, and both go before the file's suffix.
        QTest::newRow("raw photo with project")
            << false << "IMG_0002.DNG" << 1 << "wreck" << QStringList() << "IMG_0002_wreck_cam1.DNG"
            << "IMG_0002.DNG";
        QTest::newRow("jpeg photo with project")
            << false << "A/B/IMG_0003.JPG" << 2 << "reef" << QStringList() << "A/B/IMG_0003_reef_cam2.JPG"
            << "A/B/IMG_0003.JPG";
        // The plain name and number 1 are taken, so the copy gets number 2. The number follows the
        // card file's own name, before project and camera, and the base name carries it too.
        QTest::newRow("two names taken") << true << "DCIM/F/CLIP0007.MOV" << 2 << "reef"
                                         << QStringList{"DCIM/F/CLIP0007_reef_cam2.MOV",
                                                        "DCIM/F/CLIP0007-1_reef_cam2.MOV"}
                                         << "DCIM/F/CLIP0007-2_reef_cam2.MOV"
                                         << "DCIM/F/CLIP0007-2.MOV";
        QTest::newRow("taken, no project")
            << false << "IMG_0004.JPG" << 3 << "" << QStringList{"IMG_0004_cam3.JPG"} << "IMG_0004-1_cam3.JPG"
            << "IMG_0004-1.JPG";
        // A name counts as taken only with its camera part: the copy of camera 1 leaves
        // "CLIP0008_reef_cam2.MOV" free, so no number is added.
        QTest::newRow("other camera's copy is no conflict")
            << true << "CLIP0008.MOV" << 2 << "reef" << QStringList{"CLIP0008_reef_cam1.MOV"}
            << "CLIP0008_reef_cam2.MOV"
            << "CLIP0008.MOV";
        // "%2" and "%1" are place markers for QString::arg(); a name built by chained calls of it
        // could have them replaced.
        QTest::newRow("percent signs stay text")
            << true << "CLIP0009.MOV" << 1 << "a%2b%1" << QStringList() << "CLIP0009_a%2b%1_cam1.MOV"
            << "CLIP0009.MOV";
    }

    void names()
    {
        QFETCH(bool, video);
        QFETCH(QString, source);
        QFETCH(int, cardIndex);
        QFETCH(QString, project);
        QFETCH(QStringList, taken);
        QFETCH(QString, copy);
        QFETCH(QString, base);
        for (const QString& name : taken)
            QVERIFY(writeFile(destination.filePath(name), "earlier copy"));
        QVERIFY(writeFile(card.filePath(source), "card content"));

        // Asked for on its own first, then chosen again by the import below. Both must arrive at
        // the same name, so this call may not leave anything in the destination that takes it.
        const ImportNames names =
            chooseImportNames(QFile::encodeName(source), cardIndex, QDir(destination.path()), project);
        QCOMPARE(names.copyPath, destination.filePath(copy));
        QCOMPARE(names.basePath, destination.filePath(base));
        const Imported result = import(video ? MediaKind::Video : MediaKind::Photo, source, cardIndex, project);
        QVERIFY(result.verified);
        QCOMPARE(result.copyPath, destination.filePath(copy));
        QCOMPARE(readFile(destination.filePath(copy)), QByteArray("card content"));
        for (const QString& name : taken)
            QCOMPARE(readFile(destination.filePath(name)), QByteArray("earlier copy"));
    }

    // A name given to a copy that still waits in its batch, or in the batch handed on and being checked, is
    // taken: "CLIP.MOV", numbered past an earlier copy, and "CLIP-1.MOV" of the same card never aim at one name.
    void namesWaitingInTheBatchAreTaken_data()
    {
        QTest::addColumn<bool>("handedOn");
        QTest::newRow("in the batch") << false;
        QTest::newRow("in the batch being checked") << true;
    }

    void namesWaitingInTheBatchAreTaken()
    {
        QFETCH(bool, handedOn);
        // With this name taken, "CLIP.MOV" becomes "CLIP-1_cam1.MOV". That is also the first
        // choice for "CLIP-1.MOV", which therefore has to move on to "CLIP-1-1_cam1.MOV" although
        // the other copy is not named yet.
        QVERIFY(writeFile(destination.filePath("CLIP_cam1.MOV"), "earlier copy"));
        QVERIFY(writeFile(card.filePath("CLIP.MOV"), "first"));
        QVERIFY(writeFile(card.filePath("CLIP-1.MOV"), "second"));
        // The check of the batch handed on holds at its read back, before the name is given, until the second
        // copy is written.
        QSemaphore written;
        // The batch also calls the hook below on the test's own thread. That thread must never
        // wait there, as it is the one that releases the semaphore.
        const std::thread::id self = std::this_thread::get_id();
        CardBatch batch(1, recorder(), {}, [&](qint64) {
            // Waits while no permit is there; once the test has released them, calls go through
            // without taking any.
            if (std::this_thread::get_id() != self && written.available() == 0)
                written.acquire();
            return true;
        });
        importMediaFile(MediaKind::Video, card.filePath("CLIP.MOV"), 1, card, destination, {}, batch);
        if (handedOn)
            batch.handOn(destination.path());
        importMediaFile(MediaKind::Video, card.filePath("CLIP-1.MOV"), 1, card, destination, {}, batch);
        // Two permits, because a waiting check takes one and the other has to remain: with none
        // left, the next call of the hook would wait again, with nobody to release it. If the
        // check has not reached the hook yet, it finds both and goes on.
        written.release(2);
        batch.finish(destination.path());
        // Both copies count here, so finish() covers the batch handed on earlier as well as the
        // current one.
        QCOMPARE(batch.verifiedVideos(), 2);
        QCOMPARE(readFile(destination.filePath("CLIP-1_cam1.MOV")), QByteArray("first"));
        QCOMPARE(readFile(destination.filePath("CLIP-1-1_cam1.MOV")), QByteArray("second"));
    }

    void copiedFileIsReported()
    {
        QVERIFY(writeFile(card.filePath("DCIM/100/CLIP0001.MOV"), QByteArray(70000, 'v')));
        const QString source = card.filePath("DCIM/100/CLIP0001.MOV");
        QVERIFY(import(MediaKind::Video, "DCIM/100/CLIP0001.MOV", 2).verified);

        QCOMPARE(reports, QStringList{"Copied " + source + " correctly."});
        QCOMPARE(capturedLog.size(), 1);
        QCOMPARE(capturedLog[0].type, QtInfoMsg);
        // The log names the card by its number, while the report gives just the file's path.
        QCOMPARE(capturedLog[0].text, "Card 2: copied file " + source + ".");
    }

    // The destination folder cannot be made: told in the log and to the window, nothing lands.
    void failedCopyIsTold()
    {
        QVERIFY(writeFile(card.filePath("DCIM/CLIP0001.MOV"), "video"));
        // A plain file under the folder's name makes creating the folder fail, for root too, which
        // a folder without write permission would not do.
        QVERIFY(writeFile(destination.filePath("DCIM"), "a file where the folder should go"));
        const QString source = card.filePath("DCIM/CLIP0001.MOV");

        QVERIFY(!import(MediaKind::Video, "DCIM/CLIP0001.MOV", 3).verified);
        QCOMPARE(reports, QStringList{"Error: Could not copy " + source + ": Not a directory."});
        QCOMPARE(capturedLog.size(), 1);
        QCOMPARE(capturedLog[0].type, QtWarningMsg);
        const QString prefix = "Card 3: Could not copy " + source + ": ";
        // More than one character has to follow the prefix, so a lone full stop without a reason
        // does not pass.
        QVERIFY2(capturedLog[0].text.startsWith(prefix) && capturedLog[0].text.size() > prefix.size() + 1,
                 qPrintable(capturedLog[0].text));
        QCOMPARE(QDir(destination.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"DCIM"});
    }

    // Names that another job publishes while this card's copies wait in their batch (here the chosen one and the next
    // one): the copy takes the next free number when it is named, never failing for a name that is taken.
    void nameTakenMeanwhile_data()
    {
        QTest::addColumn<QStringList>("takenMeanwhile");
        QTest::addColumn<QString>("copy");
        // The import finds the plain name free and chooses it; by the time of finish() it is
        // taken, so the copy gets number 1.
        QTest::newRow("chosen name") << QStringList{"DCIM/CLIP0001_reef_cam1.MOV"} << "DCIM/CLIP0001-1_reef_cam1.MOV";
        QTest::newRow("chosen and next name")
            << QStringList{"DCIM/CLIP0001_reef_cam1.MOV", "DCIM/CLIP0001-1_reef_cam1.MOV"}
            << "DCIM/CLIP0001-2_reef_cam1.MOV";
    }
    void nameTakenMeanwhile()
    {
        QFETCH(QStringList, takenMeanwhile);
        QFETCH(QString, copy);
        QVERIFY(writeFile(card.filePath("DCIM/CLIP0001.MOV"), "this card's video"));
        QVector<VerifiedCopy> verified;
        CardBatch batch(1, recorder(), [&](const QVector<VerifiedCopy>& copies) { verified += copies; });
        importMediaFile(MediaKind::Video, card.filePath("DCIM/CLIP0001.MOV"), 1, card, destination, "reef", batch);
        // Has to happen between import and finish(): earlier, the import itself would have
        // numbered past these names, and later the copy would already be named.
        for (const QString& name : takenMeanwhile)
            QVERIFY(writeFile(destination.filePath(name), "another job's copy"));
        batch.finish(destination.path());

        const QString source = card.filePath("DCIM/CLIP0001.MOV");
        QCOMPARE(reports, QStringList{"Copied " + source + " correctly."});
        QCOMPARE(batch.verifiedVideos(), 1);
        QCOMPARE(verified.size(), 1);
        // The callback must tell the name the copy ended up with, not the one chosen at import.
        QCOMPARE(verified[0].copyPath, destination.filePath(copy));
        QCOMPARE(readFile(destination.filePath(copy)), QByteArray("this card's video"));
        for (const QString& name : takenMeanwhile)
            QCOMPARE(readFile(destination.filePath(name)), QByteArray("another job's copy"));
    }

    // The copies of a batch make each folder once: a folder removed after an earlier copy of the batch went into it
    // is made again for the next one, and both copies are named.
    void folderRemovedMidBatchIsMadeAgain()
    {
        QVERIFY(writeFile(card.filePath("DCIM/100/CLIP0001.MOV"), "first"));
        QVERIFY(writeFile(card.filePath("DCIM/100/CLIP0002.MOV"), "second"));
        QVector<VerifiedCopy> verified;
        CardBatch batch(1, recorder(), [&](const QVector<VerifiedCopy>& copies) { verified += copies; });
        QVERIFY(
            importMediaFile(MediaKind::Video, card.filePath("DCIM/100/CLIP0001.MOV"), 1, card, destination, {}, batch)
                .written);
        // Removes folders only as far as they are empty, so success also shows that the first copy
        // waits without any entry in "DCIM/100". It gets its name later, in the folder made again
        // for the second copy.
        QVERIFY(QDir(destination.path()).rmpath("DCIM/100"));
        QVERIFY(
            importMediaFile(MediaKind::Video, card.filePath("DCIM/100/CLIP0002.MOV"), 1, card, destination, {}, batch)
                .written);
        batch.finish(destination.path());
        QCOMPARE(verified.size(), 2);
        QCOMPARE(readFile(destination.filePath("DCIM/100/CLIP0001_cam1.MOV")), QByteArray("first"));
        QCOMPARE(readFile(destination.filePath("DCIM/100/CLIP0002_cam1.MOV")), QByteArray("second"));
    }

    // The copies into one folder learn once which modes its new files keep: card files of different modes in one
    // batch each keep their own, also a mode that the umask would take bits of.
    void modesInOneFolder()
    {
        // The umask belongs to the whole process, so it also holds for a batch's other threads. It
        // stays set until finish() has named the copies, and would turn 0777 into 0755 if a copy's
        // mode were left to file creation.
        const mode_t umaskBefore = ::umask(022);
        // 0640 and 0777 come back after other modes, so what was learnt from one file is used
        // again after a different one.
        const QVector<int> modes = {0640, 0777, 0640, 0755, 0777, 0600};
        CardBatch batch(1, recorder(), {});
        for (int i = 0; i < modes.size(); ++i) {
            const QString name = QString("DCIM/CLIP%1.MOV").arg(i);
            QVERIFY(writeFile(card.filePath(name), "clip"));
            // Set by chmod(), which the umask does not touch, so the card file has exactly the
            // mode in the list.
            QCOMPARE(::chmod(QFile::encodeName(card.filePath(name)).constData(), mode_t(modes[i])), 0);
            QVERIFY(importMediaFile(MediaKind::Video, card.filePath(name), 1, card, destination, {}, batch).written);
        }
        batch.finish(destination.path());
        ::umask(umaskBefore);
        QCOMPARE(batch.verifiedVideos(), modes.size());
        for (int i = 0; i < modes.size(); ++i) {
            struct stat status;
            QCOMPARE(::stat(QFile::encodeName(destination.filePath(QString("DCIM/CLIP%1_cam1.MOV").arg(i))).constData(),
                            &status),
                     0);
            // The mask takes in the set-ID and sticky bits, so a copy that gained one would fail.
            // Octal text makes a failure readable as modes.
            QCOMPARE(QString::number(status.st_mode & 07777, 8), QString::number(modes[i], 8));
        }
    }

    // Where the file system has no unnamed files (exFAT), the hidden partial file bears the name the copy is given,
    // numbered past an earlier copy before it is written: the removal of an interrupted publication's claim goes by it.
    void partialFileBearsTheNumberedName()
    {
        MOUNTTEST_REQUIRE_ROOT();
        mounttest::MountGuard volume;
        QVERIFY2(volume.mountExfat(64), qPrintable(volume.lastError()));
        const QDir target(volume.mountPoint());
        QVERIFY(writeFile(target.filePath("DCIM/CLIP_cam1.MOV"), "earlier copy"));
        QVERIFY(writeFile(card.filePath("DCIM/CLIP.MOV"), "card content"));
        QVector<VerifiedCopy> verified;
        CardBatch batch(1, recorder(), [&](const QVector<VerifiedCopy>& copies) { verified += copies; });
        QVERIFY(importMediaFile(MediaKind::Video, card.filePath("DCIM/CLIP.MOV"), 1, card, target, {}, batch).written);
        // Looked at before finish(), while the copy is still unnamed: "CLIP_cam1.MOV" exists, so
        // the partial file already carries number 1.
        QCOMPARE(treeOf(target.path()), (QStringList{"DCIM/.CLIP-1_cam1.MOV.marovex-partial", "DCIM/CLIP_cam1.MOV"}));
        batch.finish(target.path());
        QCOMPARE(verified.size(), 1);
        QCOMPARE(verified[0].copyPath, target.filePath("DCIM/CLIP-1_cam1.MOV"));
        QCOMPARE(readFile(target.filePath("DCIM/CLIP-1_cam1.MOV")), QByteArray("card content"));
        QCOMPARE(readFile(target.filePath("DCIM/CLIP_cam1.MOV")), QByteArray("earlier copy"));
        // The partial file is gone from the list once the copy has its name.
        QCOMPARE(treeOf(target.path()), (QStringList{"DCIM/CLIP-1_cam1.MOV", "DCIM/CLIP_cam1.MOV"}));
    }

    // A card file that grows while it is copied (the card's size and time change under the copy): its copy is
    // discarded, never named, with the size warning.
    void growingFileIsNeverNamed()
    {
        const QString source = card.filePath("CLIP0001.MOV");
        QVERIFY(writeFile(source, QByteArray(6 << 20, 'v')));
        std::atomic_bool grown{false};
        // The first call adds 1 MiB to the card file, which then has 7 MiB instead of 6.
        // exchange() returns the old value, so later calls, from whatever thread, leave the file
        // alone.
        CardBatch batch(1, recorder(), {}, [&](qint64) {
            if (!grown.exchange(true)) {
                QFile file(source);
                file.open(QIODevice::Append);
                file.write(QByteArray(1 << 20, 'w'));
            }
            return true;
        });
        const ImportResult result = importMediaFile(MediaKind::Video, source, 1, card, destination, {}, batch);
        batch.finish(destination.path());
        // The write itself succeeded. A caller cannot take this flag to mean a good copy: the
        // verified count stays at 0 for the same file.
        QVERIFY(result.written);
        QCOMPARE(batch.verifiedVideos(), 0);
        QCOMPARE(reports, QStringList{"Warning: File size for " + source + " doesn't match after copy."});
        QCOMPARE(capturedLog.size(), 1);
        QCOMPARE(capturedLog[0].type, QtWarningMsg);
        QCOMPARE(capturedLog[0].text, "Card 1: File size for " + source + " doesn't match after copy.");
        // treeOf() lists hidden files too, so an empty list also rules out a partial file left
        // behind.
        QCOMPARE(treeOf(destination.path()), QStringList());
    }

    // A link on the card, here to a kernel file that reports a page but holds two bytes, or to a file outside the
    // card, is never followed: nothing of its target is copied.
    void linkIsNotFollowed_data()
    {
        QTest::addColumn<QString>("target");
        QTest::newRow("kernel file") << "/sys/kernel/profiling";
        QTest::newRow("outside the card") << "/etc/passwd";
    }
    void linkIsNotFollowed()
    {
        QFETCH(QString, target);
        // The link's target comes first, the link's own name second.
        QVERIFY(QFile::link(target, card.filePath("IMG_0001.JPG")));
        const QString source = card.filePath("IMG_0001.JPG");
        QVERIFY(!import(MediaKind::Photo, "IMG_0001.JPG", 1, "reef").verified);
        // The refusal goes by the kind of the entry, so the text is the same for both targets.
        QCOMPARE(reports, QStringList{"Error: Could not copy " + source + ": not a regular file."});
        QCOMPARE(capturedLog.size(), 1);
        QCOMPARE(capturedLog[0].text, "Card 1: Could not copy " + source + ": not a regular file.");
        QCOMPARE(treeOf(destination.path()), QStringList());
    }

    // A name that is no valid UTF-8 is copied under its own bytes with the camera's suffix, and named in the
    // reports in its escaped form.
    void undecodableNameIsCopiedByteForByte()
    {
        // The literal is split because a hex escape runs on over all hex digits that follow: B, A
        // and D would be read as part of "\xfe".
        const QByteArray name = "\xff\xfe"
                                "BAD.MOV";
        // Joined as bytes throughout, since turning the name into a QString and back would not
        // keep the two invalid bytes.
        const QByteArray raw = QFile::encodeName(card.path()) + "/DCIM/" + name;
        QVERIFY(QDir().mkpath(card.filePath("DCIM")));
        {
            // The block ends the file's life before the import: that writes out what QFile still
            // buffers and closes the descriptor it was given. The descriptor comes from open()
            // because QFile takes a name as text.
            QFile file;
            const int fd = ::open(raw.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
            QVERIFY(fd >= 0 && file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle));
            QCOMPARE(file.write("raw bytes"), qint64(9));
        }
        // Filled in by hand and passed to the overload that takes an entry, which carries the path
        // as bytes; the other calls here pass it as a QString.
        CardEntry entry;
        entry.path = raw;
        entry.relativePath = "DCIM/" + name;
        entry.kind = CardEntryKind::Video;
        CardBatch batch(2, recorder(), {});
        const ImportResult result = importMediaFile(entry, 2, destination, "reef", batch);
        batch.finish(destination.path());
        QCOMPARE(batch.verifiedVideos(), 1);
        const QByteArray copy = QFile::encodeName(destination.path()) + "/DCIM/\xff\xfe"
                                                                        "BAD_reef_cam2.MOV";
        // The text form of the name could not tell these bytes apart, so the raw path is compared.
        QCOMPARE(result.names.rawCopyPath, copy);
        QFile file;
        const int fd = ::open(copy.constData(), O_RDONLY | O_CLOEXEC);
        QVERIFY(fd >= 0 && file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle));
        QCOMPARE(file.readAll(), QByteArray("raw bytes"));
        QCOMPARE(reports, QStringList{"Copied " + cardPathText(raw) + " correctly."});
        // Each invalid byte appears as a backslash, an x and two capital hex digits, and the rest
        // of the name stays readable.
        QVERIFY(reports.first().contains("/DCIM/\\xFF\\xFEBAD.MOV"));
        // Qt's own removal goes through text and cannot name them.
        QCOMPARE(::unlink(copy.constData()), 0);
        QCOMPARE(::unlink(raw.constData()), 0);
    }

    void previewPicture_data()
    {
        QTest::addColumn<QString>("templateName");
        QTest::addColumn<bool>("besideTemplate");
        QTest::addColumn<bool>("fallback");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("picture beside the template") << "rig.kava" << true << true << QByteArray("beside");
        QTest::newRow("templates folder picture") << "rig.kava" << false << true << QByteArray("fallback");
        QTest::newRow("no picture anywhere") << "rig.kava" << false << false << QByteArray();
        // "rig.jpg" lies beside this template too but is passed over, because the template's name
        // does not end in ".kava".
        QTest::newRow("template not named .kava") << "rig.xml" << true << true << QByteArray("fallback");
    }

    void previewPicture()
    {
        QFETCH(QString, templateName);
        QFETCH(bool, besideTemplate);
        QFETCH(bool, fallback);
        QFETCH(QByteArray, expected);
        const QString templatePath = work.filePath("templates/" + templateName);
        QVERIFY(writeFile(templatePath, "<kava/>"));
        if (besideTemplate)
            QVERIFY(writeFile(work.filePath("templates/rig.jpg"), "beside"));
        // Written for each row, so "no picture anywhere" depends on the empty path that the
        // callback returns, not on a missing file.
        QVERIFY(writeFile(work.filePath("other/first.jpg"), "fallback"));
        QString fallbackPicture = fallback ? work.filePath("other/first.jpg") : QString();

        const QString videoCopy = destination.filePath("CLIP0001_reef_cam1.MOV");
        // The picture is named after the whole video copy, suffix included:
        // "CLIP0001_reef_cam1.MOV.jpg". The video itself does not exist here and is not needed.
        copyPreviewPicture(templatePath, videoCopy, [&] { return fallbackPicture; });
        // Checked apart from the content, since comparing with empty bytes alone would not tell a
        // missing picture from an empty one.
        QCOMPARE(QFileInfo::exists(videoCopy + ".jpg"), !expected.isEmpty());
        QCOMPARE(readFile(videoCopy + ".jpg"), expected);

        // An existing picture stays as it is.
        QVERIFY(writeFile(videoCopy + ".jpg", "kept"));
        // The callback still offers a picture where the row has one, so it is the existing file
        // that prevents the copy.
        copyPreviewPicture(templatePath, videoCopy, [&] { return fallbackPicture; });
        QCOMPARE(readFile(videoCopy + ".jpg"), QByteArray("kept"));
    }
};

MAROVEX_TEST_MAIN(TestMediaImport)
#include "tst_mediaimport.moc"
