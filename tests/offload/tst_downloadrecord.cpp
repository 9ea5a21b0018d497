/*
 * Exercises DownloadRecord on one SQLite file in a temporary directory that lasts for the whole
 * test object. Rows therefore pile up from one test function and data row to the next, and an
 * erase check has to go by the latest entry of the controller it is given. The download helper
 * both builds an entry and writes the files it lists, so calling it again restores what an earlier
 * case removed or changed. The OffloadLedger is opened on that same file to show that the two live
 * side by side.
 */
#include "downloadrecord.h"
#include "ledger.h"
#include "testenv.h"
#include "xxh64.h"

#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace {

quint64 hashOf(const QByteArray& bytes)
{
    Xxh64 hash;
    hash.update(bytes.constData(), std::size_t(bytes.size()));
    return hash.digest();
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    // A short write counts as failure, and the file is closed when the function returns, before a
    // caller reads it again.
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

// The record of complete downloads shares the offload file with the ledger of copies, in tables of its own, and
// Erase Memory finds the datasets safe only while that download's count and files are what they were.
class TestDownloadRecord : public QObject {
    Q_OBJECT
    QTemporaryDir dir;

    QString database() const { return dir.filePath("offloads.sqlite"); }

    CompleteDownloadEntry download(const QString& controller, qint64 datasets) const
    {
        CompleteDownloadEntry entry;
        entry.controller = controller;
        entry.datasets = datasets;
        entry.firstNumber = 1;
        entry.lastNumber = qint32(datasets);
        entry.firstTime = 4102444800; // 2100: past the 2^31st second
        // With 150 datasets this gives 4102444950, the value keptBesideTheLedger expects back.
        entry.lastTime = 4102444800 + datasets;
        entry.folder = dir.path();
        entry.downloadedAt = QDateTime(QDate(2026, 12, 31), QTime(9, 12));
        for (const char* name : {"a.csv", "b.csv"}) {
            // Ending the content with the file's own name gives the two files different bytes.
            const QByteArray content = QByteArray("Number,Id\r\n") + name;
            writeFile(dir.filePath(name), content);
            entry.files.append({dir.filePath(name), hashOf(content)});
        }
        return entry;
    }

private slots:
    void keptBesideTheLedger()
    {
        QVERIFY(dir.isValid());
        {
            DownloadRecord record(database());
            QVERIFY2(record.open(), qPrintable(record.errorText()));
            QVERIFY(record.add(download("FT1234", 10)));
            // A second entry for the same controller: last() must give this one with 150 datasets,
            // not the first with 10.
            QVERIFY(record.add(download("FT1234", 150)));
        }
        // The ledger's own schema handling is untouched: it still creates its tables and version.
        OffloadLedger ledger(database());
        QVERIFY2(ledger.open(), qPrintable(ledger.errorText()));
        DownloadRecord again(database());
        QVERIFY(again.open());
        CompleteDownloadEntry last;
        QVERIFY(again.last("FT1234", last));
        QCOMPARE(last.datasets, qint64(150));
        QCOMPARE(last.lastTime, qint64(4102444950));
        QCOMPARE(last.files.size(), 2);
        QCOMPARE(last.downloadedAt, QDateTime(QDate(2026, 12, 31), QTime(9, 12)));
        QVERIFY(!again.last("other", last));
    }

    void eraseCheck_data()
    {
        QTest::addColumn<QString>("change"); // what happened since the download
        QTest::addColumn<qint64>("count");   // what the controller holds now
        QTest::addColumn<bool>("safe");
        QTest::newRow("nothing") << "" << qint64(150) << true;
        QTest::newRow("more datasets logged since") << "" << qint64(151) << false;
        QTest::newRow("a file removed") << "remove" << qint64(150) << false;
        // The changed content ends in b.csx instead of b.csv, so the length stays the same and a
        // check of size alone would miss it.
        QTest::newRow("a file changed") << "change" << qint64(150) << false;
        // Opening a pipe that has no writer for reading blocks, so the check must refuse it
        // without hanging.
        QTest::newRow("a named pipe in a file's place") << "pipe" << qint64(150) << false;
        QTest::newRow("another controller") << "controller" << qint64(150) << false;
    }
    void eraseCheck()
    {
        QFETCH(QString, change);
        QFETCH(qint64, count);
        QFETCH(bool, safe);
        DownloadRecord record(database());
        QVERIFY(record.open());
        const CompleteDownloadEntry entry = download("FT1234", 150);
        QVERIFY(record.add(entry));
        const QString file = entry.files.last().path;
        // The pipe case removes the file too, because mkfifo fails on a path that exists.
        if (change == "remove" || change == "pipe")
            QVERIFY(QFile::remove(file));
        if (change == "pipe")
            QVERIFY(::mkfifo(QFile::encodeName(file).constData(), 0600) == 0);
        if (change == "change")
            QVERIFY(writeFile(file, "Number,Id\r\nb.csx"));
        const EraseMemoryCheck check = record.checkErase(change == "controller" ? "FT9999" : "FT1234", count);
        QCOMPARE(check.safe, safe);
        QCOMPARE(check.text,
                 safe ? QString("All 150 datasets were downloaded on 2026-12-31 09:12 into %1.").arg(dir.path())
                      : QString("The %1 datasets in the controller have not all been downloaded: erasing them loses "
                                "them.")
                            .arg(count));
        // Clears the pipe as well: the next row's download would otherwise open it for writing and
        // block. The result is ignored because the remove case leaves nothing here.
        QFile::remove(file);
    }

    void emptyOrUncountedController()
    {
        DownloadRecord record(database());
        QVERIFY(record.open());
        // Zero datasets is safe even for a controller with no recorded download, as there is
        // nothing to lose.
        QVERIFY(record.checkErase("nobody", 0).safe);
        // A count of -1 stands for a failed count and gets its own text, not the one about missing
        // downloads.
        const EraseMemoryCheck uncounted = record.checkErase("FT1234", -1);
        QVERIFY(!uncounted.safe);
        QCOMPARE(uncounted.text,
                 QString("The datasets in the controller could not be counted: erasing them may lose them."));
    }
};

MAROVEX_TEST_MAIN(TestDownloadRecord)
#include "tst_downloadrecord.moc"
