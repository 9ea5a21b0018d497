#include "../cards/cardfiles.h"
#include "../cards/mountguard.h"
#include "cardidentity.h"
#include "copyfilesjob.h"
#include "erasecheck.h"
#include "ledger.h"
#include "logging.h"
#include "manifestcheck.h"
#include "mhlreader.h"
#include "paths.h"
#include "testenv.h"

#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThreadPool>

#include <sys/stat.h>

using namespace cardfiles;

namespace {

struct CardReport {
    QString text;
    Outcome outcome;
};

// Every card's reports and the job's summary, gathered on the cards' threads.
struct JobRun {
    QMutex mutex;
    QMap<int, QVector<CardReport>> cards;
    QString summary;

    // The card's own summary: its last report that starts with "Copied".
    CardReport summaryOf(int card)
    {
        QMutexLocker locker(&mutex);
        const QVector<CardReport>& reports = cards[card];
        for (auto report = reports.crbegin(); report != reports.crend(); ++report) {
            if (report->text.startsWith("Copied "))
                return *report;
        }
        return {QString(), Outcome::Running};
    }
    bool told(int card, const QString& text)
    {
        QMutexLocker locker(&mutex);
        const QVector<CardReport>& reports = cards[card];
        return std::any_of(reports.begin(), reports.end(), [&](const CardReport& r) { return r.text == text; });
    }
};

void runJob(const CopyFilesJob::Inputs& inputs, JobRun* run)
{
    const auto job = std::make_shared<CopyFilesJob>(inputs);
    QObject::connect(
        job.get(), &CopyFilesJob::cardReport, job.get(),
        [run](int card, int, int, int, const QString& text, Outcome outcome) {
            QMutexLocker locker(&run->mutex);
            run->cards[card].append({text, outcome});
        },
        Qt::DirectConnection);
    QObject::connect(
        job.get(), &CopyFilesJob::finished, job.get(),
        [run](const QString& summary, const QString&) {
            QMutexLocker locker(&run->mutex);
            run->summary = summary;
        },
        Qt::DirectConnection);
    job->start();
    QThreadPool::globalInstance()->waitForDone(300000);
}

QString copyName(const QString& media, int camera)
{
    const int dot = media.lastIndexOf('.');
    return media.left(dot) + "_cam" + QString::number(camera) + media.mid(dot);
}

qint64 modifiedNs(const QString& path)
{
    struct stat status;
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return -1;
    return qint64(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
}

// The ledger's rows of a card file.
QVector<LedgerCopy> rowsOf(const QString& card, const QString& relative)
{
    QVector<LedgerCopy> rows;
    OffloadLedger ledger;
    const QString file = card + '/' + relative;
    if (ledger.open())
        ledger.copiesOf(cardIdentity(card), relative, QFileInfo(file).size(), modifiedNs(file), &rows);
    return rows;
}

// The bytes the test file system served per file, from its read log ("<path> <offset> <bytes>" lines), as lines
// "<path> <bytes>" so that a difference shows.
QStringList bytesServed(const QString& log)
{
    QMap<QString, qint64> served;
    for (const QByteArray& line : readFile(log).split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() == 3)
            served[QString::fromUtf8(fields[0])] += fields[2].toLongLong();
    }
    QStringList lines;
    for (auto file = served.cbegin(); file != served.cend(); ++file)
        lines << file.key() + ' ' + QString::number(file.value());
    return lines;
}

// What bytesServed lists when each media file of the cards (mounted at mountPoint) was read once.
QStringList eachReadOnce(const QString& mountPoint, const QStringList& media)
{
    QStringList sizes;
    for (int n = 1; n <= 3; ++n) {
        for (const QString& file : media) {
            const QString relative = QString("/card%1/").arg(n) + file;
            sizes << relative + ' ' + QString::number(QFileInfo(mountPoint + relative).size());
        }
    }
    sizes.sort();
    return sizes;
}

QStringList manifestsOf(const QString& root)
{
    return treeOf(root).filter(QRegularExpression("^ascmhl/\\d{4}_.*\\.mhl$"));
}

} // namespace

// A copy job with a backup folder: each card file read once and written to both folders, each copy verified, named,
// manifested and recorded in its own folder; a backup that fills up leaves the card amber and its files unerasable.
class TestBackupFolder : public QObject {
    Q_OBJECT
    QTemporaryDir work;

    QString path(const QString& relative) const { return work.filePath(relative); }

    const QStringList media = {"DCIM/100MEDIA/CLIP0001.MOV", "DCIM/100MEDIA/CLIP0002.MOV", "DCIM/100MEDIA/IMG_0003.JPG",
                               "DCIM/100MEDIA/IMG_0003.DNG"};

    // Both folders hold every card's media under the same names, equal to the card files, listed by one generation
    // each (with the log copy) that the manifest check finds equal and the tests' own reader accepts; the ledger has
    // a row per copy, each naming both folders.
    void checkBothFolders(const QStringList& cards, const QString& target, const QString& backup)
    {
        for (const QString& root : {target, backup}) {
            QStringList expected = {"Marovex360.log"};
            for (int camera = 1; camera <= 3; ++camera) {
                for (const QString& file : media) {
                    expected << copyName(file, camera);
                    QCOMPARE(readFile(root + '/' + expected.last()), readFile(cards[camera - 1] + '/' + file));
                }
            }
            const QStringList manifests = manifestsOf(root);
            QCOMPARE(manifests.size(), 1);
            const mhlreader::Manifest manifest = mhlreader::read(readFile(root + '/' + manifests.first()));
            QCOMPARE(manifest.problems, QStringList());
            QStringList listed;
            for (const mhlreader::Entry& entry : manifest.entries) {
                listed << entry.path;
                QVERIFY2(entry.hashes.contains("xxh64") && entry.hashes.contains("xxh128"), qPrintable(entry.path));
            }
            listed.sort();
            expected.sort();
            QCOMPARE(listed, expected);
            const ManifestCheckResult checked = checkManifests(root, {});
            QVERIFY(checked.allEqual());
            QCOMPARE(checked.listed, expected.size());
            // Nothing else: no hidden partial file, no numbered second copy.
            QStringList tree = expected + manifests + QStringList{"ascmhl/ascmhl_chain.xml"};
            tree.sort();
            QCOMPARE(treeOf(root), tree);
        }
        const QStringList destinations = {QDir::cleanPath(target), QDir::cleanPath(backup)};
        for (int camera = 1; camera <= 3; ++camera) {
            for (const QString& file : media) {
                const QVector<LedgerCopy> rows = rowsOf(cards[camera - 1], file);
                QStringList copies;
                for (const LedgerCopy& row : rows) {
                    copies << row.copyPath;
                    QCOMPARE(row.destinations, destinations);
                }
                copies.sort();
                QCOMPARE(copies,
                         QStringList({backup + '/' + copyName(file, camera), target + '/' + copyName(file, camera)}));
            }
        }
    }

private slots:
    void initTestCase()
    {
        QVERIFY(work.isValid());
        setAppPathFromExecutable(path("app/marovex360"));
        qInstallMessageHandler(AppMessageHandler);
    }
    void cleanupTestCase() { qInstallMessageHandler(nullptr); }

    void init()
    {
        for (const QString& entry : QDir(work.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            QDir(path(entry)).removeRecursively();
        QFile::remove(OffloadLedger::defaultPath());
        QDir().mkpath(path("app"));
        resetLog();
    }

    // The cards are read through the test file system, which counts every byte it serves: each card file's bytes
    // are read once for both copies.
    void eachCardFileReadOnce()
    {
        MOUNTTEST_REQUIRE_ROOT();
        mounttest::MountGuard cards;
        const QString reads = path("reads.txt");
        QVERIFY2(cards.mountFaultFs({}, {"--read-log", reads}), qPrintable(cards.lastError()));
        QStringList folders;
        for (int n = 1; n <= 3; ++n) {
            folders << cards.filePath(QString("card%1").arg(n));
            for (int i = 0; i < media.size(); ++i) {
                // The first clip spans blocks of the card's reader and of the copies' batches.
                const int size = i == 0 ? (9 << 20) + 12345 : 1000 * (i + 1);
                QVERIFY(writeFile(cards.backingPath(QString("card%1/").arg(n) + media[i]),
                                  QByteArray(size, char('a' + n)) + media[i].toUtf8()));
            }
        }
        const QString target = path("destination"), backup = path("backup");
        JobRun run;
        runJob(
            {{{1, folders[0]}, {2, folders[1]}, {3, folders[2]}}, target, QString(), QString(), "1.0", false, backup},
            &run);
        for (int camera = 1; camera <= 3; ++camera) {
            const CardReport summary = run.summaryOf(camera);
            QCOMPARE(summary.text, QString("Copied 2/2 videos and 2/2 photos to both folders."));
            QCOMPARE(summary.outcome, Outcome::Done);
        }
        QCOMPARE(run.summary, QString("Copy finished: 3 cards, 12 files, 0 not copied."));
        QCOMPARE(bytesServed(reads), eachReadOnce(cards.mountPoint(), media));
        // The copies are compared with the card files only now: reading them would count.
        checkBothFolders(folders, target, backup);
    }

    // Each folder is looked up on its own: a file is passed over (not read) only where both folders hold it, and
    // where one does the file is read once and written to the other under its first name; no "-1" copies.
    void resumeEachFolder()
    {
        MOUNTTEST_REQUIRE_ROOT();
        mounttest::MountGuard cards;
        const QString reads = path("reads.txt");
        QVERIFY2(cards.mountFaultFs({}, {"--read-log", reads}), qPrintable(cards.lastError()));
        QMap<int, QString> folders;
        for (int n = 1; n <= 3; ++n) {
            folders[n] = cards.filePath(QString("card%1").arg(n));
            for (const QString& file : media)
                QVERIFY(writeFile(cards.backingPath(QString("card%1/").arg(n) + file), file.toUtf8() + char('0' + n)));
        }
        const QString target = path("destination"), backup = path("backup");
        JobRun first;
        runJob({folders, target, QString(), QString(), "1.0"}, &first);
        QCOMPARE(first.summaryOf(1).text, QString("Copied 2/2 videos and 2/2 photos."));
        const QStringList copies = treeOf(target).filter(QRegularExpression("_cam\\d\\."));
        QCOMPARE(copies.size(), 12);

        // The destination holds every file: each is read once, for the backup alone.
        QVERIFY(QFile::remove(reads));
        JobRun second;
        runJob({folders, target, QString(), QString(), "1.0", false, backup}, &second);
        for (int camera = 1; camera <= 3; ++camera)
            QCOMPARE(second.summaryOf(camera).text,
                     QString("Copied 2/2 videos and 2/2 photos (4 already copied) to both folders."));
        QCOMPARE(treeOf(target).filter(QRegularExpression("_cam\\d\\.")), copies);
        QCOMPARE(treeOf(backup).filter(QRegularExpression("_cam\\d\\.")), copies);
        QCOMPARE(bytesServed(reads), eachReadOnce(cards.mountPoint(), media));

        // The backup lost one copy: only that card file is read, and its copy takes its first name again.
        const QString lost = copyName(media[1], 1);
        QVERIFY(QFile::remove(backup + '/' + lost));
        QVERIFY(QFile::remove(reads));
        JobRun third;
        runJob({folders, target, QString(), QString(), "1.0", false, backup}, &third);
        for (int camera = 1; camera <= 3; ++camera)
            QCOMPARE(third.summaryOf(camera).text,
                     QString("Copied 2/2 videos and 2/2 photos (4 already copied) to both folders."));
        QCOMPARE(bytesServed(reads), QStringList{"/card1/" + media[1] + ' ' +
                                                 QString::number(QFileInfo(folders[1] + '/' + media[1]).size())});
        QCOMPARE(readFile(backup + '/' + lost), readFile(folders[1] + '/' + media[1]));
        QCOMPARE(treeOf(target).filter(QRegularExpression("_cam\\d\\.")), copies);
        QCOMPARE(treeOf(backup).filter(QRegularExpression("_cam\\d\\.")), copies);
        EraseCheckHooks hooks;
        const EraseCheckResult erase = checkCardsBeforeErase(folders.values(), hooks);
        QVERIFY(!erase.confirmNeeded());
    }

    // What a job run again passes over as already copied, folder by folder: the latest recorded copy that is still
    // there with its size. A card file changed since, a copy gone or changed and the copies of another folder (also
    // one whose name begins like the destination's) count for nothing. The copy of card 1's first clip that the
    // last job lists tells which record counted.
    void resumeDecisions_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("withBackup");
        QTest::addColumn<QString>("summary");        // card 1's, of the last job
        QTest::addColumn<QString>("listed");         // its first clip's copy in the last job's generation
        QTest::addColumn<QString>("listedInBackup"); // the same in the backup folder's ("" without one)
        const QString all = "Copied 2/2 videos and 2/2 photos (4 already copied).";
        const QString three = "Copied 2/2 videos and 2/2 photos (3 already copied).";
        const QString first = "DCIM/100MEDIA/CLIP0001_cam1.MOV", numbered = "DCIM/100MEDIA/CLIP0001-1_cam1.MOV";
        QTest::newRow("nothing changed") << "" << false << all << first << "";
        QTest::newRow("another destination")
            << "another destination" << false << "Copied 2/2 videos and 2/2 photos." << first << "";
        QTest::newRow("card file rewritten") << "card file rewritten" << false << three << numbered << "";
        QTest::newRow("card file grew") << "card file grew" << false << three << numbered << "";
        QTest::newRow("copy removed") << "copy removed" << false << three << first << "";
        QTest::newRow("copy changed size") << "copy changed size" << false << three << numbered << "";
        QTest::newRow("copied again") << "copied again" << false << all << numbered << "";
        QTest::newRow("copied again, the newer copy removed")
            << "copied again, the newer copy removed" << false << all << first << "";
        QTest::newRow("backup copy removed")
            << "backup copy removed" << true << "Copied 2/2 videos and 2/2 photos (4 already copied) to both folders."
            << first << first;
        QTest::newRow("copy removed, the backup's kept")
            << "copy removed" << true << "Copied 2/2 videos and 2/2 photos (3 already copied) to both folders." << first
            << first;
    }

    void resumeDecisions()
    {
        QFETCH(QString, change);
        QFETCH(bool, withBackup);
        QFETCH(QString, summary);
        QFETCH(QString, listed);
        QFETCH(QString, listedInBackup);
        QMap<int, QString> folders;
        for (int n = 1; n <= 3; ++n) {
            folders[n] = path(QString("card%1").arg(n));
            for (const QString& file : media)
                QVERIFY(writeFile(folders[n] + '/' + file, file.toUtf8() + char('0' + n)));
        }
        const QString target = path("destination"), backup = withBackup ? path("backup") : QString();
        const QString cardFile = folders[1] + '/' + media[0];
        const QString copy = target + '/' + copyName(media[0], 1);
        JobRun first;
        runJob({folders, target, QString(), QString(), "1.0", false, backup}, &first);
        QVERIFY(first.summaryOf(1).text.startsWith("Copied 2/2 videos and 2/2 photos"));
        QString last = target;
        if (change == "another destination") {
            last = path("destination2");
        } else if (change == "card file rewritten") {
            QFile file(cardFile);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(3600), QFileDevice::FileModificationTime));
        } else if (change == "card file grew") {
            QVERIFY(writeFile(cardFile, readFile(cardFile) + "more"));
        } else if (change == "copy removed") {
            QVERIFY(QFile::remove(copy));
        } else if (change == "copy changed size") {
            QVERIFY(writeFile(copy, "edited"));
        } else if (change.startsWith("copied again")) {
            JobRun again;
            runJob({folders, target, QString(), QString(), "1.0", true, backup}, &again);
            QVERIFY(QFileInfo::exists(target + "/DCIM/100MEDIA/CLIP0001-1_cam1.MOV"));
            if (change.endsWith("removed"))
                QVERIFY(QFile::remove(target + "/DCIM/100MEDIA/CLIP0001-1_cam1.MOV"));
        } else if (change == "backup copy removed") {
            QVERIFY(QFile::remove(backup + '/' + copyName(media[0], 1)));
        }
        JobRun run;
        runJob({folders, last, QString(), QString(), "1.0", false, backup}, &run);
        QCOMPARE(run.summaryOf(1).text, summary);
        // The copies of card 1's first clip that a folder's latest generation lists.
        const auto listedIn = [](const QString& root) {
            const QStringList manifests = manifestsOf(root);
            QStringList copies;
            if (manifests.isEmpty())
                return copies;
            for (const mhlreader::Entry& entry : mhlreader::read(readFile(root + '/' + manifests.last())).entries) {
                if (entry.path.startsWith("DCIM/100MEDIA/CLIP0001") && entry.path.endsWith("_cam1.MOV"))
                    copies << entry.path;
            }
            return copies;
        };
        QCOMPARE(listedIn(last), QStringList{listed});
        QCOMPARE(readFile(last + '/' + listed), readFile(cardFile));
        if (withBackup)
            QCOMPARE(listedIn(backup), QStringList{listedInBackup});
    }

    // A backup folder in the destination would be no second copy: every card is refused and nothing is written.
    void backupInsideTheDestination()
    {
        QMap<int, QString> folders;
        for (int n = 1; n <= 3; ++n) {
            folders[n] = path(QString("card%1").arg(n));
            QVERIFY(writeFile(folders[n] + '/' + media[0], "clip"));
        }
        const QString target = path("destination");
        JobRun run;
        runJob({folders, target, QString(), QString(), "1.0", false, target + "/backup"}, &run);
        for (int camera = 1; camera <= 3; ++camera) {
            QMutexLocker locker(&run.mutex);
            QCOMPARE(run.cards[camera].size(), 1);
            QCOMPARE(run.cards[camera].last().text,
                     QString("Error: Please choose a backup folder apart from the destination"));
            QCOMPARE(run.cards[camera].last().outcome, Outcome::Refused);
        }
        QVERIFY(!QFileInfo::exists(target));
    }

    // A backup folder on a small volume that fills up: the destination gets every copy, the backup what fits and
    // nothing half-written; each card tells how many files the backup lacks (amber), and the erase check refuses
    // exactly those, since their job had two folders and one has no copy.
    void backupFillsUp()
    {
        MOUNTTEST_REQUIRE_ROOT();
        mounttest::MountGuard small, backup;
        QVERIFY2(small.mountTmpfs("1m"), qPrintable(small.lastError()));
        // The volume claims room enough, as thin volumes may: the copies find out while they are written.
        QVERIFY2(backup.mountFaultFs({}, {"--claim-free", QString::number(1 << 30)}, small.mountPoint()),
                 qPrintable(backup.lastError()));
        QStringList cards, clips;
        for (int n = 1; n <= 3; ++n) {
            cards << path(QString("card%1").arg(n));
            for (int i = 1; i <= 4; ++i) {
                const QString clip = QString("DCIM/CLIP%1.MOV").arg(i, 4, 10, QChar('0'));
                QVERIFY(writeFile(cards.last() + '/' + clip, QByteArray(200 * 1024, char('a' + n)) + char('0' + i)));
                if (n == 1)
                    clips << clip;
            }
        }
        const QString target = path("destination");
        JobRun run;
        runJob({{{1, cards[0]}, {2, cards[1]}, {3, cards[2]}},
                target,
                QString(),
                QString(),
                "1.0",
                false,
                backup.mountPoint()},
               &run);

        EraseCheckHooks hooks;
        const EraseCheckResult erase = checkCardsBeforeErase(cards, hooks);
        int backedUp = 0, lacking = 0;
        for (int camera = 1; camera <= 3; ++camera) {
            QStringList missing;
            for (const QString& clip : clips) {
                const QString source = cards[camera - 1] + '/' + clip;
                QCOMPARE(readFile(target + '/' + copyName(clip, camera)), readFile(source));
                const QString copy = backup.filePath(copyName(clip, camera));
                if (QFileInfo::exists(copy)) {
                    ++backedUp;
                    QCOMPARE(readFile(copy), readFile(source));
                    continue;
                }
                missing << clip;
                QVERIFY2(run.told(camera, "Error: Could not copy " + source +
                                              " to the backup folder: No space left on device."),
                         qPrintable(source));
            }
            lacking += missing.size();
            const CardReport summary = run.summaryOf(camera);
            if (missing.isEmpty()) {
                QCOMPARE(summary.text, QString("Copied 4/4 videos and 0/0 photos to both folders."));
                QCOMPARE(summary.outcome, Outcome::Done);
            } else {
                QCOMPARE(summary.text, QString("Copied 4/4 videos and 0/0 photos; %1 not copied to the backup folder.")
                                           .arg(missing.size()));
                QCOMPARE(summary.outcome, Outcome::Partial);
            }
            QCOMPARE(erase.cards.at(camera - 1).unverified, missing);
        }
        QVERIFY2(backedUp > 0 && lacking > 0, qPrintable(QString::number(backedUp)));
        QCOMPARE(run.summary, QString("Copy finished: 3 cards, 12 files, 0 not copied, %1 not copied to the backup "
                                      "folder.")
                                  .arg(lacking));
        QVERIFY(erase.confirmNeeded());
        // Only whole copies under their final names on the backup, none half-written or hidden.
        for (const QString& entry : treeOf(backup.mountPoint()))
            QVERIFY2(entry == "Marovex360.log" || entry.startsWith("ascmhl/") ||
                         QFileInfo(backup.filePath(entry)).size() == 200 * 1024 + 1,
                     qPrintable(entry));
    }
};

MAROVEX_TEST_MAIN(TestBackupFolder)
#include "tst_backupfolder.moc"
