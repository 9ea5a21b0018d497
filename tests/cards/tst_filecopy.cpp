#include "cardfiles.h"
#include "filecopy.h"
#include "mountguard.h"
#include "testenv.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

using namespace cardfiles;

namespace {

QByteArray randomBytes(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator(7).fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
    return bytes;
}

} // namespace

class TestFileCopy : public QObject {
    Q_OBJECT
    QTemporaryDir work;

    QString path(const QString& name) const { return work.filePath(name); }

private slots:
    void init()
    {
        for (const QString& name : QDir(work.path()).entryList(QDir::Files | QDir::Hidden))
            QFile::remove(path(name));
    }

    void content_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("a few bytes") << QByteArray("clip");
        QTest::newRow("several buffers") << randomBytes(3 * 1024 * 1024 + 12);
    }

    void content()
    {
        QFETCH(QByteArray, content);
        QVERIFY(writeFile(path("CLIP.MOV"), content));
        QFile::setPermissions(path("CLIP.MOV"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup);
        QString error;
        QVERIFY2(copyFileNoReplace(path("CLIP.MOV"), path("copy.MOV"), &error), qPrintable(error));
        QCOMPARE(readFile(path("copy.MOV")), content);
        QCOMPARE(int(QFile::permissions(path("copy.MOV")) & 0x7077),
                 int(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup));
        QCOMPARE(QDir(work.path()).entryList(QDir::Files | QDir::Hidden).size(), 2); // no temporary left
    }

    void refusals_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("copy");
        QTest::addColumn<QString>("reason");
        QTest::newRow("name taken") << "CLIP.MOV"
                                    << "taken.MOV"
                                    << "Destination file exists";
        QTest::newRow("missing source") << "none.MOV"
                                        << "copy.MOV"
                                        << "No such file or directory";
        QTest::newRow("missing folder") << "CLIP.MOV"
                                        << "no/copy.MOV"
                                        << "No such file or directory";
    }

    void refusals()
    {
        QFETCH(QString, source);
        QFETCH(QString, copy);
        QFETCH(QString, reason);
        QVERIFY(writeFile(path("CLIP.MOV"), "new"));
        QVERIFY(writeFile(path("taken.MOV"), "kept"));
        QString error;
        QVERIFY(!copyFileNoReplace(path(source), path(copy), &error));
        QVERIFY2(error.contains(reason), qPrintable(error));
        QCOMPARE(readFile(path("taken.MOV")), QByteArray("kept"));
        QVERIFY(!QFileInfo::exists(path("copy.MOV")));
    }

    // Out of space half-way: an error, and no file at all under the name.
    void fullVolume()
    {
        MOUNTTEST_REQUIRE_ROOT();
        mounttest::MountGuard volume;
        QVERIFY2(volume.mountTmpfs("256k"), qPrintable(volume.lastError()));
        QVERIFY(writeFile(path("CLIP.MOV"), randomBytes(1024 * 1024)));
        QString error;
        QVERIFY(!copyFileNoReplace(path("CLIP.MOV"), volume.filePath("CLIP.MOV"), &error));
        QVERIFY2(error.contains("No space left on device"), qPrintable(error));
        QCOMPARE(QDir(volume.mountPoint()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList());
    }
};

MAROVEX_TEST_MAIN(TestFileCopy)
#include "tst_filecopy.moc"
