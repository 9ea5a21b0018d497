#include "cardfiles.h"
#include "cardreader.h"
#include "mountguard.h"
#include "testenv.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cerrno>
#include <sys/stat.h>

using namespace cardfiles;

namespace {

constexpr int block = int(CardReader::blockSize);

QByteArray randomBytes(int size, quint32 seed)
{
    QByteArray bytes((size + 3) / 4 * 4, Qt::Uninitialized);
    QRandomGenerator(seed).fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
    bytes.truncate(size);
    return bytes;
}

struct Taken {
    QByteArray bytes;
    int blocks = 0;
    int error = 0;
    QString strongHash; // what the end carried, empty for none
};

// The XXH3 128-bit hash of a file as Debian's xxhsum gives it.
QString xxhsum128Of(const QString& file)
{
    QProcess process;
    process.start("xxhsum", {"-H128", file});
    process.waitForFinished(60000);
    return QString::fromUtf8(process.readAllStandardOutput()).section(' ', 0, 0);
}

// What is left of the opened file, block by block, until its end or its error.
Taken takeRest(CardReader& reader)
{
    Taken taken;
    for (;;) {
        const CardReader::Block next = reader.next();
        if (next.error != 0 || next.size == 0) {
            taken.error = next.error;
            if (next.hasStrongHash)
                taken.strongHash = hashText(next.strongHash);
            return taken;
        }
        taken.bytes.append(next.data, int(next.size));
        ++taken.blocks;
    }
}

} // namespace

class TestCardReader : public QObject {
    Q_OBJECT
    QTemporaryDir work;

    QString path(const QString& name) const { return work.filePath(name); }

private slots:
    void init()
    {
        for (const QString& name : QDir(work.path()).entryList(QDir::Files))
            QFile::remove(path(name));
    }

    // Files around the block size, and one that cannot be opened among them, come whole and in order, each with
    // its size, mode and time as it was opened and its XXH3 128-bit hash at its end; the end of a file stays its end.
    void filesInOrder()
    {
        const QList<int> sizes = {0, 1, block - 1, block, block + 1, -1, 2 * block + 12345, 7};
        QStringList paths;
        QList<QByteArray> contents;
        for (int i = 0; i < sizes.size(); ++i) {
            paths << path(QString("CLIP%1.MOV").arg(i));
            contents << randomBytes(std::max(sizes[i], 0), quint32(i + 1));
            if (sizes[i] >= 0)
                QVERIFY(writeFile(paths.last(), contents.last()));
        }
        QCOMPARE(::chmod(QFile::encodeName(paths[1]).constData(), 0640), 0);

        CardReader reader(paths);
        for (int i = 0; i < paths.size(); ++i) {
            CardReader::FileStatus status;
            QVERIFY(reader.open(paths[i], &status));
            if (sizes[i] < 0) {
                QCOMPARE(status.error, ENOENT);
                QCOMPARE(reader.next().size, size_t(0));
                continue;
            }
            struct stat expected;
            QCOMPARE(::stat(QFile::encodeName(paths[i]).constData(), &expected), 0);
            QCOMPARE(status.error, 0);
            QCOMPARE(status.size, qint64(sizes[i]));
            QCOMPARE(status.mode, expected.st_mode);
            QCOMPARE(status.modified, qint64(expected.st_mtim.tv_sec) * 1000000000 + expected.st_mtim.tv_nsec);
            const Taken taken = takeRest(reader);
            QCOMPARE(taken.error, 0);
            QVERIFY2(taken.bytes == contents[i], qPrintable(paths[i]));
            QCOMPARE(taken.blocks, (sizes[i] + block - 1) / block);
            QCOMPARE(taken.strongHash, xxhsum128Of(paths[i]));
            const CardReader::Block after = reader.next();
            QCOMPARE(after.size, size_t(0));
            QCOMPARE(after.error, 0);
        }
    }

    // A file that holds more than its size said when it was opened (a kernel file says 0 bytes), as a file that
    // grows: read whole, in blocks as large as for any file.
    void moreThanItsSize()
    {
        const QString grown = "/proc/filesystems";
        if (QFileInfo(grown).size() != 0)
            QSKIP("needs the kernel's /proc/filesystems, which reports 0 bytes");
        CardReader reader({grown});
        CardReader::FileStatus status;
        QVERIFY(reader.open(grown, &status));
        QCOMPARE(status.size, qint64(0));
        const Taken taken = takeRest(reader);
        QCOMPARE(taken.error, 0);
        QVERIFY(taken.bytes.size() > 100);
        QCOMPARE(taken.bytes, readFile(grown));
        QVERIFY2(taken.blocks <= 2, qPrintable(QString("%1 blocks").arg(taken.blocks)));
    }

    // The reader runs ahead of a copy that does not take its blocks, up to the queue's room and never beyond it,
    // and goes away while it waits for room.
    void queueStaysBounded()
    {
        QStringList paths;
        for (int i = 0; i < 6; ++i) {
            paths << path(QString("CLIP%1.MOV").arg(i));
            QVERIFY(writeFile(paths.last(), randomBytes(5 * 1024 * 1024, quint32(i + 1))));
        }
        const size_t room = size_t(3) * CardReader::blockSize;
        {
            CardReader reader(paths, room);
            CardReader::FileStatus status;
            QVERIFY(reader.open(paths[0], &status));
            QVERIFY(reader.next().size > 0);
            QTRY_VERIFY(reader.mostQueued() + CardReader::blockSize > room);
            QVERIFY2(reader.mostQueued() <= room, qPrintable(QString::number(reader.mostQueued())));
            // Read to the end: the room is given back as the blocks are taken, and the bytes are the files'.
            for (int i = 1; i < paths.size(); ++i) {
                QVERIFY(reader.open(paths[i], &status));
                QCOMPARE(takeRest(reader).bytes, readFile(paths[i]));
            }
            QVERIFY(reader.mostQueued() <= room);
        }
        {
            CardReader reader(paths, room);
            QTRY_VERIFY(reader.mostQueued() + CardReader::blockSize > room);
        } // gone while the queue is full
    }

    // A copy that leaves a file early, or goes further down the list, finds the next file's own bytes; a file
    // that is not ahead in the list is not the reader's.
    void leavingFilesEarly()
    {
        QStringList paths;
        for (const char* name : {"A.MOV", "B.MOV", "C.MOV", "D.MOV"}) {
            paths << path(name);
            QVERIFY(writeFile(paths.last(), randomBytes(3 * block + 5, quint32(paths.size()))));
        }
        CardReader reader(paths);
        CardReader::FileStatus status;
        QVERIFY(reader.open(paths[0], &status));
        const CardReader::Block first = reader.next();
        QCOMPARE(QByteArray(first.data, int(first.size)), readFile(paths[0]).left(block));
        QVERIFY(reader.open(paths[2], &status)); // B is dropped unread
        QCOMPARE(takeRest(reader).bytes, readFile(paths[2]));
        QVERIFY(!reader.open(paths[1], &status));
        QVERIFY(!reader.open(path("elsewhere.MOV"), &status));
        QVERIFY(reader.open(paths[3], &status));
        QCOMPARE(takeRest(reader).bytes, readFile(paths[3]));
    }

    // A card that breaks down in the middle of a file: the bytes before come, then the card's error ends the file,
    // and the next file is read whole.
    void cardFailsMidRead()
    {
        MOUNTTEST_REQUIRE_ROOT();
        mounttest::MountGuard card;
        QVERIFY2(card.mountFaultFs({"fail-read-after=BAD.MOV"}, {"--fail-after", QString::number(6 << 20)}),
                 qPrintable(card.lastError()));
        const QByteArray bad = randomBytes(20 << 20, 3);
        QVERIFY(writeFile(card.backingPath("GOOD1.MOV"), randomBytes(5 << 20, 1)));
        QVERIFY(writeFile(card.backingPath("BAD.MOV"), bad));
        QVERIFY(writeFile(card.backingPath("GOOD2.MOV"), randomBytes(5 << 20, 2)));
        const QStringList paths = {card.filePath("GOOD1.MOV"), card.filePath("BAD.MOV"), card.filePath("GOOD2.MOV")};

        CardReader reader(paths);
        CardReader::FileStatus status;
        QVERIFY(reader.open(paths[0], &status));
        QCOMPARE(takeRest(reader).bytes, readFile(card.backingPath("GOOD1.MOV")));
        QVERIFY(reader.open(paths[1], &status));
        QCOMPARE(status.error, 0);
        const Taken broken = takeRest(reader);
        QCOMPARE(broken.error, EIO);
        QVERIFY(broken.bytes.size() < 6 << 20);
        QCOMPARE(broken.bytes, bad.left(broken.bytes.size()));
        QVERIFY(reader.open(paths[2], &status));
        QCOMPARE(takeRest(reader).bytes, readFile(card.backingPath("GOOD2.MOV")));
    }
};

MAROVEX_TEST_MAIN(TestCardReader)
#include "tst_cardreader.moc"
