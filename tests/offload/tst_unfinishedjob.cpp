// What a copy job records at its start of a job that was killed: the ledger's copies in its destination that no
// manifest lists, each read again, and only while no other job holds the destination.
#include "../cards/cardfiles.h"
#include "ledger.h"
#include "manifest.h"
#include "testenv.h"
#include "unfinishedjob.h"
#include "xxh64.h"

#include <QTemporaryDir>
#include <QThread>

#include <fcntl.h>
#include <unistd.h>

using namespace cardfiles;

namespace {

quint64 hashOf(const QByteArray& bytes)
{
    Xxh64 hash;
    hash.update(bytes.constData(), std::size_t(bytes.size()));
    return hash.digest();
}

// The paths that the destination's manifests list, in all generations.
QStringList listedPaths(const QString& dest)
{
    QStringList paths;
    for (const QString& name : QDir(manifestFolder(dest)).entryList({"*.mhl"}, QDir::Files, QDir::Name)) {
        QVector<ListedFile> files;
        QString error;
        if (readManifest(readFile(manifestFolder(dest) + "/" + name), &files, &error)) {
            for (const ListedFile& file : files)
                paths << file.path;
        }
    }
    paths.sort();
    return paths;
}

} // namespace

class TestUnfinishedJob : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> work;

    QString ledgerPath() const { return work->filePath("support/offloads.sqlite"); }
    QString dest() const { return work->filePath("dest"); }

    // A verified copy of a killed job: the file in dest and its ledger record.
    void copied(const QString& relative, const QByteArray& content, const QDateTime& at = QDateTime::currentDateTime(),
                const QString& root = QString())
    {
        const QString copy = (root.isEmpty() ? dest() : root) + "/" + relative;
        QVERIFY(writeFile(copy, content));
        OffloadLedger ledger(ledgerPath());
        QVERIFY(ledger.open());
        QVERIFY(ledger.record({{"uuid:A", relative, content.size(), 1, hashOf(content), copy, at}}));
    }

private slots:
    void init() { work = std::make_unique<QTemporaryDir>(); }

    // Listed copies, copies removed since and copies of the job itself stay out; one changed since is told.
    void recordsUnlisted()
    {
        const QDateTime before = QDateTime::currentDateTime().addSecs(-60);
        copied("DCIM/LISTED.MOV", "listed", before);
        QVERIFY(writeManifestGeneration(dest(), {{"DCIM/LISTED.MOV", 6, before, hashOf("listed"), before}}, before, "1")
                    .error.isEmpty());
        copied("DCIM/UNLISTED.MOV", "unlisted", before);
        copied("DCIM/REMOVED.MOV", "removed", before);
        QVERIFY(QFile::remove(dest() + "/DCIM/REMOVED.MOV"));
        copied("DCIM/CHANGED.MOV", "changed", before);
        QVERIFY(writeFile(dest() + "/DCIM/CHANGED.MOV", "Changed"));
        copied("../elsewhere/OUTSIDE.MOV", "outside", before);
        QVERIFY(QDir().mkpath(dest() + "-2"));
        copied("../dest-2/BESIDE.MOV", "beside", before);

        UnfinishedCopies unfinished(dest(), ledgerPath());
        QThread::msleep(5);
        copied("DCIM/THIS_JOB.MOV", "this job's own");
        QTest::ignoreMessage(QtWarningMsg,
                             qPrintable("Not recorded in the manifest: " + dest() +
                                        "/DCIM/CHANGED.MOV of an unfinished job: it differs from its record"));
        QTest::ignoreMessage(QtInfoMsg, "Recorded 1 copies of an unfinished job in the manifest.");
        QCOMPARE(unfinished.record("1"), 1);
        QCOMPARE(unfinished.record("1"), 1); // once per job
        QCOMPARE(listedPaths(dest()), QStringList({"DCIM/LISTED.MOV", "DCIM/UNLISTED.MOV"}));
        QVector<ManifestGeneration> chain;
        QVERIFY(readManifestChain(dest(), &chain));
        QCOMPARE(chain.size(), 2);
    }

    // A job with a backup folder holds one lock for both and records each folder's unlisted copies in its own
    // generation.
    void recordsEachDestination()
    {
        const QDateTime before = QDateTime::currentDateTime().addSecs(-60);
        const QString backup = work->filePath("backup");
        copied("DCIM/UNLISTED.MOV", "unlisted", before);
        copied("DCIM/UNLISTED.MOV", "unlisted", before, backup);
        copied("DCIM/ONLY_HERE.MOV", "only here", before, backup);
        UnfinishedCopies unfinished({dest(), backup}, ledgerPath());
        QVERIFY(unfinished.startedAlone());
        QCOMPARE(unfinished.record("1"), 3);
        QCOMPARE(listedPaths(dest()), QStringList({"DCIM/UNLISTED.MOV"}));
        QCOMPARE(listedPaths(backup), QStringList({"DCIM/ONLY_HERE.MOV", "DCIM/UNLISTED.MOV"}));
    }

    // While another job holds the destination its unlisted copies may be its own, still at work: nothing is taken.
    // A job that ended, or whose process died, holds nothing.
    void anotherJobHolds()
    {
        const QDateTime before = QDateTime::currentDateTime().addSecs(-60);
        copied("DCIM/UNLISTED.MOV", "unlisted", before);
        auto running = std::make_unique<UnfinishedCopies>(dest(), ledgerPath());
        {
            UnfinishedCopies second(dest(), ledgerPath());
            QCOMPARE(second.record("1"), 0);
        }
        QVERIFY(!QFileInfo::exists(manifestFolder(dest())));
        running.reset();
        UnfinishedCopies next(dest(), ledgerPath());
        QCOMPARE(next.record("1"), 1);
        QCOMPARE(listedPaths(dest()), QStringList({"DCIM/UNLISTED.MOV"}));
    }
};

MAROVEX_TEST_MAIN(TestUnfinishedJob)
#include "tst_unfinishedjob.moc"
