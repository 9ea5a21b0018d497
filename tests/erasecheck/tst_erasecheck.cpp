#include "../cards/cardfiles.h"
#include "cardidentity.h"
#include "cardinventory.h"
#include "cardmeter.h"
#include "erasecheck.h"
#include "ledger.h"
#include "testenv.h"
#include "xxh64.h"

#include <QMutex>
#include <QMutexLocker>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace cardfiles;

namespace {

struct Report {
    int card, from, to, value;
    QString text;
    Outcome outcome;
};

} // namespace

// The erase check on folders, with ledger rows written as a copy job writes them: what counts, what is named, the
// cards at once, its reports and its Cancel.
class TestEraseCheck : public QObject {
    Q_OBJECT
    QTemporaryDir work;

    QString path(const QString& relative) const { return work.filePath(relative); }
    QString ledgerPath() const { return path("offloads.sqlite"); }

    // The copy job's record of a card file and its copy, as the job would write it once the copy was verified.
    bool record(const QString& card, const QString& relative, const QString& copy, const QStringList& destinations = {})
    {
        const QByteArray content = readFile(copy);
        Xxh64 hash;
        hash.update(content.constData(), std::size_t(content.size()));
        struct stat status;
        if (::lstat(QFile::encodeName(card + '/' + relative).constData(), &status) != 0)
            return false;
        OffloadLedger ledger(ledgerPath());
        LedgerCopy row{cardIdentity(card),
                       relative,
                       qint64(status.st_size),
                       qint64(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec,
                       hash.digest(),
                       copy,
                       QDateTime::currentDateTimeUtc()};
        row.destinations = destinations;
        return ledger.open() && ledger.record({row});
    }

    // A card file with its copy below destination, recorded.
    bool copied(const QString& card, const QString& relative, const QString& destination, const QByteArray& content)
    {
        const QString copy = destination + '/' + relative;
        return writeFile(card + '/' + relative, content) && writeFile(copy, content) && record(card, relative, copy);
    }

    EraseCheckResult check(const QStringList& cards, QVector<Report>* reports = nullptr,
                           std::shared_ptr<CopyJobState> job = {})
    {
        QMutex mutex;
        EraseCheckHooks hooks;
        hooks.ledgerPath = ledgerPath();
        hooks.job = std::move(job);
        hooks.progress = [&](int card, int from, int to, int value, const QString& text, Outcome outcome) {
            QMutexLocker locker(&mutex);
            if (reports)
                reports->append({card, from, to, value, text, outcome});
        };
        return checkCardsBeforeErase(cards, hooks);
    }

private slots:
    void initTestCase() { QVERIFY(work.isValid()); }
    void init()
    {
        QFile::remove(ledgerPath());
        for (const QString& entry : QDir(work.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            QDir(path(entry)).removeRecursively();
    }

    // What erasing would remove counts, what preparation writes and what is no regular file do not; a copy that
    // is not what was recorded and a file without a record are named.
    void whatCounts()
    {
        const QString card = path("card1"), copies = path("copies");
        QVERIFY(copied(card, "DCIM/100MEDIA/CLIP0001.MOV", copies, QByteArray(300000, 'a')));
        QVERIFY(copied(card, "DCIM/100MEDIA/CLIP0002.MOV", copies, QByteArray(300000, 'b')));
        QVERIFY(copied(card, "DCIM/100MEDIA/IMG_0003.JPG", copies, "jpeg"));
        for (const char* own : {"MISC/cfg", "360_01", "AutoRun.inf", ".Trashes/501/old.MOV"})
            QVERIFY(writeFile(card + '/' + own, "preparation's"));
        QVERIFY(QFile::link("/etc/passwd", card + "/DCIM/100MEDIA/passwd.MOV"));
        QVERIFY(::mkfifo(QFile::encodeName(card + "/DCIM/pipe").constData(), 0600) == 0);
        QVector<Report> reports;
        EraseCheckResult result = check({card, QString(), QString()}, &reports);
        QCOMPARE(result.lines(), QStringList{"Card 1: all 3 files have verified copies."});
        QVERIFY(!result.confirmNeeded());
        QCOMPARE(reports.last().outcome, Outcome::Done);

        QVERIFY(writeFile(copies + "/DCIM/100MEDIA/IMG_0003.JPG", "jpeG"));
        QVERIFY(writeFile(card + "/DCIM/100MEDIA/CLIP0004.MOV", "shot later"));
        QVERIFY(writeFile(card + "/DCIM/100MEDIA/CLIP0004.THM", "thumbnail"));
        reports.clear();
        result = check({card, QString(), QString()}, &reports);
        QCOMPARE(result.lines(),
                 (QStringList{"Card 1: 3 of 5 files have no verified copy:", "  DCIM/100MEDIA/CLIP0004.MOV",
                              "  DCIM/100MEDIA/CLIP0004.THM", "  DCIM/100MEDIA/IMG_0003.JPG"}));
        QVERIFY(result.confirmNeeded());
        // Checked in full, with files to see: an amber bar.
        QCOMPARE(reports.last().text, QString("Checked."));
        QCOMPARE(reports.last().outcome, Outcome::Warned);
        QCOMPARE(result.cards.at(0).files, 5);
    }

    // A file copied to two destinations counts when either copy is still what was recorded.
    void anyGoodCopy()
    {
        const QString card = path("card1");
        QVERIFY(copied(card, "DCIM/CLIP0001.MOV", path("first"), "take one"));
        QVERIFY(writeFile(path("second/DCIM/CLIP0001.MOV"), "take one"));
        QVERIFY(record(card, "DCIM/CLIP0001.MOV", path("second/DCIM/CLIP0001.MOV")));
        QVERIFY(writeFile(path("second/DCIM/CLIP0001.MOV"), "take 0ne"));
        QCOMPARE(check({card, QString(), QString()}).lines(), QStringList{"Card 1: all 1 files have verified copies."});
    }

    // A job with a backup folder recorded the destinations it had: its copy counts only when each of them holds one
    // equal to the card file; rows of a version that recorded none need their own destination alone.
    void everyDestinationOfItsJob_data()
    {
        QTest::addColumn<QStringList>("recorded"); // "<folder of the copy>|<its job's folders>"
        QTest::addColumn<QStringList>("spoilt");   // folders whose copy changed after it was recorded
        QTest::addColumn<bool>("verified");
        QTest::newRow("both of its job's") << QStringList{"A|A,B", "B|A,B"} << QStringList() << true;
        QTest::newRow("never copied to the backup") << QStringList{"A|A,B"} << QStringList() << false;
        QTest::newRow("backup copy spoilt") << QStringList{"A|A,B", "B|A,B"} << QStringList{"B"} << false;
        QTest::newRow("a later job of one folder") << QStringList{"A|A,B", "C|C"} << QStringList() << true;
        QTest::newRow("every job short of a copy")
            << QStringList{"A|A,B", "B|A,B", "C|C"} << QStringList{"B", "C"} << false;
        QTest::newRow("an older version's row") << QStringList{"A|"} << QStringList() << true;
    }

    void everyDestinationOfItsJob()
    {
        QFETCH(QStringList, recorded);
        QFETCH(QStringList, spoilt);
        QFETCH(bool, verified);
        const QString card = path("card1"), relative = "DCIM/CLIP0001.MOV";
        QVERIFY(writeFile(card + '/' + relative, "take one"));
        for (const QString& row : recorded) {
            const QString copy = path(row.section('|', 0, 0) + '/' + relative);
            QStringList destinations;
            for (const QString& folder : row.section('|', 1).split(',', Qt::SkipEmptyParts))
                destinations << path(folder);
            QVERIFY(writeFile(copy, "take one"));
            QVERIFY(record(card, relative, copy, destinations));
        }
        for (const QString& folder : spoilt)
            QVERIFY(writeFile(path(folder + '/' + relative), "take 0ne"));
        const EraseCheckResult result = check({card, QString(), QString()});
        QCOMPARE(result.lines(),
                 verified ? QStringList{"Card 1: all 1 files have verified copies."}
                          : QStringList({"Card 1: 1 of 1 files have no verified copy:", "  DCIM/CLIP0001.MOV"}));
    }

    // A name that is no UTF-8 is found in the ledger by its lossless text, and named by it.
    void undecodableName()
    {
        const QString card = path("card1");
        const QByteArray raw = QFile::encodeName(card) + "/DCIM/\377\376BAD.MOV";
        QVERIFY(QDir().mkpath(card + "/DCIM"));
        const int fd = ::open(raw.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        QVERIFY(fd >= 0);
        QCOMPARE(::write(fd, "bytes", 5), ssize_t(5));
        ::close(fd);
        const QString text = cardPathText("DCIM/\377\376BAD.MOV");
        QCOMPARE(check({card, QString(), QString()}).lines(),
                 (QStringList{"Card 1: 1 of 1 files have no verified copy:", "  " + text}));

        QVERIFY(writeFile(path("copies/DCIM/BAD.MOV"), "bytes"));
        Xxh64 hash;
        hash.update("bytes", 5);
        struct stat status;
        QVERIFY(::lstat(raw.constData(), &status) == 0);
        OffloadLedger ledger(ledgerPath());
        QVERIFY(ledger.open());
        QVERIFY(ledger.record(
            {{cardIdentity(card), text, 5, qint64(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec,
              hash.digest(), path("copies/DCIM/BAD.MOV"), QDateTime::currentDateTimeUtc()}}));
        QCOMPARE(check({card, QString(), QString()}).lines(), QStringList{"Card 1: all 1 files have verified copies."});
        QCOMPARE(::unlink(raw.constData()), 0); // a name QDir cannot remove
    }

    // At most ten names, then how many more.
    void tenNamesAtMost()
    {
        const QString card = path("card2");
        for (int i = 1; i <= 12; ++i)
            QVERIFY(writeFile(card + QString("/DCIM/CLIP%1.MOV").arg(i, 4, 10, QChar('0')), "new"));
        const QStringList lines = check({QString(), card, QString()}).lines();
        QCOMPARE(lines.size(), 12);
        QCOMPARE(lines.first(), QString("Card 2: 12 of 12 files have no verified copy:"));
        QCOMPARE(lines.at(10), QString("  DCIM/CLIP0010.MOV"));
        QCOMPARE(lines.last(), QString("  and 2 more"));
    }

    // The three cards at once, each with its own bar on the card's bytes, which ends with "Checked.".
    void threeCardsReported()
    {
        QStringList cards;
        for (int n = 1; n <= 3; ++n) {
            cards << path(QString("card%1").arg(n));
            QVERIFY(copied(cards.last(), "DCIM/CLIP0001.MOV", path(QString("copies%1").arg(n)),
                           QByteArray(n * 1000000, char('0' + n))));
        }
        QVector<Report> reports;
        const EraseCheckResult result = check(cards, &reports);
        QCOMPARE(result.lines(),
                 (QStringList{"Card 1: all 1 files have verified copies.", "Card 2: all 1 files have verified copies.",
                              "Card 3: all 1 files have verified copies."}));
        for (int n = 1; n <= 3; ++n) {
            QVector<Report> own;
            for (const Report& report : reports) {
                if (report.card == n)
                    own.append(report);
            }
            QVERIFY(own.size() >= 2);
            QCOMPARE(own.first().text, QString("Checking Card %1: 0 bytes of %2.0 MB").arg(n).arg(n));
            QCOMPARE(own.first().to, CardMeter::progressScale);
            int last = 0;
            for (const Report& report : own.mid(0, own.size() - 1)) {
                QVERIFY(report.value >= last && report.value < report.to);
                QCOMPARE(report.outcome, Outcome::Running);
                QVERIFY2(report.text.startsWith(QString("Checking Card %1: ").arg(n)), qPrintable(report.text));
                last = report.value;
            }
            QCOMPARE(own.last().text, QString("Checked."));
            QCOMPARE(own.last().outcome, Outcome::Done);
            QCOMPARE(own.last().value, 1);
            QCOMPARE(own.last().to, 1);
        }
    }

    // Cancelled before a byte was read: every card says so and nothing counts as copied.
    void cancelled()
    {
        const QString card = path("card1");
        QVERIFY(copied(card, "DCIM/CLIP0001.MOV", path("copies"), "take"));
        auto job = std::make_shared<CopyJobState>();
        job->cancel();
        QVector<Report> reports;
        const EraseCheckResult result = check({card, QString(), QString()}, &reports, job);
        QVERIFY(result.cancelled);
        QVERIFY(result.confirmNeeded());
        QCOMPARE(result.lines(), QStringList{"Card 1: the check was cancelled."});
        QCOMPARE(result.cards.at(0).unverified, QStringList{"DCIM/CLIP0001.MOV"});
        QCOMPARE(reports.last().text, QString("Cancelled."));
        QCOMPARE(reports.last().outcome, Outcome::Partial);
    }
};

MAROVEX_TEST_MAIN(TestEraseCheck)
#include "tst_erasecheck.moc"
