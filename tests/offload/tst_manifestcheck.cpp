// The check of a destination against its manifest generations, on folders whose manifests are written by the
// copy jobs' writer with hashes from Debian's xxhsum.
#include "../cards/cardfiles.h"
#include "manifest.h"
#include "manifestcheck.h"
#include "testenv.h"

#include <QProcess>
#include <QTemporaryDir>
#include <memory>

using namespace cardfiles;

namespace {

// Runs the xxhsum tool rather than the program's own hashing, so a listed hash and the one the
// check computes come from separate code. The tool prints the hash, blanks and the file name. The
// text before the first blank is read as hexadecimal, so "00000000000000ab  clip" gives 0xab. No
// output at all gives 0.
quint64 xxhsumOf(const QString& file)
{
    QProcess process;
    process.start("xxhsum", {"-H64", file});
    process.waitForFinished(60000);
    return QString::fromUtf8(process.readAllStandardOutput()).section(' ', 0, 0).toULongLong(nullptr, 16);
}

// As xxhsumOf, but the 32 hexadecimal digits do not fit a quint64, so the first field goes through
// parseXxh128 instead of toULongLong.
Xxh128Value xxhsum128Of(const QString& file)
{
    QProcess process;
    process.start("xxhsum", {"-H128", file});
    process.waitForFinished(60000);
    Xxh128Value hash;
    parseXxh128(QString::fromUtf8(process.readAllStandardOutput()).section(' ', 0, 0), &hash);
    return hash;
}

// What one check gave: its result, the texts it reported in the order they came, and the subset of
// those texts that were failures.
struct Run {
    ManifestCheckResult result;
    QStringList texts;
    QStringList failures; // the reports the check itself calls failed or refused
    QStringList errors() const { return failures; }
};

// Runs checkManifests with hooks that record its reports. The progress hook holds a reference to
// the local run, so it may be called only until this function returns. Without a stop argument the
// hook stopRequested is an empty function.
Run check(const QString& root, const std::function<bool()>& stop = {})
{
    Run run;
    ManifestCheckHooks hooks;
    hooks.progress = [&](int, int, int, const QString& text, Outcome outcome) {
        run.texts << text;
        // Failures are picked by outcome, not by an "Error:" at the start of the text, so a test
        // that compares errors() also tests the outcome the check gave the report.
        if (outcome == Outcome::Failed || outcome == Outcome::Refused)
            run.failures << text;
    };
    hooks.stopRequested = stop;
    run.result = checkManifests(root, hooks);
    return run;
}

} // namespace

// A test here builds a destination, mostly with writeGeneration, then harms the files, the
// manifests or the chain, and compares what check() recorded with the texts and counts expected.
class TestManifestCheck : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> work;

    // Only a path: nothing creates the folder beforehand, which the "no destination" row of
    // notStarted relies on.
    QString dest() const { return work->filePath("dest"); }

    // Files of the given sizes (filled with their number) under dest, listed in one new generation.
    void writeGeneration(const QMap<QString, int>& files)
    {
        // QVERIFY leaves only this helper when it fails, not the test that called it, and needs a
        // function that returns void. The map is walked in the order of its paths, so the order in
        // which a caller writes the files does not matter.
        QVector<ManifestEntry> entries;
        for (auto file = files.cbegin(); file != files.cend(); ++file) {
            const QString path = dest() + "/" + file.key();
            // The size is taken before the entry is appended, so the first path is filled with '0'
            // and the second with '1'. The count starts again with each generation.
            QVERIFY(writeFile(path, QByteArray(file.value(), char('0' + entries.size()))));
            // The hash is read back from the file just written, so the file must exist first. No
            // 128-bit hash is given, so these generations are checked by their XXH64.
            entries.append(
                {file.key(), file.value(), QDateTime::currentDateTime(), xxhsumOf(path), QDateTime::currentDateTime()});
        }
        QVERIFY(writeManifestGeneration(dest(), entries, QDateTime::currentDateTime(), "1.8.0").error.isEmpty());
    }

    // Tells the manifest's path only while there is a single generation, so it has to be called
    // before a second one is written. With no manifest, value(0) is empty and the folder's path
    // comes back.
    QString onlyManifest() const
    {
        return dest() + "/ascmhl/" + QDir(dest() + "/ascmhl").entryList({"*.mhl"}).value(0);
    }

private slots:
    // Runs before every data row. Replacing the pointer deletes the previous row's folder, so
    // files and generation numbers start afresh.
    void init() { work = std::make_unique<QTemporaryDir>(); }

    // Each way a copy can go wrong is told of that file, and the summary counts it.
    void faults_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("error");
        // How many of the two listed files should still be equal. The error column is the start of
        // the first failure's text, and empty where the check should find nothing wrong.
        QTest::addColumn<int>("equal");
        QTest::newRow("none") << ""
                              << "" << 2;
        QTest::newRow("flipped byte") << "flip"
                                      << "Error: Differs from its manifest: DCIM/CLIP_cam1.MOV (XXH64 " << 1;
        // A wrong size is told by the two sizes, not by hashes.
        QTest::newRow("truncated")
            << "truncate"
            << "Error: Differs from its manifest: DCIM/CLIP_cam1.MOV (4095 bytes, listed 4096 bytes)" << 1;
        QTest::newRow("deleted") << "delete"
                                 << "Error: Missing: DCIM/CLIP_cam1.MOV" << 1;
        QTest::newRow("a folder in its place")
            << "folder"
            << "Error: Differs from its manifest: DCIM/CLIP_cam1.MOV is no file" << 1;
    }
    void faults()
    {
        QFETCH(QString, fault);
        QFETCH(QString, error);
        QFETCH(int, equal);
        // No row touches the second file, so each fault leaves exactly one equal copy.
        writeGeneration({{"DCIM/CLIP_cam1.MOV", 4096}, {"DCIM/IMG_cam1.JPG", 10}});
        const QString copy = dest() + "/DCIM/CLIP_cam1.MOV";
        if (fault == "flip") {
            QByteArray content = readFile(copy);
            // Flips the lowest bit of one byte in the middle, '0' (0x30) to '1' (0x31). The size
            // stays 4096, so only the hash can show the change.
            content[2000] = char(content[2000] ^ 0x01);
            QVERIFY(writeFile(copy, content));
        } else if (fault == "truncate") {
            QVERIFY(QFile::resize(copy, 4095));
        } else if (fault == "delete" || fault == "folder") {
            // The file has to go in both cases, as mkpath cannot make a folder where a file of
            // that name stands.
            QVERIFY(QFile::remove(copy));
            if (fault == "folder")
                QVERIFY(QDir().mkpath(copy));
        }
        const Run run = check(dest());
        QVERIFY(run.result.started);
        // Counts what the manifests list, not what is found, so it stays 2 when a copy is deleted.
        QCOMPARE(run.result.listed, 2);
        QCOMPARE(run.result.equal, equal);
        QCOMPARE(run.result.allEqual(), error.isEmpty());
        if (error.isEmpty()) {
            QCOMPARE(run.errors(), QStringList());
            QCOMPARE(run.texts.last(), QString("Verified 2/2 files: all present and equal."));
        } else {
            // One failure for the file and one for the summary, which is itself reported as failed
            // when a copy is not equal.
            QCOMPARE(run.errors().size(), 2);
            QVERIFY2(run.errors().first().startsWith(error), qPrintable(run.errors().first()));
            QVERIFY2(QRegularExpression("^Error: Verified 1/2 files: 1 (missing|different)\\.$")
                         .match(run.texts.last())
                         .hasMatch(),
                     qPrintable(run.texts.last()));
        }
    }

    // The strongest hash listed is the one checked: an XXH128 where there is one, else the XXH64.
    void strongestHash_data()
    {
        QTest::addColumn<bool>("listed128");
        QTest::addColumn<bool>("wrong64");
        QTest::addColumn<bool>("wrong128");
        QTest::addColumn<QString>("error");
        QTest::newRow("both right") << true << false << false << "";
        // No error is expected despite the wrong XXH64, which shows that it is not compared once
        // an XXH128 is listed.
        QTest::newRow("XXH128 right, XXH64 listed wrong") << true << true << false << "";
        QTest::newRow("XXH128 wrong") << true << false << true
                                      << "Error: Differs from its manifest: DCIM/CLIP_cam1.MOV (XXH128 ";
        QTest::newRow("XXH64 alone, wrong")
            << false << true << false << "Error: Differs from its manifest: DCIM/CLIP_cam1.MOV (XXH64 ";
    }
    void strongestHash()
    {
        QFETCH(bool, listed128);
        QFETCH(bool, wrong64);
        QFETCH(bool, wrong128);
        QFETCH(QString, error);
        const QString path = dest() + "/DCIM/CLIP_cam1.MOV";
        QVERIFY(writeFile(path, QByteArray(5000, 'c')));
        // Both hashes are computed in each row. The last field, listed128, says whether the entry
        // has the 128-bit one.
        ManifestEntry entry{
            "DCIM/CLIP_cam1.MOV", 5000,     QDateTime::currentDateTime(), xxhsumOf(path), QDateTime::currentDateTime(),
            xxhsum128Of(path),    listed128};
        // The file stays intact and the listing is made wrong: flipping the lowest bit turns a
        // hash ending in b into one ending in a, so it can never match by chance.
        if (wrong64)
            entry.xxh64 ^= 1;
        if (wrong128)
            entry.xxh128.low ^= 1;
        QVERIFY(writeManifestGeneration(dest(), {entry}, QDateTime::currentDateTime(), "1.8.0").error.isEmpty());
        const Run run = check(dest());
        QCOMPARE(run.result.equal, error.isEmpty() ? 1 : 0);
        if (error.isEmpty()) {
            QCOMPARE(run.errors(), QStringList());
        } else {
            QCOMPARE(run.result.differing, 1);
            // value(0) gives an empty string if nothing was reported, so the test fails with a
            // message instead of reading past the end of the list.
            QVERIFY2(run.errors().value(0).startsWith(error), qPrintable(run.errors().value(0)));
        }
    }

    // A path listed again by a later generation is compared with the later listing: the file there now.
    void laterGenerationCounts()
    {
        writeGeneration({{"DCIM/CLIP_cam1.MOV", 100}});
        QVERIFY(QFile::remove(dest() + "/DCIM/CLIP_cam1.MOV"));
        // The first generation still lists CLIP_cam1.MOV with 100 bytes, which the 200 bytes now
        // there would fail if that listing were used.
        writeGeneration({{"DCIM/CLIP_cam1.MOV", 200}, {"DCIM/CLIP_cam2.MOV", 50}});
        const Run run = check(dest());
        QCOMPARE(run.errors(), QStringList());
        // The generations hold three entries, one and two, but only two different paths, and a
        // path counts once.
        QCOMPARE(run.result.listed, 2);
        QCOMPARE(run.result.equal, 2);
    }

    // Manifests in doubt are told, each once, and the files are still checked against what can be read.
    void manifestsInDoubt_data()
    {
        QTest::addColumn<QString>("change");
        // Looked for anywhere in a failure's text, not only at its start, because some of these
        // texts begin with a manifest's path or name it midway.
        QTest::addColumn<QString>("error");
        QTest::newRow("changed since written") << "edit"
                                               << "has changed since it was written";
        QTest::newRow("chain lists a missing one") << "remove"
                                                   << "Error: Manifest missing: ";
        QTest::newRow("unreadable chain") << "chain"
                                          << "Error: The manifest chain cannot be read: ";
        QTest::newRow("document type declaration") << "doctype"
                                                   << "cannot be read: it has a document type";
        QTest::newRow("path outside the destination") << "outside"
                                                      << "Error: Not checked: ../secret lies outside";
        QTest::newRow("chain deleted") << "no chain"
                                       << "Error: The manifest chain is missing: ";
        // The %1 is filled in by the test, as the rows are set up before init() has made the
        // folder for them.
        QTest::newRow("manifest not in the chain") << "unchained"
                                                   << "Error: The manifest %1 is not in the manifest chain";
    }
    void manifestsInDoubt()
    {
        QFETCH(QString, change);
        QFETCH(QString, error);
        writeGeneration({{"DCIM/CLIP_cam1.MOV", 100}});
        const QString first = onlyManifest();
        writeGeneration({{"DCIM/CLIP_cam2.MOV", 100}});
        QByteArray content = readFile(first);
        if (change == "edit") {
            // Exchanges one value in a manifest that is otherwise left as written, so its bytes no
            // longer give the C4 ID in the chain.
            QVERIFY(writeFile(first, content.replace("<process>transfer</process>", "<process>in-place</process>")));
        } else if (change == "remove") {
            QVERIFY(QFile::remove(first));
        } else if (change == "chain") {
            QVERIFY(writeFile(dest() + "/ascmhl/ascmhl_chain.xml", "not a chain"));
        } else if (change == "doctype") {
            QVERIFY(
                writeFile(first, content.replace("<hashlist", "<!DOCTYPE hashlist [<!ENTITY a \"b\">]>\n<hashlist")));
        } else if (change == "no chain") {
            QVERIFY(QFile::remove(dest() + "/ascmhl/ascmhl_chain.xml"));
        } else if (change == "unchained") {
            // Number 0003 follows the two generations written above. Its content is a copy of the
            // first manifest, so the files it lists are right and only the chain's lack of an
            // entry is at fault.
            const QString extra = dest() + "/ascmhl/0003_dest_2020-01-01_000000Z.mhl";
            QVERIFY(writeFile(extra, content));
            error = error.arg(extra);
        } else {
            // The file really exists beside the destination, so the report expected is about where
            // the path leads and not about a missing file.
            QVERIFY(writeFile(work->filePath("secret"), "secret"));
            QVERIFY(writeFile(first, content.replace("DCIM/CLIP_cam1.MOV", "../secret")));
        }
        const Run run = check(dest());
        // Exactly one match: a doubt left out and a doubt told twice both fail.
        QCOMPARE(run.errors().filter(error).size(), 1);
        // An edited manifest no longer has the C4 ID its chain entry was given.
        QCOMPARE(run.errors().filter("has changed since it was written").size(),
                 change == "edit" || change == "doctype" || change == "outside" ? 1 : 0);
        // Doubt about a manifest is enough to make the summary an error, even in rows such as
        // "edit" where both copies are intact.
        QVERIFY(run.texts.last().startsWith("Error: Verified "));
        QVERIFY(!run.result.allEqual());
        QVERIFY(run.result.equal >= 1); // the other generation's copy
    }

    // A link that leads out of the destination is never followed: the file is not checked, though its bytes are
    // the listed ones. One that stays inside is checked as its target.
    void links_data()
    {
        QTest::addColumn<QString>("link");   // listed path made a link, relative to dest
        QTest::addColumn<QString>("target"); // where its bytes are, relative to the work folder
        QTest::addColumn<bool>("checked");
        QTest::newRow("file to outside") << "DCIM/CLIP_cam1.MOV"
                                         << "outside/CLIP_cam1.MOV" << false;
        QTest::newRow("folder to outside") << "DCIM"
                                           << "outside" << false;
        QTest::newRow("file to inside") << "DCIM/CLIP_cam1.MOV"
                                        << "dest/moved/CLIP_cam1.MOV" << true;
        QTest::newRow("folder to inside") << "DCIM"
                                          << "dest/moved" << true;
    }
    void links()
    {
        QFETCH(QString, link);
        QFETCH(QString, target);
        QFETCH(bool, checked);
        writeGeneration({{"DCIM/CLIP_cam1.MOV", 100}});
        const QString linked = work->filePath(target);
        // Makes only the folder that will hold the target, since the target itself must not exist
        // yet when the file or folder is moved there.
        QVERIFY(QDir().mkpath(QFileInfo(linked).path()));
        QVERIFY(QFile::rename(dest() + "/" + link, linked));
        // The link takes the place of what was moved, so the listed path still leads to the same
        // bytes and only their location decides the outcome.
        QVERIFY(QFile::link(linked, dest() + "/" + link));
        const Run run = check(dest());
        QCOMPARE(run.result.equal, checked ? 1 : 0);
        QCOMPARE(run.result.unchecked, checked ? 0 : 1);
        QCOMPARE(run.errors(), checked
                                   ? QStringList()
                                   : QStringList({"Error: Not checked: DCIM/CLIP_cam1.MOV lies outside the destination",
                                                  "Error: Verified 0/1 files: 1 not checked."}));
    }

    void notStarted_data()
    {
        QTest::addColumn<bool>("folder");
        QTest::addColumn<QString>("error");
        QTest::newRow("no destination") << false << "Error: No such folder: ";
        QTest::newRow("no manifests") << true << "Error: No manifests in ";
    }
    void notStarted()
    {
        QFETCH(bool, folder);
        QFETCH(QString, error);
        // Makes the destination and an empty manifest folder in one step. Without it, not even the
        // destination exists.
        if (folder)
            QVERIFY(QDir().mkpath(dest() + "/ascmhl"));
        const Run run = check(dest());
        QVERIFY(!run.result.started);
        // A check that cannot start gives its reason and nothing more, with no summary after it.
        QCOMPARE(run.texts.size(), 1);
        QVERIFY2(run.texts.first().startsWith(error), qPrintable(run.texts.first()));
    }

    // A stop ends the check within the file being read, which is not counted as checked.
    void stop()
    {
        // 9 << 20 is 9437184 bytes, enough for the stop hook to be asked repeatedly while this
        // first file is being read.
        writeGeneration({{"DCIM/CLIP_cam1.MOV", 9 << 20}, {"DCIM/CLIP_cam2.MOV", 10}});
        int blocks = 0;
        // The first two calls answer no and the third, with blocks at 3, answers yes. The third
        // call must come before the first file is finished, or equal would not be 0.
        const Run run = check(dest(), [&] { return ++blocks > 2; });
        QVERIFY(run.result.stopped);
        QVERIFY(!run.result.allEqual());
        QCOMPARE(run.result.equal, 0);
        // A stopped check ends with this text in place of the "Verified" summary.
        QCOMPARE(run.texts.last(), QString("Stopped: 0 of 2 files checked."));
    }
};

MAROVEX_TEST_MAIN(TestManifestCheck)
#include "tst_manifestcheck.moc"
