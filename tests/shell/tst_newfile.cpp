#include "../cards/cardfiles.h"
#include "../cards/mountguard.h"
#include "newfile.h"
#include "testenv.h"

#include <QtTest>

using namespace cardfiles;

class TestNewFile : public QObject {
    Q_OBJECT

private slots:
    // A published file counts only once the folder holding its name has been flushed: where that flush fails (EIO
    // from fsync of the folder) the file keeps its name but the write is told as failed, with the reason.
    void folderFlushCounts_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("written");
        QTest::newRow("folder flushed") << "fine" << true;
        QTest::newRow("folder flush fails") << "held" << false;
    }
    void folderFlushCounts()
    {
        QFETCH(QString, folder);
        QFETCH(bool, written);
        MOUNTTEST_REQUIRE_ROOT();
        mounttest::MountGuard volume;
        QVERIFY2(volume.mountFaultFs({"fail-fsyncdir=held"}), qPrintable(volume.lastError()));
        QVERIFY(QDir().mkpath(volume.filePath(folder)));
        const QString file = volume.filePath(folder + "/project.pto");
        QString reason;
        QCOMPARE(writeNewFile(file, "project", &reason) == NewFileResult::Written, written);
        QCOMPARE(reason, written ? QString() : QString("Input/output error"));
        QCOMPARE(readFile(file), QByteArray("project"));
        QCOMPARE(replaceFile(file, "changed"), written);
        QCOMPARE(readFile(file), QByteArray("changed"));
        QCOMPARE(flushFolder(volume.filePath(folder), &reason), written);
        QVERIFY(!flushFolder(volume.filePath("missing"), &reason));
        QCOMPARE(reason, QString("No such file or directory"));
    }
};

MAROVEX_TEST_MAIN(TestNewFile)
#include "tst_newfile.moc"
