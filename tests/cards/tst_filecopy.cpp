#include "cardfiles.h"
#include "filecopy.h"
#include "mountguard.h"
#include "newfile.h"
#include "testenv.h"

#include <QFile>
#include <QMap>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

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
        QDir(path("sub")).removeRecursively();
    }

    // A large copy is read back in parts while it is written, on ext4 (over a loop device whose image lies on the
    // fault file system), before any flush of the destination: one that reached the device whole is named, one
    // whose first part's write failed on the device or whose first part the device holds changed is not.
    void largeCopyReadBackInParts_data()
    {
        QTest::addColumn<QByteArray>("marker"); // what the first part holds; empty for none
        QTest::addColumn<QString>("failure");
        QTest::newRow("read back equal") << QByteArray() << QString();
        QTest::newRow("its first part's write fails on the device")
            << QByteArray(mounttest::failingWriteMarker) << "Could not write the copy: Input/output error";
        QTest::newRow("its first part is changed on the device")
            << QByteArray(mounttest::changingWriteMarker)
            << "the copy read back from the destination differs from the card file";
    }

    void largeCopyReadBackInParts()
    {
        QFETCH(QByteArray, marker);
        QFETCH(QString, failure);
        MOUNTTEST_REQUIRE_ROOT();
        mounttest::MountGuard device(QStringLiteral("device"));
        mounttest::MountGuard volume;
        QString error;
        QVERIFY2((marker == mounttest::changingWriteMarker
                      ? mounttest::mountExt4WithChangingWrites
                      : mounttest::mountExt4WithFailingWrites)(device, volume, 128, &error),
                 qPrintable(error));
        // More than two parts: the first is read back while the card is read on.
        QByteArray content = randomBytes(70 * 1024 * 1024 + 5);
        content.replace(0, marker.size(), marker);
        QVERIFY(writeFile(path("CLIP.MOV"), content));
        const QString copy = volume.filePath("CLIP_cam1.MOV");
        QCOMPARE(copyFileNoReplace(path("CLIP.MOV"), copy, &error), failure.isEmpty());
        QCOMPARE(error, failure);
        if (failure.isEmpty())
            QCOMPARE(readFile(copy), content);
        else
            QVERIFY(!QFileInfo::exists(copy));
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

    // exFAT has neither unnamed files, hard links nor an exclusive rename: a copy goes through a hidden
    // partial file and is named under the publishing lock after a check that the name is free. Writers that
    // create the same name at the same moment (projects published the same way, a plain exclusive create)
    // never replace one another: exactly one of them gets the name, and it holds that one's bytes.
    void exfatNeverReplaces()
    {
        MOUNTTEST_REQUIRE_ROOT();
        mounttest::MountGuard volume;
        QVERIFY2(volume.mountExfat(64), qPrintable(volume.lastError()));
        const QByteArray content = randomBytes(64 * 1024);
        QVERIFY(writeFile(path("CLIP.MOV"), content));
        QRandomGenerator random(11);
        QMap<QString, int> wins;
        for (int round = 0; round < 80; ++round) {
            const QString name = volume.filePath(QString("CLIP%1_cam1.MOV").arg(round));
            const QByteArray target = QFile::encodeName(name);
            std::atomic<int> ready{0};
            // The three that publish under the lock meet there often; the plain create comes anywhere.
            const int delays[4] = {int(random.bounded(1500)), int(random.bounded(1500)), int(random.bounded(1500)),
                                   int(random.bounded(30000))};
            const auto start = [&](int racer) {
                ++ready;
                while (ready.load() < 4)
                    std::this_thread::yield();
                std::this_thread::sleep_for(std::chrono::microseconds(delays[racer]));
            };
            bool won[4] = {};
            QString copyError;
            FileCopy copy(path("CLIP.MOV"), name);
            QVERIFY(copy.write(&copyError));
            std::vector<std::thread> racers;
            racers.emplace_back([&] {
                start(0);
                won[0] = copy.verifyAndPublish(&copyError) == FileCopy::Outcome::Published;
            });
            for (int w = 1; w <= 2; ++w) {
                racers.emplace_back([&, w] {
                    start(w);
                    won[w] = writeNewFile(name, "writer " + QByteArray::number(w)) == NewFileResult::Written;
                });
            }
            racers.emplace_back([&] {
                start(3);
                const int fd = ::open(target.constData(), O_CREAT | O_EXCL | O_WRONLY, 0644);
                won[3] = fd >= 0 && ::write(fd, "writer 3", 8) == 8;
                if (fd >= 0)
                    ::close(fd);
            });
            for (std::thread& racer : racers)
                racer.join();
            const int winners = int(std::count(std::begin(won), std::end(won), true));
            QVERIFY2(winners == 1, qPrintable(QString("round %1: %2 winners").arg(round).arg(winners)));
            const int winner = int(std::find(std::begin(won), std::end(won), true) - std::begin(won));
            QCOMPARE(readFile(name), winner == 0 ? content : "writer " + QByteArray::number(winner));
            if (winner != 0)
                QCOMPARE(copyError, QString("Destination file exists"));
            ++wins[winner == 0 ? "copy" : "writer"];
        }
        QVERIFY2(wins.value("copy") > 0, "the copy never got a name");
        for (const QString& entry : treeOf(volume.mountPoint()))
            QVERIFY2(!entry.contains(".marovex-partial"), qPrintable(entry));
    }

    // What a job killed before its end left in a folder: hidden partial files, and the empty claim of a
    // name when the kill came in the instant between claim and rename. Partial files changed since belong to a
    // job still running, other files are never touched.
    void unfinishedCopies()
    {
        QVERIFY(writeFile(path(".A_cam1.MOV.marovex-partial"), "cut short"));
        QVERIFY(writeFile(path(".B_cam1.MOV.marovex-partial"), "cut short while naming"));
        QVERIFY(writeFile(path("B_cam1.MOV"), ""));
        QVERIFY(writeFile(path(".C_cam1.MOV.marovex-partial"), "older, beside a complete copy"));
        QVERIFY(writeFile(path("C_cam1.MOV"), "complete copy"));
        QVERIFY(writeFile(path(".D_cam1.MOV.partial"), "someone else's"));
        QVERIFY(writeFile(path("sub/.E_cam1.MOV.marovex-partial"), "another folder"));
        // The running job's partial file already carries its card file's modification time, long past: its change
        // time tells it from a killed job's.
        QTest::qWait(50); // past the file system's clock tick
        const QDateTime before = QDateTime::currentDateTime();
        QTest::qWait(50);
        QVERIFY(writeFile(path(".F_cam1.MOV.marovex-partial"), "a running job's"));
        QFile newer(path(".F_cam1.MOV.marovex-partial"));
        QVERIFY(newer.open(QIODevice::ReadWrite) &&
                newer.setFileTime(before.addDays(-30), QFileDevice::FileModificationTime));
        newer.close();

        QStringList removed = removeUnfinishedCopies(work.path(), before);
        removed.sort();
        QCOMPARE(removed, (QStringList{path(".A_cam1.MOV.marovex-partial"), path(".B_cam1.MOV.marovex-partial"),
                                       path(".C_cam1.MOV.marovex-partial"), path("B_cam1.MOV")}));
        QCOMPARE(treeOf(work.path()), (QStringList{".D_cam1.MOV.partial", ".F_cam1.MOV.marovex-partial", "C_cam1.MOV",
                                                   "sub/.E_cam1.MOV.marovex-partial"}));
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
