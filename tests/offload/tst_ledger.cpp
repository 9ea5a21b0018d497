/*
 * Tests OffloadLedger, the SQLite store of copies made from cards, and cardIdentity, which gives
 * the key a card's copies are filed under. The ledger tests mostly write through one connection,
 * close it by ending a scope, and read through another, so results come from the file and not from
 * memory. The work folder is emptied before every test function and data row, so they share no
 * rows. Two tests put threads in a race: one on a single ledger file, the other inside child
 * processes, for which this same executable is started again and runs openAtOnce instead of the
 * tests.
 */
#include "../cards/cardfiles.h"
#include "../cards/mountguard.h"
#include "cardidentity.h"
#include "ledger.h"
#include "testenv.h"

#include <QMutex>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <memory>
#include <vector>

using namespace cardfiles;

namespace {

// Child side: ledgers opened by many threads at the same moment, the first use of Qt SQL in this process, as the
// card tasks of a command-line copy do; then the process ends.
int openAtOnce(int argc, char** argv)
{
    // Qt needs an application object before it can load the SQL driver plugin from the ledger
    // threads.
    QCoreApplication app(argc, argv);
    // The parent passes the child argument first and the folder second, so the folder is argv[2].
    const QString folder = QString::fromLocal8Bit(argv[2]);
    // The threads spin on this flag, so that they reach open() together and not one by one as they
    // are started.
    std::atomic<bool> go{false};
    std::vector<std::unique_ptr<QThread>> threads;
    for (int i = 0; i < 32; ++i) {
        // The index is captured by value because the loop goes on changing it; the flag can be
        // captured by reference because it outlives the threads, which are waited for below.
        threads.emplace_back(QThread::create([&go, folder, i] {
            while (!go.load())
                QThread::yieldCurrentThread();
            // A file for each thread, so they contend for Qt's SQL set-up inside the process and
            // not for a database lock. The result of open() is ignored: the parent judges how the
            // process ends.
            OffloadLedger ledger(folder + QString("/ledger%1.sqlite").arg(i));
            ledger.open();
        }));
        threads.back()->start();
    }
    go = true;
    // Destroying a QThread that still runs aborts the process, so every one is waited for before
    // the vector goes.
    for (const auto& thread : threads)
        thread->wait();
    return 0;
}
// A namespace-scope object, so openAtOnce is handed to testenv while statics are initialised,
// before the tests start.
testenv::ChildEntry child(openAtOnce);

} // namespace

class TestLedger : public QObject {
    Q_OBJECT
    QTemporaryDir work;

    QString path(const QString& relative) const { return work.filePath(relative); }

private slots:
    // Qt Test calls this before each test function and again before each data row, so every row
    // starts from a new ledger. Sub-folders go with their contents, and any side files SQLite left
    // next to a database go with it.
    void init()
    {
        for (const QString& entry : QDir(work.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot))
            QFileInfo(path(entry)).isDir() ? void(QDir(path(entry)).removeRecursively())
                                           : void(QFile::remove(path(entry)));
    }

    // A card file's copies are the entries of the same card, path, size and modification time, the latest first,
    // with their hashes and copy paths: what the erase check reads again.
    void copiesOf_data()
    {
        QTest::addColumn<QString>("card");
        QTest::addColumn<QString>("cardPath");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<qint64>("modified");
        QTest::addColumn<QStringList>("copies");
        // The second copy recorded comes first.
        const QStringList both = {"/dest2/CLIP_cam1.MOV", "/dest/CLIP_cam1.MOV"};
        QTest::newRow("copied twice") << "uuid:A"
                                      << "DCIM/CLIP.MOV" << qint64(5) << qint64(77) << both;
        QTest::newRow("other card") << "uuid:B"
                                    << "DCIM/CLIP.MOV" << qint64(5) << qint64(77) << QStringList();
        QTest::newRow("other path") << "uuid:A"
                                    << "DCIM/CLIP2.MOV" << qint64(5) << qint64(77) << QStringList();
        QTest::newRow("file grew") << "uuid:A"
                                   << "DCIM/CLIP.MOV" << qint64(6) << qint64(77) << QStringList();
        QTest::newRow("file rewritten") << "uuid:A"
                                        << "DCIM/CLIP.MOV" << qint64(5) << qint64(78) << QStringList();
    }

    void copiesOf()
    {
        QFETCH(QString, card);
        QFETCH(QString, cardPath);
        QFETCH(qint64, size);
        QFETCH(qint64, modified);
        QFETCH(QStringList, copies);
        {
            OffloadLedger ledger(path("offloads.sqlite"));
            QVERIFY2(ledger.open(), qPrintable(ledger.errorText()));
            // Both records carry this same time, so the expected order cannot come from the time
            // of copying; it has to follow the order of recording.
            const QDateTime at = QDateTime::currentDateTimeUtc();
            QVERIFY(
                ledger.record({{"uuid:A", "DCIM/CLIP.MOV", 5, 77, 0x0123456789abcdefULL, "/dest/CLIP_cam1.MOV", at}}));
            // This hash has its top bit set, so it exceeds SQLite's signed 64-bit integers, while
            // the one above begins with a zero digit. Both must come back unchanged.
            QVERIFY(
                ledger.record({{"uuid:A", "DCIM/CLIP.MOV", 5, 77, 0xfedcba9876543210ULL, "/dest2/CLIP_cam1.MOV", at}}));
        }
        // A fresh connection, as the erase check opens one: the entries are on disk.
        OffloadLedger ledger(path("offloads.sqlite"));
        QVERIFY2(ledger.open(), qPrintable(ledger.errorText()));
        QVector<LedgerCopy> found;
        QVERIFY2(ledger.copiesOf(card, cardPath, size, modified, &found), qPrintable(ledger.errorText()));
        QStringList paths;
        for (const LedgerCopy& copy : found)
            paths << copy.copyPath;
        QCOMPARE(paths, copies);
        // For rows that expect no copy there is nothing more to compare; otherwise the comparison
        // of paths above has already shown that there are two entries.
        if (!found.isEmpty()) {
            QCOMPARE(found.at(0).xxh64, 0xfedcba9876543210ULL);
            QCOMPARE(found.at(1).xxh64, 0x0123456789abcdefULL);
        }
    }

    // A card's copies in a job's folders, in one look-up: only the rows of those folders (not of one whose name
    // begins alike) and of the modification times asked for, each copy once with its latest record, a record whose
    // hash is no hash left out; each card file's copies the latest first, as copiesOf gives them.
    void copiesOfCard_data()
    {
        QTest::addColumn<QString>("card");
        QTest::addColumn<QStringList>("folders");
        QTest::addColumn<qint64>("firstModified");
        QTest::addColumn<qint64>("lastModified");
        QTest::addColumn<QString>("cardPath");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<qint64>("modified");
        QTest::addColumn<QStringList>("copies"); // "<copy path> <xxh64>"
        QTest::addColumn<int>("count");          // the card's copies found, of all its files
        const QStringList dest = {"/dest"}, both = {"/dest", "/backup"};
        // The hashes 1 to 8 in the rows double as the order of recording, so 2 before 1 means the
        // latest first. The garbled record added afterwards for the copy with hash 1 must neither
        // hide that copy nor move it to the front.
        const QStringList clip1 = {"/dest/CLIP1-1_cam1.MOV 2", "/dest/CLIP1_cam1.MOV 1"};
        // The four copies of card A in /dest are two of CLIP1, one of CLIP2 (recorded twice) and
        // one of CLIP3; the copies in /dest2 and /backup do not count.
        QTest::newRow("destination") << "uuid:A" << dest << qint64(0) << qint64(100) << "DCIM/CLIP1.MOV" << qint64(5)
                                     << qint64(77) << clip1 << 4;
        QTest::newRow("destination given with a slash") << "uuid:A" << QStringList{"/dest/"} << qint64(0) << qint64(100)
                                                        << "DCIM/CLIP1.MOV" << qint64(5) << qint64(77) << clip1 << 4;
        QTest::newRow("and the backup folder")
            << "uuid:A" << both << qint64(0) << qint64(100) << "DCIM/CLIP1.MOV" << qint64(5) << qint64(77)
            << (QStringList{"/backup/CLIP1_cam1.MOV 4"} + clip1) << 5;
        QTest::newRow("the other folder alone")
            << "uuid:A" << QStringList{"/dest2"} << qint64(0) << qint64(100) << "DCIM/CLIP1.MOV" << qint64(5)
            << qint64(77) << QStringList{"/dest2/CLIP1_cam1.MOV 3"} << 1;
        // The look-up still finds one copy, that of CLIP1, but nothing for the file asked about.
        QTest::newRow("the backup holds only some")
            << "uuid:A" << QStringList{"/backup"} << qint64(0) << qint64(100) << "DCIM/CLIP2.MOV" << qint64(5)
            << qint64(77) << QStringList() << 1;
        // The two records of this copy carry hashes 5 and 6; the later one wins and the pair
        // counts as one of the five.
        QTest::newRow("a copy recorded twice") << "uuid:A" << both << qint64(0) << qint64(100) << "DCIM/CLIP2.MOV"
                                               << qint64(5) << qint64(77) << QStringList{"/dest/CLIP2_cam1.MOV 6"} << 5;
        // The size plays no part in the look-up by card, so the count stays 4; it is the question
        // about one file that finds nothing.
        QTest::newRow("file grew") << "uuid:A" << dest << qint64(0) << qint64(100) << "DCIM/CLIP1.MOV" << qint64(6)
                                   << qint64(77) << QStringList() << 4;
        QTest::newRow("file rewritten") << "uuid:A" << dest << qint64(0) << qint64(100) << "DCIM/CLIP1.MOV" << qint64(5)
                                        << qint64(78) << QStringList() << 4;
        QTest::newRow("a file of the card before")
            << "uuid:A" << dest << qint64(0) << qint64(100) << "DCIM/CLIP3.MOV" << qint64(5) << qint64(10)
            << QStringList{"/dest/CLIP3_cam1.MOV 7"} << 4;
        // CLIP3 was modified at 10, before the lower bound of 50, so it drops out of the look-up
        // itself and the count falls from 4 to 3.
        QTest::newRow("times outside those asked for")
            << "uuid:A" << dest << qint64(50) << qint64(100) << "DCIM/CLIP3.MOV" << qint64(5) << qint64(10)
            << QStringList() << 3;
        QTest::newRow("other card") << "uuid:B" << dest << qint64(0) << qint64(100) << "DCIM/CLIP1.MOV" << qint64(5)
                                    << qint64(77) << QStringList{"/dest/CLIP1_cam2.MOV 8"} << 1;
        // An empty list of folders means no copies, not copies in every folder.
        QTest::newRow("no folder") << "uuid:A" << QStringList() << qint64(0) << qint64(100) << "DCIM/CLIP1.MOV"
                                   << qint64(5) << qint64(77) << QStringList() << 0;
    }

    void copiesOfCard()
    {
        QFETCH(QString, card);
        QFETCH(QStringList, folders);
        QFETCH(qint64, firstModified);
        QFETCH(qint64, lastModified);
        QFETCH(QString, cardPath);
        QFETCH(qint64, size);
        QFETCH(qint64, modified);
        QFETCH(QStringList, copies);
        QFETCH(int, count);
        const QString file = path("offloads.sqlite");
        {
            OffloadLedger ledger(file);
            QVERIFY2(ledger.open(), qPrintable(ledger.errorText()));
            const QDateTime at = QDateTime::currentDateTimeUtc();
            const QVector<LedgerCopy> rows = {{"uuid:A", "DCIM/CLIP1.MOV", 5, 77, 1, "/dest/CLIP1_cam1.MOV", at},
                                              {"uuid:A", "DCIM/CLIP1.MOV", 5, 77, 2, "/dest/CLIP1-1_cam1.MOV", at},
                                              {"uuid:A", "DCIM/CLIP1.MOV", 5, 77, 3, "/dest2/CLIP1_cam1.MOV", at},
                                              {"uuid:A", "DCIM/CLIP1.MOV", 5, 77, 4, "/backup/CLIP1_cam1.MOV", at},
                                              {"uuid:A", "DCIM/CLIP2.MOV", 5, 77, 5, "/dest/CLIP2_cam1.MOV", at},
                                              {"uuid:A", "DCIM/CLIP2.MOV", 5, 77, 6, "/dest/CLIP2_cam1.MOV", at},
                                              {"uuid:A", "DCIM/CLIP3.MOV", 5, 10, 7, "/dest/CLIP3_cam1.MOV", at},
                                              {"uuid:B", "DCIM/CLIP1.MOV", 5, 77, 8, "/dest/CLIP1_cam2.MOV", at}};
            // One call for each row fixes the order of recording, on which both the expected order
            // and the choice of the latest record depend.
            for (const LedgerCopy& row : rows)
                QVERIFY2(ledger.record({row}), qPrintable(ledger.errorText()));
        }
        {
            // The latest record of a copy, with a hash that is no hash, proves nothing.
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "garbled");
            db.setDatabaseName(file);
            QVERIFY(db.open());
            QSqlQuery query(db);
            // Written with plain SQL because LedgerCopy holds the hash as a number and could not
            // carry such text. The new row repeats the first copy in everything else and is the
            // newest in the table.
            QVERIFY(query.exec("INSERT INTO copies (card, card_path, size, modified_ns, xxh64, copy_path, copied_at) "
                               "SELECT card, card_path, size, modified_ns, 'not a hash', copy_path, copied_at FROM "
                               "copies WHERE copy_path = '/dest/CLIP1_cam1.MOV'"));
        }
        // Qt wants no connection handle or query left in use when a connection is removed, hence
        // the block around them above.
        QSqlDatabase::removeDatabase("garbled");
        OffloadLedger ledger(file);
        QVERIFY2(ledger.open(), qPrintable(ledger.errorText()));
        CardCopies found;
        QVERIFY2(ledger.copiesOfCard(card, folders, firstModified, lastModified, &found),
                 qPrintable(ledger.errorText()));
        QStringList got;
        // The look-up is made once for the card; of() then picks the copies of one file from its
        // result by path, size and modification time.
        for (const LedgerCopy& copy : found.of(cardPath, size, modified)) {
            got << copy.copyPath + ' ' + QString::number(copy.xxh64);
            QCOMPARE(copy.card, card);
            QCOMPARE(copy.cardPath, cardPath);
        }
        QCOMPARE(got, copies);
        // Counts the copies of the whole look-up, so a folder or time that was let in wrongly
        // shows up even when the file asked about is right.
        QCOMPARE(found.size(), count);
    }

    // The file is SQLite in WAL mode with a schema version; a newer schema, a damaged file or one locked by
    // another program is refused with a reason instead of being used or replaced.
    void opening_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("opens");
        QTest::addColumn<QString>("reason");
        QTest::newRow("new") << "new" << true << "";
        QTest::newRow("damaged") << "damaged" << false << "file is not a database";
        QTest::newRow("newer schema") << "newer" << false << "written by a newer version (schema 7)";
        QTest::newRow("locked") << "locked" << false << "database is locked";
    }

    void opening()
    {
        QFETCH(QString, state);
        QFETCH(bool, opens);
        QFETCH(QString, reason);
        const QString file = path("offloads.sqlite");
        // Two pages' worth of bytes without the SQLite header, kept so that the file can be
        // compared afterwards.
        const QByteArray garbage(8192, 'x');
        if (state == "damaged")
            QVERIFY(writeFile(file, garbage));
        QSqlDatabase other = QSqlDatabase::addDatabase("QSQLITE", "other");
        other.setDatabaseName(file);
        // SQLite does not read the file until the first statement, so this succeeds even on the
        // damaged one.
        QVERIFY(other.open());
        QSqlQuery query(other);
        // Any number above the ledger's current schema, 3, would do.
        if (state == "newer")
            QVERIFY(query.exec("PRAGMA user_version = 7"));
        if (state == "locked") {
            // In this mode a connection keeps its file lock once taken, and the CREATE TABLE below
            // takes it. Without that write, nothing would be locked when the ledger opens.
            QVERIFY(query.exec("PRAGMA locking_mode = EXCLUSIVE"));
            QVERIFY(query.exec("CREATE TABLE held (x)"));
        }
        {
            OffloadLedger ledger(file);
            QCOMPARE(ledger.open(), opens);
            QVERIFY2(ledger.errorText().contains(reason), qPrintable(ledger.errorText()));
            if (opens) {
                // Asked through the other connection, which shows that the journal mode and the
                // version are stored in the file and are not just settings of the ledger's own
                // connection.
                QSqlQuery mode(QSqlDatabase::database("other"));
                QVERIFY(mode.exec("PRAGMA journal_mode") && mode.next());
                QCOMPARE(mode.value(0).toString(), QString("wal"));
                QVERIFY(mode.exec("PRAGMA user_version") && mode.next());
                QCOMPARE(mode.value(0).toInt(), 3);
            }
        }
        // The query is finished, the connection closed and the handle replaced before the name is
        // removed, so that the next data row can add the connection again.
        query.finish();
        other.close();
        other = QSqlDatabase();
        QSqlDatabase::removeDatabase("other");
        if (state == "damaged")
            QCOMPARE(readFile(file), garbage); // never replaced
    }

    // A ledger written before the XXH3 128-bit hash was kept, or before a job could have two destinations, is
    // brought up to date in place: its copies are still found, without that hash or their job's destinations, beside
    // new ones that carry them.
    void olderSchemaKeepsItsCopies_data()
    {
        QTest::addColumn<int>("version");
        QTest::newRow("XXH64 alone") << 1;
        QTest::newRow("one destination") << 2;
    }

    void olderSchemaKeepsItsCopies()
    {
        QFETCH(int, version);
        const QString file = path("offloads.sqlite");
        {
            QSqlDatabase old = QSqlDatabase::addDatabase("QSQLITE", "old");
            old.setDatabaseName(file);
            QVERIFY(old.open());
            QSqlQuery query(old);
            // The table as version 1 has it, without the 128-bit hash or the destinations.
            QVERIFY(query.exec("CREATE TABLE copies (id INTEGER PRIMARY KEY, card TEXT NOT NULL, card_path TEXT NOT "
                               "NULL, size INTEGER NOT NULL, modified_ns INTEGER NOT NULL, xxh64 TEXT NOT NULL, "
                               "copy_path TEXT NOT NULL, copied_at TEXT NOT NULL)"));
            // Version 2 differs by this column, so row 1 makes open() add both later columns and
            // row 2 just the destinations.
            if (version >= 2)
                QVERIFY(query.exec("ALTER TABLE copies ADD COLUMN xxh128 TEXT NOT NULL DEFAULT ''"));
            QVERIFY(query.exec("INSERT INTO copies (card, card_path, size, modified_ns, xxh64, copy_path, copied_at) "
                               "VALUES ('uuid:A', 'DCIM/CLIP.MOV', 5, 77, '0123456789abcdef', '/dest/CLIP_cam1.MOV', "
                               "'2026-01-01T00:00:00.000Z')"));
            QVERIFY(query.exec(QString("PRAGMA user_version = %1").arg(version)));
            query.finish();
            old.close();
        }
        QSqlDatabase::removeDatabase("old");
        // The high half comes first: as text the two give 00112233445566778899aabbccddeeff, with
        // the leading zeros kept.
        const Xxh128Value strong{0x0011223344556677ULL, 0x8899aabbccddeeffULL};
        OffloadLedger ledger(file);
        QVERIFY2(ledger.open(), qPrintable(ledger.errorText()));
        LedgerCopy copy{"uuid:A",
                        "DCIM/CLIP.MOV",
                        5,
                        77,
                        0xfedcba9876543210ULL,
                        "/dest2/CLIP_cam1.MOV",
                        QDateTime::currentDateTimeUtc(),
                        strong,
                        true,
                        {"/dest2", "/backup"}};
        QVERIFY2(ledger.record({copy}), qPrintable(ledger.errorText()));
        QVector<LedgerCopy> found;
        QVERIFY(ledger.copiesOf("uuid:A", "DCIM/CLIP.MOV", 5, 77, &found));
        // The old entry and the new one share card, path, size and time, so one question finds
        // both, the new one first.
        QCOMPARE(found.size(), 2);
        QCOMPARE(found[0].copyPath, QString("/dest2/CLIP_cam1.MOV"));
        QVERIFY(found[0].hasXxh128);
        QCOMPARE(hashText(found[0].xxh128), QString("00112233445566778899aabbccddeeff"));
        QCOMPARE(found[0].destinations, QStringList({"/dest2", "/backup"}));
        QCOMPARE(found[1].xxh64, 0x0123456789abcdefULL);
        // The missing hash must be reported as missing, not taken for a hash of some value.
        QVERIFY(!found[1].hasXxh128);
        QCOMPARE(found[1].destinations, QStringList());
        QVector<LedgerCopy> inDestination;
        // The old copy lies in /dest, so the new one alone is found. The time passed is a second
        // ahead, later than the moment the new copy was recorded with.
        QVERIFY(ledger.copiesIn("/dest2", QDateTime::currentDateTimeUtc().addSecs(1), &inDestination));
        QCOMPARE(inDestination.size(), 1);
        QCOMPARE(inDestination[0].xxh128, strong);
        QCOMPARE(inDestination[0].destinations, QStringList({"/dest2", "/backup"}));
        // A second connection finds the schema current and changes nothing.
        OffloadLedger again(file);
        QVERIFY2(again.open(), qPrintable(again.errorText()));
        QVERIFY(again.copiesOf("uuid:A", "DCIM/CLIP.MOV", 5, 77, &found));
        // The vector already held two entries from the first connection, so a size of 2 also shows
        // that copiesOf replaces its contents and does not append.
        QCOMPARE(found.size(), 2);
    }

    // A card is known by its file system's UUID, else by label and size; a folder that is no volume's root by
    // its path, whatever path led to it.
    void identity()
    {
        QVERIFY(QDir().mkpath(path("cards/card1")));
        QVERIFY(QFile::link(path("cards/card1"), path("link")));
        // The link and the real folder give the same canonical path, so copies stay found
        // whichever way the user reaches the card.
        QCOMPARE(cardIdentity(path("link")), "folder:" + QFileInfo(path("cards/card1")).canonicalFilePath());
        QCOMPARE(cardIdentity(path("cards/card1/")), "folder:" + QFileInfo(path("cards/card1")).canonicalFilePath());
        // The folder cases above need no mount and have run by now, so they are checked without
        // root too.
        if (!mounttest::isRoot())
            QSKIP("the volume cases mount volumes, which needs root");
        mounttest::MountGuard tmpfs, exfat;
        QVERIFY2(tmpfs.mountTmpfs("4m"), qPrintable(tmpfs.lastError()));
        // A tmpfs has no UUID, so label and size are used: 4 MiB gives volume:mnt:4194304.
        QCOMPARE(cardIdentity(tmpfs.mountPoint()), QString("volume:mnt:%1").arg(4 * 1024 * 1024));
        QCOMPARE(cardIdentity(tmpfs.filePath("")), cardIdentity(tmpfs.mountPoint()));
        QVERIFY(QDir().mkpath(tmpfs.filePath("DCIM")));
        // A folder inside a mounted volume is not its root, so it must not take on the volume's
        // identity.
        QCOMPARE(cardIdentity(tmpfs.filePath("DCIM")), "folder:" + tmpfs.filePath("DCIM"));
        QVERIFY2(exfat.mountExfat(16, "360_01"), qPrintable(exfat.lastError()));
        const QString uuid = cardIdentity(exfat.mountPoint());
        // An exFAT volume has a 32-bit serial number, shown as two groups of four hex digits. It
        // differs from one formatting to the next, so its form is checked and not its value; the
        // label given above must not appear.
        QVERIFY2(QRegularExpression("^uuid:[0-9A-F]{4}-[0-9A-F]{4}$").match(uuid).hasMatch(), qPrintable(uuid));
    }

    // The three cards of a job, and jobs run at once, open and write one fresh ledger at the same moment: no
    // write is ever refused because another holds the file for its own short transaction.
    void writersAtOnceNeverFindTheLedgerLocked()
    {
        // Creating the file and its schema is where writers can collide most, and that happens
        // once for each file, so there are many rounds with a fresh file. In each, 6 writers
        // record 4 batches of 8 copies, 192 rows in all.
        constexpr int rounds = 40;
        constexpr int writers = 6;
        constexpr int batches = 4;
        QStringList failures;
        QMutex failuresMutex;
        for (int round = 0; round < rounds; ++round) {
            // The test does not create the folder, so open() has to, with six threads trying at
            // once.
            const QString file = path(QString("fresh%1/offloads.sqlite").arg(round));
            std::atomic<bool> go{false};
            std::vector<std::unique_ptr<QThread>> threads;
            for (int w = 0; w < writers; ++w) {
                // Captures by reference hold because the threads are waited for before the round's
                // variables go out of scope; the writer's number changes in the loop and is
                // copied.
                threads.emplace_back(QThread::create([&, w] {
                    while (!go.load())
                        QThread::yieldCurrentThread();
                    OffloadLedger ledger(file);
                    QString failure;
                    if (!ledger.open())
                        failure = ledger.errorText();
                    // The first failure ends this writer's work, so its text is not overwritten by
                    // a later one.
                    for (int b = 0; failure.isEmpty() && b < batches; ++b) {
                        QVector<LedgerCopy> copies;
                        for (int k = 0; k < 8; ++k)
                            copies.append({QString("uuid:%1").arg(w), QString("DCIM/%1_%2.MOV").arg(b).arg(k), 5, 77,
                                           42, path("copy.MOV"), QDateTime::currentDateTimeUtc()});
                        QVector<LedgerCopy> found;
                        // Reads are mixed in with the writes, for a file recorded in the writer's
                        // first batch, so a reader refused by a lock is caught as well.
                        if (!ledger.record(copies) ||
                            !ledger.copiesOf(QString("uuid:%1").arg(w), "DCIM/0_0.MOV", 5, 77, &found))
                            failure = ledger.errorText();
                    }
                    if (!failure.isEmpty()) {
                        // Failures are collected under the mutex and judged on the main thread,
                        // because a QVERIFY in the lambda would return from the lambda alone and
                        // not end the test.
                        QMutexLocker locker(&failuresMutex);
                        failures << failure;
                    }
                }));
                threads.back()->start();
            }
            go = true;
            for (const auto& thread : threads)
                thread->wait();
        }
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join('\n')));
    }

    // A process whose threads opened their ledgers at once still ends. The race that made it spin for ever at exit
    // is rare in one run, so many short runs look for it.
    void ledgersOpenedAtOnceLetTheProcessEnd()
    {
        // 20 groups of 8 processes, each with 32 threads; running 8 together keeps the test short
        // and adds load that varies the timing.
        constexpr int runs = 160;
        constexpr int atOnce = 8;
        int hung = 0;
        for (int started = 0; started < runs; started += atOnce) {
            std::vector<std::unique_ptr<QProcess>> processes;
            for (int i = 0; i < atOnce; ++i) {
                // A folder for each run, run0 to run159, so no child meets another's ledgers.
                const QString folder = path(QString("run%1").arg(started + i));
                QVERIFY(QDir().mkpath(folder));
                auto process = std::make_unique<QProcess>();
                process->setProcessEnvironment(testenv::childEnvironment(path("home")));
                // Starts this same executable; the first argument selects the child side and the
                // folder becomes its argv[2].
                process->start(QCoreApplication::applicationFilePath(),
                               {QString::fromLatin1(testenv::childArgument), folder});
                QVERIFY(process->waitForStarted());
                processes.push_back(std::move(process));
            }
            for (const auto& process : processes) {
                // The children run side by side while they are waited for in turn, so a group
                // usually takes as long as its slowest one. One that has not ended after 20
                // seconds counts as hung.
                if (!process->waitForFinished(20000)) {
                    ++hung;
                    process->kill();
                    process->waitForFinished();
                    // A killed process would fail the checks of a normal exit below, so it is
                    // skipped and counted, and the loop goes on to find how many hang.
                    continue;
                }
                // A crash at exit is a different failure from a hang and stops the test at once.
                QCOMPARE(process->exitStatus(), QProcess::NormalExit);
                QCOMPARE(process->exitCode(), 0);
            }
        }
        QCOMPARE(hung, 0);
    }
};

// The class with Q_OBJECT is defined in this source file, so its generated .moc has to be included
// after it.
MAROVEX_TEST_MAIN(TestLedger)
#include "tst_ledger.moc"
