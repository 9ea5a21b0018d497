#include "../cards/cardfiles.h"
#include "manifest.h"
#include "mhlreader.h"
#include "testenv.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <ctime>

using namespace cardfiles;

namespace {

// The process's time zone while it lives.
struct TimeZone {
    explicit TimeZone(const QByteArray& zone) : before(qgetenv("TZ"))
    {
        // tzset reads TZ, so it has to come after the change.
        qputenv("TZ", zone);
        ::tzset();
    }
    ~TimeZone()
    {
        qputenv("TZ", before);
        ::tzset();
    }
    const QByteArray before;
};

// The hash is small on purpose: 0x00ab must come out as sixteen digits, 00000000000000ab.
const QVector<ManifestEntry> oneCopy = {{"DCIM/CLIP_cam1.MOV", 5, QDateTime::fromSecsSinceEpoch(1700000000), 0x00ab,
                                         QDateTime::fromSecsSinceEpoch(1700000100)}};

// Child side: waits for its start signal (a file), then writes generations into one destination as fast as it can.
int writeGenerations(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(2); // destination, start file, count
    while (!QFileInfo::exists(args[1]))
        QThread::usleep(200);
    for (int i = 0; i < args[2].toInt(); ++i) {
        if (!writeManifestGeneration(args[0], oneCopy, QDateTime::currentDateTime(), "1").error.isEmpty())
            return 1;
    }
    return 0;
}
testenv::ChildEntry child(writeGenerations);

// The chain's generations, each checked against its manifest's bytes: the C4 ID recomputed, the sequence the
// manifest's number; their names in order.
QStringList checkedChain(const QString& dest)
{
    QVector<ManifestGeneration> chain;
    if (!readManifestChain(dest, &chain))
        return {"unreadable chain"};
    QStringList names;
    for (const ManifestGeneration& generation : chain) {
        const QString path = manifestFolder(dest) + "/" + generation.name;
        const bool numbered = generation.name.startsWith(QString("%1_").arg(generation.sequence, 4, 10, QChar('0')));
        names << (numbered && c4Id(readFile(path)) == generation.c4 ? generation.name : "wrong: " + generation.name);
    }
    return names;
}

} // namespace

class TestManifest : public QObject {
    Q_OBJECT
    QTemporaryDir work;

private slots:
    void init() { QDir(work.filePath("dest")).removeRecursively(); }

    void dates_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QString>("text");
        QTest::newRow("UTC") << QByteArray("UTC") << "2023-11-14T22:13:20+00:00";
        QTest::newRow("east, half hour") << QByteArray("Asia/Kolkata") << "2023-11-15T03:43:20+05:30";
        QTest::newRow("west, half hour") << QByteArray("America/St_Johns") << "2023-11-14T18:43:20-03:30";
    }

    void dates()
    {
        QFETCH(QByteArray, zone);
        QFETCH(QString, text);
        const TimeZone inZone(zone);
        // The input is in UTC, so an offset in the text can come only from the zone set above:
        // 22:13:20 plus 5:30 is 03:43:20 on the next day.
        QCOMPARE(isoDateTime(QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC)), text);
    }

    // Each entry lists its XXH64 and, where known, its XXH3 128-bit hash, both of which the manifest reader gives
    // back and a reader of the format of the tests' own accepts.
    void hashes()
    {
        ManifestEntry strong = oneCopy[0];
        strong.path = "DCIM/CLIP_cam2.MOV";
        strong.xxh128 = {0x0123456789abcdefULL, 0x00000000000000feULL};
        strong.hasXxh128 = true;
        const QByteArray xml = manifestXml({oneCopy[0], strong}, QDateTime::currentDateTime(), "host", "1.0");
        const mhlreader::Manifest read = mhlreader::read(xml);
        QCOMPARE(read.problems, QStringList());
        QCOMPARE(read.entries.size(), 2);
        QCOMPARE(read.entries[0].hashes, (QMap<QString, QString>{{"xxh64", "00000000000000ab"}}));
        QCOMPARE(read.entries[1].hashes, (QMap<QString, QString>{{"xxh64", "00000000000000ab"},
                                                                 {"xxh128", "0123456789abcdef00000000000000fe"}}));
        QVector<ListedFile> files;
        QString error;
        QVERIFY2(readManifest(xml, &files, &error), qPrintable(error));
        QCOMPARE(files.size(), 2);
        QVERIFY(files[0].hasXxh64 && !files[0].hasXxh128);
        QVERIFY(files[1].hasXxh64 && files[1].hasXxh128);
        QCOMPARE(files[1].xxh128, strong.xxh128);
    }

    // Another tool's manifest may list only an XXH128; one that is no 128-bit number is refused.
    void readsXxh128_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("readable");
        QTest::newRow("32 digits") << "b5e9c1ad071b3e7fc779cfaa5e523818" << true;
        QTest::newRow("upper case, spaces") << " B5E9C1AD071B3E7FC779CFAA5E523818\n" << true;
        QTest::newRow("too short") << "b5e9c1ad071b3e7fc779cfaa5e52381" << false;
        QTest::newRow("not hexadecimal") << "b5e9c1ad071b3e7fc779cfaa5e52381g" << false;
        QTest::newRow("signed half") << "-5e9c1ad071b3e7fc779cfaa5e523818" << false;
    }
    void readsXxh128()
    {
        QFETCH(QString, value);
        QFETCH(bool, readable);
        const QByteArray xml = "<?xml version=\"1.0\"?><hashlist version=\"2.0\" xmlns=\"urn:ASC:MHL:v2.0\"><hashes>"
                               "<hash><path size=\"5\">A.MOV</path><xxh128 action=\"original\">" +
                               value.toUtf8() + "</xxh128></hash></hashes></hashlist>";
        QVector<ListedFile> files;
        QString error;
        QCOMPARE(readManifest(xml, &files, &error), readable);
        if (!readable) {
            QCOMPARE(error, QString("the XXH128 of A.MOV is no 128-bit hexadecimal number"));
            return;
        }
        QCOMPARE(files.size(), 1);
        QVERIFY(!files[0].hasXxh64);
        QVERIFY(files[0].hasXxh128);
        QCOMPARE(hashText(files[0].xxh128), QString("b5e9c1ad071b3e7fc779cfaa5e523818"));
    }

    // The next generation takes the first number above every manifest and chain entry; a chain that cannot be
    // read is never rewritten, though the manifest is still written.
    void generations()
    {
        const QString dest = work.filePath("dest");
        // This file holds no XML and no chain lists it, so 7 can come only from its name.
        QVERIFY(writeFile(dest + "/ascmhl/0007_dest_2020-01-01_000000Z.mhl", "an earlier generation"));
        ManifestResult result = writeManifestGeneration(dest, oneCopy, QDateTime::fromSecsSinceEpoch(1700000000), "1");
        QCOMPARE(result.error, QString());
        QCOMPARE(result.manifestPath, dest + "/ascmhl/0008_dest_2023-11-14_221320Z.mhl");
        QVERIFY(readFile(dest + "/ascmhl/ascmhl_chain.xml").contains("<hashlist sequencenr=\"8\">"));
        QVERIFY(readFile(result.manifestPath).contains(">00000000000000ab</xxh64>"));

        QVERIFY(writeFile(dest + "/ascmhl/ascmhl_chain.xml", "<not a chain"));
        result = writeManifestGeneration(dest, oneCopy, QDateTime::fromSecsSinceEpoch(1700000000), "1");
        QCOMPARE(result.manifestPath, dest + "/ascmhl/0009_dest_2023-11-14_221320Z.mhl");
        QVERIFY2(result.error.contains("ascmhl_chain.xml cannot be read"), qPrintable(result.error));
        QCOMPARE(readFile(dest + "/ascmhl/ascmhl_chain.xml"), QByteArray("<not a chain"));
        // The four are manifests 7, 8 and 9 and the chain.
        QCOMPARE(treeOf(dest + "/ascmhl").size(), 4); // no temporary files left
    }

    // Pairs of processes writing into one destination at once: every generation gets its own number, one after
    // the other, and stays in the chain; no lock file is left.
    void concurrentWriters()
    {
        const QString dest = work.filePath("dest");
        constexpr int pairs = 6, each = 8;
        for (int pair = 0; pair < pairs; ++pair) {
            const QString start = work.filePath(QString("start%1").arg(pair));
            QProcess writers[2];
            for (QProcess& writer : writers) {
                writer.setProcessEnvironment(testenv::childEnvironment(work.filePath("home")));
                writer.start(QCoreApplication::applicationFilePath(),
                             {testenv::childArgument, dest, start, QString::number(each)});
                QVERIFY(writer.waitForStarted());
            }
            QVERIFY(writeFile(start, ""));
            for (QProcess& writer : writers) {
                QVERIFY(writer.waitForFinished(60000));
                QCOMPARE(writer.exitCode(), 0);
            }
        }
        const QStringList manifests = QDir(manifestFolder(dest)).entryList({"*.mhl"}, QDir::Files, QDir::Name);
        QCOMPARE(manifests.size(), pairs * 2 * each);
        QCOMPARE(manifests.last().left(5), QString("%1_").arg(pairs * 2 * each, 4, 10, QChar('0')));
        QCOMPARE(checkedChain(dest), manifests);
        QCOMPARE(treeOf(manifestFolder(dest)).size(), manifests.size() + 1);
    }

    // A chain that went is built again from the manifests there, in the order of their numbers, before the next
    // generation is added.
    void missingChain()
    {
        const QString dest = work.filePath("dest");
        for (int i = 0; i < 3; ++i)
            QCOMPARE(writeManifestGeneration(dest, oneCopy, QDateTime::currentDateTime(), "1").error, QString());
        // A generation named by another writer counts by its number.
        QVERIFY(writeFile(manifestFolder(dest) + "/0004_a_2020-01-01_000000Z.mhl", "a fourth"));
        QVERIFY(QFile::remove(manifestFolder(dest) + "/ascmhl_chain.xml"));
        QTest::ignoreMessage(QtInfoMsg, qPrintable("The manifest chain " + manifestFolder(dest) +
                                                   "/ascmhl_chain.xml was missing: built it again from 4 manifests."));
        QCOMPARE(writeManifestGeneration(dest, oneCopy, QDateTime::currentDateTime(), "1").error, QString());
        const QStringList manifests = QDir(manifestFolder(dest)).entryList({"*.mhl"}, QDir::Files, QDir::Name);
        QCOMPARE(manifests.size(), 5);
        QCOMPARE(checkedChain(dest), manifests);
    }
};

MAROVEX_TEST_MAIN(TestManifest)
#include "tst_manifest.moc"
