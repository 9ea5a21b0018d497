/*
 * Compares the exact text that the checks of a job's folders give back. The functions under test
 * get absolute paths below one temporary folder, which is filled once with two folders, a link and
 * a plain file, while the tables hold names relative to it. Nothing resets that folder between
 * tests, so what one test makes is still there for the later ones, and a row that needs a missing
 * folder must use a name that no earlier test has made.
 */
#include "cardfiles.h"
#include "jobchecks.h"
#include "mountguard.h"
#include "testenv.h"

#include <QTemporaryDir>

using namespace cardfiles;

// Several slots bear the name of the function they test. Calls to these functions need the leading
// "::", since inside the class the plain name finds the slot, which takes no arguments.
class TestJobChecks : public QObject {
    Q_OBJECT
    QTemporaryDir work;

    // An empty name gives the work folder itself, so a test that means "no folder" must pass the
    // empty string on without calling this.
    QString path(const QString& relative) const { return work.filePath(relative); }

private slots:
    void initTestCase()
    {
        // Makes "a" as well, as the parent.
        QVERIFY(QDir().mkpath(path("a/DCIM")));
        QVERIFY(QDir().mkpath(path("b")));
        QVERIFY(QFile::link(path("a"), path("link-a")));
        QVERIFY(writeFile(path("plain"), "a file"));
    }

    // Card folders are compared after links; empty and missing ones are left to their own refusal.
    void sameCardFolders_data()
    {
        QTest::addColumn<QStringList>("cards");
        QTest::addColumn<QString>("message");
        // "a/DCIM" lies inside "a" and still passes: cards may be nested, they just may not be the
        // same folder.
        QTest::newRow("three different") << QStringList{"a", "b", "a/DCIM"} << "";
        QTest::newRow("1 and 2") << QStringList{"a", "a", "b"} << "Card 1 and Card 2 are the same folder.";
        QTest::newRow("1 and 3 by a link")
            << QStringList{"a", "b", "link-a"} << "Card 1 and Card 3 are the same folder.";
        // Both spellings lead to "a", one by a trailing slash, the other by going down and up
        // again.
        QTest::newRow("2 and 3 spelt apart")
            << QStringList{"b", "a/", "a/DCIM/.."} << "Card 2 and Card 3 are the same folder.";
        QTest::newRow("all three") << QStringList{"b", "b", "./b"} << "Card 1, Card 2 and Card 3 are the same folder.";
        QTest::newRow("two not chosen") << QStringList{"a", "", ""} << "";
        QTest::newRow("two missing") << QStringList{"none", "none", "a"} << "";
    }

    // The backup folder must be a second place: not the destination, by any spelling or link, nor inside it or
    // around it; folders still to be made count too.
    void backupFolderRefusal_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("backup");
        QTest::addColumn<bool>("refused");
        QTest::newRow("apart") << "a"
                               << "b" << false;
        QTest::newRow("none") << "a"
                              << "" << false;
        QTest::newRow("the same") << "a"
                                  << "a/DCIM/.." << true;
        QTest::newRow("the same by a link") << "link-a"
                                            << "a" << true;
        // The backup folder does not exist here, so it has to be judged by the part of its path
        // that does.
        QTest::newRow("inside the destination") << "a"
                                                << "a/DCIM/backup" << true;
        // The link resolves to "a", which holds the destination although "a/DCIM/new" is still
        // missing.
        QTest::newRow("around the destination") << "a/DCIM/new"
                                                << "link-a" << true;
        // A bare comparison of the path's first characters would take "a-backup" for something
        // inside "a".
        QTest::newRow("a name that starts alike") << "a"
                                                  << "a-backup" << false;
        QTest::newRow("both still to be made") << "new/one"
                                               << "new/two" << false;
    }

    void backupFolderRefusal()
    {
        QFETCH(QString, target);
        QFETCH(QString, backup);
        QFETCH(bool, refused);
        // An empty backup goes in as it is: path() would turn it into the work folder, which lies
        // around the destination and would be refused.
        QCOMPARE(::backupFolderRefusal(path(target), backup.isEmpty() ? backup : path(backup)),
                 refused ? QString("Please choose a backup folder apart from the destination") : QString());
    }

    // A job of some cards only names them by their own numbers.
    void sameCardFoldersOfSomeCards()
    {
        // The message takes its numbers from the map's keys, 2 and 3, not from the positions 1 and
        // 2.
        QCOMPARE(::sameCardFolders({{2, path("a")}, {3, path("link-a")}}), "Card 2 and Card 3 are the same folder.");
        QCOMPARE(::sameCardFolders({{3, path("b")}}), QString());
    }

    void sameCardFolders()
    {
        QFETCH(QStringList, cards);
        QFETCH(QString, message);
        QMap<int, QString> byNumber;
        for (int i = 0; i < cards.size(); ++i) {
            const QString& card = cards[i];
            // Card numbers start at 1, so index 0 becomes card 1. An empty entry stays empty to
            // mean "not chosen", and "./b" becomes the work folder's path followed by "/b".
            byNumber.insert(i + 1, card.isEmpty()          ? card
                                   : card.startsWith("./") ? work.path() + card.mid(1)
                                                           : path(card));
        }
        QCOMPARE(::sameCardFolders(byNumber), message);
    }

    void makeDestinationFolder_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("reason"); // empty: made; "{F}" is the folder that failed
        QTest::newRow("exists") << "b"
                                << "";
        QTest::newRow("with its parents") << "new/deep/Reef survey"
                                          << "";
        QTest::newRow("below a file") << "plain/out"
                                      << "{F}plain/out: Not a directory";
        QTest::newRow("a file itself") << "plain"
                                       << "{F}plain: Not a directory";
    }

    void makeDestinationFolder()
    {
        QFETCH(QString, folder);
        QFETCH(QString, reason);
        QString error;
        const bool made = ::makeDestinationFolder(path(folder), &error);
        QCOMPARE(made, reason.isEmpty());
        // On success the reason is empty, so this also checks that no error text is left behind.
        QCOMPARE(error, QString(reason).replace("{F}", work.path() + '/'));
        if (made)
            QVERIFY(QFileInfo(path(folder)).isDir());
    }

    // Beside the refusal above, a backup folder that cannot be written where it is or would be made.
    void backupFolderProblem_data()
    {
        QTest::addColumn<QString>("backup");
        QTest::addColumn<QString>("problem"); // "{F}" is the work folder
        QTest::newRow("none") << ""
                              << "";
        QTest::newRow("a folder") << "b"
                                  << "";
        QTest::newRow("a folder to be made") << "b/new/backup"
                                             << "";
        QTest::newRow("inside the destination") << "a/backup"
                                                << "Please choose a backup folder apart from the destination";
        QTest::newRow("a file") << "plain"
                                << "The backup folder cannot be written: {F}plain: Not a directory";
        // The message names "plain", the part of the path that exists and stands in the way,
        // whereas makeDestinationFolder() names the whole folder it was asked for.
        QTest::newRow("below a file") << "plain/backup"
                                      << "The backup folder cannot be written: {F}plain: Not a directory";
    }
    void backupFolderProblem()
    {
        QFETCH(QString, backup);
        QFETCH(QString, problem);
        QCOMPARE(::backupFolderProblem(path("a"), backup.isEmpty() ? backup : path(backup)),
                 QString(problem).replace("{F}", work.path() + '/'));
    }

    // Root writes anywhere but on a read-only volume.
    void backupFolderOnReadOnlyVolume()
    {
        MOUNTTEST_REQUIRE_ROOT();
        mounttest::MountGuard volume;
        // The volume has to be mounted writable first and then switched; && stops at the first
        // step that fails.
        QVERIFY2(volume.mountTmpfs("64k") && volume.remountReadOnly(), qPrintable(volume.lastError()));
        // "backup" does not exist on the volume, so the message names the mount point, the nearest
        // folder that does.
        QCOMPARE(::backupFolderProblem(path("a"), volume.filePath("backup")),
                 "The backup folder cannot be written: " + volume.mountPoint() + ": Read-only file system");
        // The same destination with a writable backup folder passes, so the refusal above comes
        // from the volume.
        QCOMPARE(::backupFolderProblem(path("a"), path("b")), QString());
    }
};

MAROVEX_TEST_MAIN(TestJobChecks)
#include "tst_jobchecks.moc"
