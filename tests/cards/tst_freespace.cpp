#include "cardfiles.h"
#include "cardinventory.h"
#include "freespace.h"
#include "mountguard.h"
#include "testenv.h"

#include <QTemporaryDir>

using namespace cardfiles;

// The space check of a job with a destination and a backup folder, each on the roomy temporary folder or on a small
// volume. Every card holds a video and a photo of 25 blocks each; the job's own room is 10 blocks per folder, so one
// folder's set takes 160 blocks (655.4 kB): it fits on a 1 MiB volume, two sets do not, and a 512 KiB volume is short
// of one.
class TestFreeSpace : public QObject {
    Q_OBJECT
    QTemporaryDir work;
    QStringList cards;

    QString path(const QString& relative) const { return work.filePath(relative); }

private slots:
    void initTestCase()
    {
        QVERIFY(work.isValid());
        for (int n = 1; n <= 3; ++n) {
            cards << path(QString("card%1").arg(n));
            QVERIFY(writeFile(cards.last() + "/DCIM/CLIP0001.MOV", QByteArray(25 * 4096, 'v')));
            QVERIFY(writeFile(cards.last() + "/DCIM/IMG_0001.JPG", QByteArray(25 * 4096, 'p')));
        }
    }

    void destinationAndBackup_data()
    {
        QTest::addColumn<QString>("volumeSize");
        QTest::addColumn<QString>("target"); // "small/..." below the small volume, else below the temporary folder
        QTest::addColumn<QString>("backup"); // the same; empty for none
        QTest::addColumn<QString>("heldIn"); // "target" or "backup": the folder that holds verified copies already
        QTest::addColumn<QString>("refusal");
        QTest::newRow("backup short") << "512k"
                                      << "target"
                                      << "small/backup"
                                      << ""
                                      << "Not enough space on the backup folder: 655.4 kB needed, 524.3 kB free.";
        QTest::newRow("destination short") << "512k"
                                           << "small/target"
                                           << "backup"
                                           << ""
                                           << "Not enough space on the destination: 655.4 kB needed, 524.3 kB free.";
        QTest::newRow("no backup") << "1m"
                                   << "small/target"
                                   << ""
                                   << ""
                                   << "";
        QTest::newRow("both on one volume") << "1m"
                                            << "small/target"
                                            << "small/backup"
                                            << ""
                                            << "Not enough space on the destination: 1.3 MB needed, 1.0 MB free.";
        QTest::newRow("one volume, the destination holds the copies") << "1m"
                                                                      << "small/target"
                                                                      << "small/backup"
                                                                      << "target"
                                                                      << "";
        QTest::newRow("backup short, the destination holds the copies")
            << "512k"
            << "target"
            << "small/backup"
            << "target"
            << "Not enough space on the backup folder: 655.4 kB needed, 524.3 kB free.";
        QTest::newRow("backup short, it holds the copies") << "512k"
                                                           << "target"
                                                           << "small/backup"
                                                           << "backup"
                                                           << "";
    }
    void destinationAndBackup()
    {
        QFETCH(QString, volumeSize);
        QFETCH(QString, target);
        QFETCH(QString, backup);
        QFETCH(QString, heldIn);
        QFETCH(QString, refusal);
        MOUNTTEST_REQUIRE_ROOT();
        mounttest::MountGuard small;
        QVERIFY2(small.mountTmpfs(volumeSize), qPrintable(small.lastError()));
        const auto folder = [&](const QString& relative) {
            if (relative.isEmpty())
                return QString();
            return relative.startsWith("small/") ? small.filePath(relative.mid(6)) : path(relative);
        };
        const QString targetDir = folder(target);
        const QString backupDir = folder(backup);
        const QString held = heldIn == "target" ? targetDir : heldIn == "backup" ? backupDir : QString();
        SpaceAllowance allowance;
        allowance.perJob = 10 * 4096;
        const AlreadyCopiedFile alreadyCopied = [&](const QString&, const CardEntry&, const QString& destination) {
            return !held.isEmpty() && destination == held;
        };
        QCOMPARE(copyJobSpaceRefusal(cards, targetDir, backupDir, allowance, alreadyCopied), refusal);
    }
};

MAROVEX_TEST_MAIN(TestFreeSpace)
#include "tst_freespace.moc"
