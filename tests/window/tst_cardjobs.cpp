/*
 * Drives the copy, erase-check, stitch and exit rules by plain calls, with no window, files or
 * worker threads. The tests play the workers: they hand in an outcome, then a progress report, and
 * a report whose value reaches its upper end finishes that card or job. Most tests run from a
 * table whose expected reason is a sentence, an empty one meaning that the action is allowed. The
 * jobs know of each other through flags and pointers the test sets, so each test builds its own
 * objects and wires them before it changes anything.
 */
#include "cardjobs.h"

#include <QSignalSpy>
#include <QTest>

namespace {
// These sentences are compared whole with what the jobs return, so a change of wording there has
// to be made here too.
const QString wait = QStringLiteral("Wait until the running job has finished.");
const QString destinationFirst = QStringLiteral("Choose a destination folder first.");
const QString threeFirst = QStringLiteral("Choose the three cards first.");
const QString oneFirst = QStringLiteral("Choose a card first.");
const QStringList threeCards{"/media/360_01", "/media/360_02", "/media/360_03"};

// A copy job started on three cards into a destination.
void startCopy(CardsJob& job)
{
    // Both inputs go in before the start, which is refused while a card or the destination is
    // missing.
    job.setCardPaths(threeCards);
    job.setDestination(QStringLiteral("/takes"));
    // A failing QVERIFY leaves this helper only; the calling test is marked failed but runs on.
    QVERIFY(job.startCopy());
}

// Ends one card's job. The outcome is handed over first because it belongs to the next finishing
// report; 1 in the range 0 to 1 is such a report, while 1 in 0 to 4 would leave the card busy.
void endCard(CardsJob& job, int card, const QString& outcome)
{
    job.setNextCardOutcome(card, outcome);
    job.setCardReport(card, 0, 1, 1, QStringLiteral("Copied 1/1 videos and 0/0 photos."));
}
} // namespace

class CardJobsTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls a slot ending in _data first, then runs the slot of the same name once for
    // each row it added.
    void copyRules_data();
    void copyRules();
    void stitchRules_data();
    void stitchRules();
    void copyJobEnds_data();
    void copyJobEnds();
    void resultsCleared_data();
    void resultsCleared();
    void cardRemoved();
    void cardNumbersOutsideTheRig();
    void eraseCheck();
    void exitRule_data();
    void exitRule();
};

// The rows also fix which reason wins when several apply: a running job first, then missing cards,
// then the missing destination.
void CardJobsTest::copyRules_data()
{
    QTest::addColumn<QStringList>("paths");
    QTest::addColumn<QString>("destination");
    QTest::addColumn<int>("busyCard"); // 0 for none
    QTest::addColumn<bool>("stitching");
    QTest::addColumn<bool>("checking");
    QTest::addColumn<QString>("copyReason");
    QTest::addColumn<QString>("eraseReason");
    // An absent card keeps its place as an empty string, so the position still tells the card's
    // number.
    const QStringList two{"/media/360_01", "", "/media/360_03"};
    const QStringList none{"", "", ""};
    QTest::newRow("ready") << threeCards << "/takes" << 0 << false << false << ""
                           << "";
    QTest::newRow("a card missing: erasing needs one") << two << "/takes" << 0 << false << false << threeFirst << "";
    QTest::newRow("no card") << none << "/takes" << 0 << false << false << threeFirst << oneFirst;
    // A list with no entries has to give the same answers as three empty ones.
    QTest::newRow("no list yet") << QStringList() << "/takes" << 0 << false << false << threeFirst << oneFirst;
    QTest::newRow("no destination: erasing needs none")
        << threeCards << "" << 0 << false << false << destinationFirst << "";
    QTest::newRow("cards before destination") << two << "" << 0 << false << false << threeFirst << "";
    QTest::newRow("a card busy") << threeCards << "/takes" << 2 << false << false << wait << wait;
    QTest::newRow("busy before missing inputs") << none << "" << 3 << false << false << wait << wait;
    // Stitching reads the destination a copy writes into; erasing the cards does not touch it.
    QTest::newRow("stitching") << threeCards << "/takes" << 0 << true << false << wait << "";
    // The check holds back a second erase but not a copy, as both only read the cards.
    QTest::newRow("erase check reading") << threeCards << "/takes" << 0 << false << true << "" << wait;
}

void CardJobsTest::copyRules()
{
    QFETCH(QStringList, paths);
    QFETCH(QString, destination);
    QFETCH(int, busyCard);
    QFETCH(bool, stitching);
    QFETCH(bool, checking);
    QFETCH(QString, copyReason);
    QFETCH(QString, eraseReason);
    CardsJob job;
    job.setCardPaths(paths);
    job.setDestination(destination);
    // The waiting flag is how this job learns of stitching; it blocks copying and leaves erasing
    // free.
    job.setWaiting(stitching);
    if (checking)
        QVERIFY(job.startCheck());
    const std::array<CardJob*, 3> cards{{job.card1(), job.card2(), job.card3()}};
    // Card numbers start at 1 and the array at 0: busyCard 2 picks cards.at(1), which is card2.
    if (busyCard > 0)
        cards.at(busyCard - 1)->setBusy(true);
    // Only a busy card counts here: the stitching and checking rows have busyCard 0 and expect
    // false.
    QCOMPARE(job.busy(), busyCard > 0);
    QCOMPARE(job.reason(), copyReason);
    QCOMPARE(job.ready(), copyReason.isEmpty());
    QCOMPARE(job.eraseReason(), eraseReason);
    QCOMPARE(job.eraseReady(), eraseReason.isEmpty());
    // A stale click starts nothing when the rule is false.
    QCOMPARE(job.startCopy(), copyReason.isEmpty());
    // A card made busy by other means is not a copy job, so this stays false in the busy rows.
    QCOMPARE(job.copyRunning(), copyReason.isEmpty());
}

void CardJobsTest::stitchRules_data()
{
    QTest::addColumn<QString>("destination");
    QTest::addColumn<bool>("busy");
    QTest::addColumn<bool>("copying");
    QTest::addColumn<QString>("reason");
    QTest::newRow("ready") << "/takes" << false << false << "";
    QTest::newRow("no destination") << "" << false << false << destinationFirst;
    QTest::newRow("stitching") << "/takes" << true << false << wait;
    // Two reasons apply, no destination and a copy job running; the running job is the one to be
    // told.
    QTest::newRow("a copy job writes there") << "" << false << true << wait;
}

void CardJobsTest::stitchRules()
{
    QFETCH(QString, destination);
    QFETCH(bool, busy);
    QFETCH(bool, copying);
    QFETCH(QString, reason);
    StitchJob job;
    job.setDestination(destination);
    job.setBusy(busy);
    // Here the same flag works the other way round: it tells the stitch job of a running copy.
    job.setWaiting(copying);
    QCOMPARE(job.reason(), reason);
    QCOMPARE(job.start(), reason.isEmpty());
    // Busy from its start until its last report.
    if (reason.isEmpty()) {
        // Value 1 of 0 to 2 is under way, so the job stays busy; the report with value 2 below
        // ends it without a call to setBusy.
        job.setReport(0, 2, 1, QStringLiteral("Stitching take 1 ..."));
        QVERIFY(job.busy());
        job.setNextOutcome(QStringLiteral("done"));
        job.setReport(0, 2, 2, QStringLiteral("Stitched 2/2 photo takes."));
        QVERIFY(!job.busy());
        QVERIFY(job.ready());
    }
}

void CardJobsTest::copyJobEnds_data()
{
    QTest::addColumn<QString>("cancel"); // "", "cancel", "quit"
    // The value expected as the first argument of copyEnded, which tells whether the window should
    // close after the job.
    QTest::addColumn<bool>("quit");
    QTest::newRow("all cards done") << "" << false;
    QTest::newRow("cancelled") << "cancel" << false;
    QTest::newRow("cancelled to quit") << "quit" << true;
}

void CardJobsTest::copyJobEnds()
{
    QFETCH(QString, cancel);
    QFETCH(bool, quit);
    CardsJob job;
    // The spy is attached before the start so that no early signal is missed.
    QSignalSpy ended(&job, &CardsJob::copyEnded);
    startCopy(job);
    QVERIFY(job.card1()->busy() && job.card2()->busy() && job.card3()->busy());
    // A started job stands at 0 percent; -1 is kept for no copy job at all, as checked after the
    // end.
    QCOMPARE(job.percent(), 0);
    QVERIFY(job.cancelReady());
    QCOMPARE(job.cancelReason(), QString());
    job.setPercent(40);
    QCOMPARE(job.percent(), 40);
    if (!cancel.isEmpty()) {
        // In the quit row the plain cancel that follows is refused, and must not undo the wish to
        // quit: copyEnded still carries true.
        QVERIFY(cancel == "quit" ? job.cancelToQuit() : job.cancel());
        // Cancel is told once.
        QVERIFY(!job.cancel());
        QVERIFY(job.cancelling());
        QVERIFY(!job.cancelReady());
        QCOMPARE(job.cancelReason(), QString("Cancelling: each card stops after the file it is copying."));
    }
    // Cards 1 and 3 finish while card 2 stands at 1 of 4, so the job must go on. Ending with card
    // 2 shows that the last card still running decides, not the highest number.
    endCard(job, 1, "done");
    job.setCardReport(2, 0, 4, 1, QStringLiteral("Copying CLIP0001.MOV"));
    endCard(job, 3, "partial");
    QVERIFY(job.copyRunning());
    QVERIFY(job.busy());
    QCOMPARE(ended.count(), 0);
    endCard(job, 2, "done");
    QCOMPARE(ended.count(), 1);
    QCOMPARE(ended.at(0).at(0).toBool(), quit);
    QVERIFY(!job.copyRunning());
    QVERIFY(!job.cancelling());
    QVERIFY(!job.busy());
    QCOMPARE(job.percent(), -1);
    // The share done of a job that ended is not shown.
    job.setPercent(99);
    QCOMPARE(job.percent(), -1);
    QCOMPARE(job.card3()->outcome(), Outcome::Partial);
    // The list starts at 0, so entry 2 is card 3.
    QCOMPARE(job.reports().at(2).toMap().value("outcome").toString(), QStringLiteral("partial"));
    // An erase afterwards reports on the bars without being a copy job.
    job.setCardReport(1, 0, 2, 1, QStringLiteral("Erasing ..."));
    // Value 2 of 2 finishes the erase, yet the count of copyEnded stays at 1.
    job.setCardReport(1, 0, 2, 2, QStringLiteral("Erased and prepared."));
    QCOMPARE(ended.count(), 1);
}

void CardJobsTest::resultsCleared_data()
{
    QTest::addColumn<QString>("change"); // "card chosen", "destination", "project", "same project", "copy"
    QTest::addColumn<bool>("cardBusy");
    QTest::addColumn<bool>("stitching");
    QTest::addColumn<bool>("cleared");
    QTest::newRow("card chosen") << "card chosen" << false << false << true;
    QTest::newRow("another destination") << "destination" << false << false << true;
    QTest::newRow("another project") << "project" << false << false << true;
    QTest::newRow("the same project") << "same project" << false << false << false;
    QTest::newRow("a copy job starts") << "copy" << false << false << true;
    // While a job runs the results stay with it.
    QTest::newRow("card chosen while a card job runs") << "card chosen" << true << false << false;
    QTest::newRow("another destination while a card job runs") << "destination" << true << false << false;
    QTest::newRow("another project while stitching runs") << "project" << false << true << false;
}

// Fills every place that keeps a result (two card bars, the stitch text and the copy summary),
// makes one change, and expects all of them to be cleared or all to stay.
void CardJobsTest::resultsCleared()
{
    QFETCH(QString, change);
    QFETCH(bool, cardBusy);
    QFETCH(bool, stitching);
    QFETCH(bool, cleared);
    CardsJob job;
    StitchJob stitch;
    CopySummaryState summary;
    // Through these two pointers the cards job reaches the stitch result and the summary, which it
    // clears along with its own bars.
    job.setStitchJob(&stitch);
    job.setSummary(&summary);
    // The inputs are set before the results, since a new destination or project name would clear
    // them again.
    job.setCardPaths(threeCards);
    job.setDestination(QStringLiteral("/takes"));
    job.setProjectName(QStringLiteral("Reef"));
    // A failed outcome makes clearing visible, because a cleared bar goes back to Done.
    endCard(job, 1, "failed");
    job.setCardReport(2, 0, 2, 2, QStringLiteral("Erased and prepared."));
    stitch.setReport(0, 1, 1, QStringLiteral("Stitched 2/2 photo takes."));
    CardCopySummary card;
    card.card = 1;
    card.ran = true;
    card.videos = card.copiedVideos = 1;
    summary.show(CopyJobSummary{QStringLiteral("/takes"), false, {card}});
    QVERIFY(summary.isShown());
    // Card 3 holds no result of its own, yet its running job must protect those of cards 1 and 2.
    // It becomes busy only after the results are in.
    job.card3()->setBusy(cardBusy);
    job.setWaiting(stitching);

    if (change == "card chosen")
        QCOMPARE(job.clearResults(), cleared);
    else if (change == "destination")
        job.setDestination(QStringLiteral("/other"));
    else if (change == "project" || change == "same project")
        job.setProjectName(change == "project" ? QStringLiteral("Wreck") : QStringLiteral("Reef"));
    else
        QVERIFY(job.startCopy());
    QCOMPARE(job.card1()->text().isEmpty(), cleared);
    // In the copy row the cards are busy again by now, but have no report until the first new one
    // arrives.
    QCOMPARE(job.card2()->hasReport(), !cleared);
    QCOMPARE(job.card1()->outcome(), cleared ? Outcome::Done : Outcome::Failed);
    QCOMPARE(stitch.text().isEmpty(), cleared);
    QCOMPARE(summary.isShown(), !cleared);
}

// What counts is the card's own job, not the whole copy: card 1 is finished and says it was
// removed although the copy runs on, while card 2, at 1 of 4, keeps its text.
void CardJobsTest::cardRemoved()
{
    CardsJob job;
    startCopy(job);
    endCard(job, 1, "done");
    job.setCardReport(2, 0, 4, 1, QStringLiteral("Copying CLIP0001.MOV"));
    // The job tells of its own card; a card without a job says it went.
    job.cardRemoved(1);
    job.cardRemoved(2);
    QCOMPARE(job.card1()->text(), QStringLiteral("Card removed."));
    QCOMPARE(job.card2()->text(), QStringLiteral("Copying CLIP0001.MOV"));
    QVERIFY(job.card2()->busy());
}

void CardJobsTest::cardNumbersOutsideTheRig()
{
    CardsJob job;
    QSignalSpy reports(&job, &CardsJob::reportsChanged);
    // The numbers just outside 1 to 3, and a negative one: each call must be ignored without a
    // signal or a stored report.
    for (int card : {0, 4, -1}) {
        job.setNextCardOutcome(card, QStringLiteral("failed"));
        job.setCardReport(card, 0, 4, 1, QStringLiteral("ignored"));
        job.setCheckReport(card, 0, 1, 1, QStringLiteral("ignored"));
        job.cardRemoved(card);
    }
    QCOMPARE(reports.count(), 0);
    QVERIFY(!job.busy());
    QVERIFY(job.checkReports().isEmpty());
}

void CardJobsTest::eraseCheck()
{
    CardsJob job;
    // One card is enough for a check, in whichever place it stands.
    job.setCardPaths({"", "/media/360_02", ""});
    QVERIFY(job.startCheck());
    QVERIFY(job.checking());
    QVERIFY(!job.startCheck());
    QCOMPARE(job.eraseReason(), wait);
    job.setCheckReport(2, 0, 4, 1, QStringLiteral("Checking ..."));
    job.setNextCheckOutcome(2, QStringLiteral("warned"));
    job.setCheckReport(2, 0, 1, 1, QStringLiteral("Checked."));
    const QVariantMap reports = job.checkReports();
    // Reports are keyed by the card number as text, and cards without a report have no entry.
    QCOMPARE(reports.keys(), QStringList{"2"});
    QCOMPARE(reports.value("2").toMap().value("outcome").toString(), QStringLiteral("warned"));
    // The check reads only: it holds no card bar.
    QVERIFY(!job.busy());
    const QStringList lines{"Card 2: 3 files without a verified copy."};
    job.checkFinished(QVariantMap{{"lines", lines}, {"confirm", true}});
    QVERIFY(!job.checking());
    // Needing a confirmation does not block erasing; it is a separate flag for the window to ask
    // about.
    QVERIFY(job.eraseReady());
    QCOMPARE(job.checkLines(), lines);
    QVERIFY(job.confirmNeeded());
    // The next check starts without the last one's bars and answer.
    QVERIFY(job.startCheck());
    QVERIFY(job.checkReports().isEmpty());
    QVERIFY(job.checkLines().isEmpty());
    QVERIFY(!job.confirmNeeded());
}

void CardJobsTest::exitRule_data()
{
    QTest::addColumn<bool>("copying");
    QTest::addColumn<bool>("erasing");
    QTest::addColumn<bool>("stitching");
    QTest::addColumn<bool>("controller");
    QTest::addColumn<bool>("ready");
    QTest::addColumn<bool>("copyAlone");
    QTest::newRow("idle") << false << false << false << false << true << false;
    // copyAlone is true in this row only: a second job beside the copy, or an erase on the cards,
    // makes it false.
    QTest::newRow("copy job") << true << false << false << false << false << true;
    QTest::newRow("copy job and a download") << true << false << false << true << false << false;
    QTest::newRow("an erase on the cards") << false << true << false << false << false << false;
    QTest::newRow("stitching") << false << false << true << false << false << false;
    QTest::newRow("a controller job") << false << false << false << true << false << false;
}

void CardJobsTest::exitRule()
{
    QFETCH(bool, copying);
    QFETCH(bool, erasing);
    QFETCH(bool, stitching);
    QFETCH(bool, controller);
    QFETCH(bool, ready);
    QFETCH(bool, copyAlone);
    CardsJob cards;
    StitchJob stitch;
    StitchJob other; // any other kind of job
    ExitRule rule;
    // The jobs are of different classes, so they travel in one list as QObject pointers.
    rule.setJobs({QVariant::fromValue<QObject*>(&cards), QVariant::fromValue<QObject*>(&stitch),
                  QVariant::fromValue<QObject*>(&other)});
    rule.setCopyJob(&cards);
    // Attached after the wiring, so only changes caused by the jobs below are counted.
    QSignalSpy changes(&rule, &ExitRule::readyChanged);
    if (copying)
        startCopy(cards);
    // A single unfinished report is enough to make card 2 busy, with no copy job started.
    if (erasing)
        cards.card2()->setReport(0, 2, 1, QStringLiteral("Erasing ..."));
    stitch.setBusy(stitching);
    other.setBusy(controller);
    QCOMPARE(rule.ready(), ready);
    QCOMPARE(rule.reason(), ready ? QString() : wait);
    QCOMPARE(rule.copyAlone(), copyAlone);
    // Any job that started must have announced the change; the idle row, where setBusy(false)
    // changes nothing, must stay silent.
    QCOMPARE(changes.isEmpty(), ready);
    // A close while a job runs is refused, until the last job's end takes the refusal's message away once.
    QSignalSpy over(&rule, &ExitRule::refusalOver);
    QCOMPARE(rule.closeRequested(), ready);
    QCOMPARE(rule.closeRequested(), ready);
    QCOMPARE(rule.closeRefused(), !ready);
    // Once the jobs end, the window may close.
    for (int card = 1; card <= 3; ++card)
        endCard(cards, card, "done");
    stitch.setBusy(false);
    // The message goes with the last job. After a copy or stitching the count is 1 here; in the
    // controller rows the other job still runs, so it is 0 until that ends too. In the idle row
    // nothing was refused and it stays 0.
    QCOMPARE(over.count(), ready || controller ? 0 : 1);
    other.setBusy(false);
    QVERIFY(rule.ready());
    QVERIFY(!rule.copyAlone());
    QCOMPARE(over.count(), ready ? 0 : 1);
    QVERIFY(!rule.closeRefused());
    QVERIFY(rule.closeRequested());
    // A job that starts and ends after the refusal went brings no message to take away.
    stitch.setBusy(true);
    stitch.setBusy(false);
    // Still 1 and not 2 in the refused rows, as the close requested in between was granted.
    QCOMPARE(over.count(), ready ? 0 : 1);
}

// Runs on a QCoreApplication, so these tests need no display.
QTEST_GUILESS_MAIN(CardJobsTest)
#include "tst_cardjobs.moc"
