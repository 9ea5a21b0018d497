#include "../cards/mountguard.h"
#include "newfile.h"

#include "testenv.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// Many new files at once: more than one batch of flushes, a name taken before, a folder that is missing.
class TestNewFiles : public QObject {
    Q_OBJECT

private slots:
    void manyAtOnceNeverReplace()
    {
        QTemporaryDir dir;
        const QString taken = dir.filePath("file-0007.txt");
        QFile existing(taken);
        QVERIFY(existing.open(QIODevice::WriteOnly) && existing.write("someone else's") == 14);
        existing.close();
        QVector<NewFile> files;
        for (int i = 0; i < 600; ++i)
            files.append({dir.filePath(QStringLiteral("file-%1.txt").arg(i, 4, 10, QLatin1Char('0'))),
                          QByteArray::number(i) + '\n', NewFileResult::Failed, QString()});
        files[300].path = dir.filePath("missing/file.txt");

        writeNewFiles(files);
        for (int i = 0; i < files.size(); ++i) {
            const NewFile& file = files[i];
            if (i == 7) {
                QCOMPARE(file.result, NewFileResult::AlreadyExists);
            } else if (i == 300) {
                QCOMPARE(file.result, NewFileResult::Failed);
                QVERIFY(!file.reason.isEmpty());
            } else {
                QVERIFY2(file.result == NewFileResult::Written, qPrintable(file.path));
                QFile written(file.path);
                QVERIFY(written.open(QIODevice::ReadOnly));
                QCOMPARE(written.readAll(), file.content);
            }
        }
        QFile kept(taken);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("someone else's"));
        // No hidden temporary file is left behind.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 599);
    }

    // On ext4, whose one flush of the file system keeps each file's write-back error for its descriptor, a batch
    // whose flush fails because one file's write-back failed on the device names that file alone.
    void writeBackFailingForOneFileOfABatch()
    {
        MOUNTTEST_REQUIRE_ROOT();
        mounttest::MountGuard device(QStringLiteral("device"));
        mounttest::MountGuard volume;
        QString error;
        QVERIFY2(mounttest::mountExt4WithFailingWrites(device, volume, 32, &error), qPrintable(error));
        QVERIFY2(volume.limitRequests(4), qPrintable(volume.lastError()));
        QVector<NewFile> files;
        for (int i = 0; i < 20; ++i)
            files.append({volume.filePath(QStringLiteral("take-%1_hugin.pto").arg(i)),
                          "project " + QByteArray::number(i) + '\n', NewFileResult::Failed, QString()});
        const int failing = 7;
        files[failing].content.prepend(mounttest::failingWriteMarker);

        writeNewFiles(files);
        for (int i = 0; i < files.size(); ++i) {
            const NewFile& file = files[i];
            if (i == failing) {
                QCOMPARE(file.result, NewFileResult::Failed);
                QCOMPARE(file.reason, QString("Input/output error"));
                QVERIFY(!QFileInfo::exists(file.path));
            } else {
                QVERIFY2(file.result == NewFileResult::Written, qPrintable(file.path + ": " + file.reason));
                QFile written(file.path);
                QVERIFY(written.open(QIODevice::ReadOnly));
                QCOMPARE(written.readAll(), file.content);
            }
        }
    }

    // Where a name given after a file's data was written back never reaches the device before that data, one flush
    // after the name serves for both; ext4 without its journal and FUSE may write the name first.
    void dataFirstFileSystems_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("dataFirst");
        QTest::newRow("tmpfs") << "tmpfs" << true;
        QTest::newRow("ext4 with its journal") << "ext4" << true;
        QTest::newRow("ext4 without a journal") << "ext4 ^has_journal" << false;
        QTest::newRow("FUSE") << "fuse" << false;
    }

    void dataFirstFileSystems()
    {
        QFETCH(QString, kind);
        QFETCH(bool, dataFirst);
        MOUNTTEST_REQUIRE_ROOT();
        mounttest::MountGuard volume;
        if (kind == "tmpfs") {
            QVERIFY2(volume.mountTmpfs("4m"), qPrintable(volume.lastError()));
        } else if (kind == "fuse") {
            QVERIFY2(volume.mountFaultFs({}), qPrintable(volume.lastError()));
        } else {
            QFile image(volume.imagePath());
            QVERIFY(image.open(QIODevice::WriteOnly) && image.resize(32 << 20));
            image.close();
            const QStringList features = kind.split(' ').mid(1);
            QVERIFY(
                mounttest::run("mkfs.ext4", (features.isEmpty() ? QStringList() : QStringList{"-O", features.first()}) +
                                                QStringList{"-q", "-F", volume.imagePath()}));
            QVERIFY2(volume.mountImage(volume.imagePath(), "ext4"), qPrintable(volume.lastError()));
        }
        QFile file(volume.filePath("copy"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(fileSystemWritesDataFirst(file.handle()), dataFirst);
    }
};

MAROVEX_TEST_MAIN(TestNewFiles)
#include "tst_newfiles.moc"
