#include "cardfiles.h"
#include "filecopy.h"
#include "mountguard.h"
#include "testenv.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <sys/stat.h>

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

    // Only the permission bits reach a copy: a crafted card never yields set-user-ID files, and
    // a copy is executable only where the card file is.
    void modeBits_data()
    {
        QTest::addColumn<int>("cardMode");
        QTest::addColumn<QString>("copyMode"); // octal
        QTest::newRow("set-user-ID") << 04755 << "755";
        QTest::newRow("set-group-ID") << 02750 << "750";
        QTest::newRow("sticky") << 01644 << "644";
        QTest::newRow("all three") << 07777 << "777";
        QTest::newRow("not executable") << 0640 << "640";
    }

    void modeBits()
    {
        QFETCH(int, cardMode);
        QFETCH(QString, copyMode);
        QVERIFY(writeFile(path("CLIP.MOV"), "clip"));
        QCOMPARE(::chmod(QFile::encodeName(path("CLIP.MOV")).constData(), mode_t(cardMode)), 0);
        QString error;
        QVERIFY2(copyFileNoReplace(path("CLIP.MOV"), path("copy.MOV"), &error), qPrintable(error));
        struct stat status;
        QCOMPARE(::stat(QFile::encodeName(path("copy.MOV")).constData(), &status), 0);
        QCOMPARE(QString::number(status.st_mode & 07777, 8), copyMode);
    }

    // A failure names the side that failed: the card that cannot be read, or the copy that
    // cannot be written (out of space half-way); no file at all is left under the name.
    void unreadableCard()
    {
        MOUNTTEST_REQUIRE_ROOT();
        mounttest::MountGuard card;
        QVERIFY2(card.mountFaultFs({"fail-read=*.MOV"}), qPrintable(card.lastError()));
        QVERIFY(writeFile(card.backingPath("CLIP.MOV"), randomBytes(64 * 1024)));
        QString error;
        QVERIFY(!copyFileNoReplace(card.filePath("CLIP.MOV"), path("copy.MOV"), &error));
        QCOMPARE(error, QString("Could not read the card: Input/output error"));
        QCOMPARE(QDir(work.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
    }

    void fullVolume()
    {
        MOUNTTEST_REQUIRE_ROOT();
        mounttest::MountGuard volume;
        QVERIFY2(volume.mountTmpfs("256k"), qPrintable(volume.lastError()));
        QVERIFY(writeFile(path("CLIP.MOV"), randomBytes(1024 * 1024)));
        QString error;
        QVERIFY(!copyFileNoReplace(path("CLIP.MOV"), volume.filePath("CLIP.MOV"), &error));
        QCOMPARE(error, QString("Could not write the copy: No space left on device"));
        QCOMPARE(QDir(volume.mountPoint()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList());
    }
};

MAROVEX_TEST_MAIN(TestFileCopy)
#include "tst_filecopy.moc"
