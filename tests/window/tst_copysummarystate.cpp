/*
 * Checks how the summary of a copy job is turned into the lines a user reads: a heading with
 * totals, one line for each card and a list of problems. Each row builds a summary by hand, with
 * no files copied, and the one test shows it, compares the texts and clears it again. An empty
 * heading stands for a summary that is not shown at all, and then no change signal may be sent
 * either.
 */
#include "copysummarystate.h"
#include "testenv.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

// Describes a card on which everything was copied. Rows that need missing files lower the copied
// counts afterwards, and the difference between found and copied gives the number not copied.
CardCopySummary copied(int card, int videos, int photos, qint64 bytes)
{
    CardCopySummary summary;
    summary.card = card;
    summary.sourceDir = QStringLiteral("/media/card%1").arg(card);
    summary.ran = true;
    // Found and copied counts are set together, so they start out equal.
    summary.videos = summary.copiedVideos = videos;
    summary.photos = summary.copiedPhotos = photos;
    summary.copiedBytes = bytes;
    return summary;
}

// The braces fill the members in order: target folder, cancelled flag, cards. The folder is what
// destination() must return later.
CopyJobSummary job(const QVector<CardCopySummary>& cards, bool cancelled = false)
{
    return CopyJobSummary{QStringLiteral("/home/diver/Movies/reef"), cancelled, cards};
}

} // namespace

class TestCopySummaryState : public QObject {
    Q_OBJECT

private slots:
    void lines_data()
    {
        // The summary travels in a QVariant, both in this table and into show(), so its type must
        // be known to Qt's meta-type system.
        QTest::addColumn<CopyJobSummary>("summary");
        QTest::addColumn<QString>("heading"); // empty: nothing shown
        QTest::addColumn<QStringList>("cards");
        QTest::addColumn<QStringList>("problems");

        // The heading adds up the cards: 2 + 3 + 1 + 0 = 6 files and 1400000 + 999 = 1400999
        // bytes, shown as 1.4 MB. Units step by 1000, so 999 is still given in bytes. One video is
        // singular, zero photos plural.
        QTest::newRow("every file") << job({copied(1, 2, 3, 1400000), copied(2, 1, 0, 999)})
                                    << "Copy finished: 6 files, 1.4 MB."
                                    << QStringList{"Card 1: 2 videos and 3 photos, 1.4 MB.",
                                                   "Card 2: 1 video and 0 photos, 999 bytes."}
                                    << QStringList();

        // Files that were already there still count as copied, 2 in the heading, though no bytes
        // were written.
        CardCopySummary again = copied(1, 1, 1, 0);
        again.alreadyCopied = 2;
        QTest::newRow("copied before") << job({again}) << "Copy finished: 2 files, 0 bytes."
                                       << QStringList{"Card 1: 1 video and 1 photo, 0 bytes (2 already copied)."}
                                       << QStringList();

        // Six videos were found and one copied, which leaves 5, and the other file makes 6 not
        // copied. Three of the five failed files are named and the rest become "2 more", so a long
        // list stays short.
        CardCopySummary failing = copied(2, 6, 1, 5000);
        failing.copiedVideos = 1;
        failing.failedFiles = QStringList{"/c/A.MOV", "/c/B.MOV", "/c/C.MOV", "/c/D.MOV", "/c/E.MOV"};
        failing.otherFiles = 1;
        QTest::newRow("files not copied")
            << job({failing}) << "Copy finished: 2 files, 5.0 kB."
            << QStringList{"Card 2: 1 video and 1 photo, 5.0 kB; 6 not copied."}
            << QStringList{"Card 2: Not copied: /c/A.MOV", "Card 2: Not copied: /c/B.MOV",
                           "Card 2: Not copied: /c/C.MOV", "Card 2: 2 more not copied; the log names them.",
                           "Card 2: 1 other file not copied (not a video or photo)."};

        // The refused card adds nothing to the totals but keeps its card line and its warning, as
        // another card in the job did copy.
        CardCopySummary refused;
        refused.card = 3;
        refused.warnings = QStringList{"Please choose source"};
        refused.outcome = Outcome::Refused;
        CardCopySummary warned = copied(1, 1, 0, 1000);
        warned.warnings = QStringList{"No stitching projects: the template could not be used."};
        QTest::newRow("warned and refused cards")
            << job({warned, refused}) << "Copy finished: 1 file, 1.0 kB."
            << QStringList{"Card 1: 1 video and 0 photos, 1.0 kB.", "Card 3: nothing copied."}
            << QStringList{"Card 1: No stitching projects: the template could not be used.",
                           "Card 3: Please choose source"};

        // Two of three videos are left, but none failed: after a cancel they are counted in the
        // card's line and not listed as problems.
        CardCopySummary stopped = copied(1, 3, 0, 2000);
        stopped.copiedVideos = 1;
        QTest::newRow("cancelled") << job({stopped}, true) << "Copy cancelled: 1 file, 2.0 kB."
                                   << QStringList{"Card 1: 1 video and 0 photos, 2.0 kB; 2 not copied."}
                                   << QStringList();

        // With no card that copied, nothing is shown, and the refused card's warning does not
        // appear in the problems either.
        QTest::newRow("every card refused") << job({refused}) << "" << QStringList() << QStringList();
    }

    void lines()
    {
        QFETCH(CopyJobSummary, summary);
        QFETCH(QString, heading);
        QFETCH(QStringList, cards);
        QFETCH(QStringList, problems);
        CopySummaryState state;
        QSignalSpy changed(&state, &CopySummaryState::changed);
        state.show(QVariant::fromValue(summary));
        QCOMPARE(state.isShown(), !heading.isEmpty());
        // A summary that is not shown must leave the state untouched, so no signal is expected for
        // it.
        QCOMPARE(changed.size(), heading.isEmpty() ? 0 : 1);
        QCOMPARE(state.heading(), heading);
        QCOMPARE(state.destination(), heading.isEmpty() ? QString() : summary.targetDir);
        QCOMPARE(state.cardLines(), cards);
        QCOMPARE(state.problemLines(), problems);

        // Cleared when the job's inputs change: nothing left of it, nothing to open.
        state.clear();
        QVERIFY(!state.isShown());
        QCOMPARE(state.cardLines(), QStringList());
        QCOMPARE(state.problemLines(), QStringList());
        QCOMPARE(state.destination(), QString());
        // With no folder left, openFolder() must return false.
        QVERIFY(!state.openFolder());
        // One signal came from show() and one from clear(). If nothing was shown, clearing changes
        // nothing and stays silent.
        QCOMPARE(changed.size(), heading.isEmpty() ? 0 : 2);
    }
};

MAROVEX_TEST_MAIN(TestCopySummaryState)
#include "tst_copysummarystate.moc"
