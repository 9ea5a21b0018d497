/*
 * Checks how manifests are dated, numbered and chained by writing them below a temporary folder
 * and reading the files back. The date rows put the whole process into another time zone through
 * TimeZone, which restores the old one when the row ends. The generation test plants an earlier
 * manifest, then a broken chain file, and looks at what writeManifestGeneration makes of each.
 */
#include "../cards/cardfiles.h"
#include "manifest.h"
#include "testenv.h"

#include <QTemporaryDir>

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
};

MAROVEX_TEST_MAIN(TestManifest)
#include "tst_manifest.moc"
