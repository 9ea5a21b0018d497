/*
 * Checks the texts and the confirm rule of two questions asked before erasing: one for camera
 * cards, one for the controller's memory. Each row sets the state of the check and the tick boxes
 * on a new question object, then compares the wording and whether the user may confirm. A running
 * check blocks confirming in both; after it, files or datasets without a copy need an extra tick.
 * Resetting the boxes takes that tick away before the question is asked again.
 */
#include "erasequestions.h"
#include "testenv.h"

#include <QSignalSpy>
#include <QtTest>

class TestEraseQuestions : public QObject {
    Q_OBJECT

private slots:
    // The erase and sync boxes choose the wording. With erase ticked the question warns of
    // removal; with sync alone it speaks of a prepared card; with neither it promises that only
    // markers and names are written.
    void eraseCards_data()
    {
        QTest::addColumn<int>("cards");
        QTest::addColumn<bool>("checking");
        QTest::addColumn<bool>("confirmNeeded");
        QTest::addColumn<bool>("erase");
        QTest::addColumn<bool>("sync");
        QTest::addColumn<bool>("unverified");
        QTest::addColumn<QString>("question");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("warning");
        QTest::addColumn<bool>("canConfirm");
        QTest::addColumn<QString>("reason");
        const QString removes = "This removes every file on these cards.";
        const QString marks = "This writes the marker files and names the cards; no file is removed.";
        const QString prepared = "These cards get the files of a prepared card.";
        const QString wait = "Wait until the cards' copies have been checked.";
        // This reason is expected also in rows that can be confirmed, so an empty reason is no
        // sign of readiness here; canConfirm() has to be asked.
        const QString tick = "Tick the box to erase cards with files that have no verified copy.";
        QTest::newRow("three verified cards") << 3 << false << false << true << true << false << "Erase 3 cards?"
                                              << "Erase 3 Cards" << removes << true << tick;
        // One card changes the question and the button to the singular, and the button writes its
        // words with capitals.
        QTest::newRow("one card") << 1 << false << false << true << false << false << "Erase 1 card?"
                                  << "Erase 1 Card" << removes << true << tick;
        // Nothing is known to be unverified yet, but confirming must wait for the check, and the
        // reason names the wait in place of the tick.
        QTest::newRow("still checking") << 3 << true << false << true << true << false << "Erase 3 cards?"
                                        << "Erase 3 Cards" << removes << false << wait;
        // This row and the next differ in the last box alone, which turns confirming from refused
        // to allowed.
        QTest::newRow("unverified files, box unticked")
            << 3 << false << true << true << true << false << "Erase 3 cards?"
            << "Erase 3 Cards" << removes << false << tick;
        QTest::newRow("unverified files, box ticked") << 3 << false << true << true << true << true << "Erase 3 cards?"
                                                      << "Erase 3 Cards" << removes << true << tick;
        // Nothing is erased, so files without a verified copy are safe.
        QTest::newRow("unverified files, only prepared")
            << 2 << false << true << false << true << false << "Prepare 2 cards?"
            << "Prepare 2 Cards" << prepared << true << tick;
        // The card count still appears in the question and on the button, but the warning changes:
        // no file is removed and none is added beyond the markers.
        QTest::newRow("both boxes unticked") << 1 << false << false << false << false << false << "Prepare 1 card?"
                                             << "Prepare 1 Card" << marks << true << tick;
    }

    // QTEST fetches the expected value by its column name and compares it, so just the inputs are
    // fetched by hand.
    void eraseCards()
    {
        QFETCH(int, cards);
        QFETCH(bool, checking);
        QFETCH(bool, confirmNeeded);
        QFETCH(bool, erase);
        QFETCH(bool, sync);
        QFETCH(bool, unverified);
        EraseCardsQuestion question;
        question.setCardCount(cards);
        question.setChecking(checking);
        question.setConfirmNeeded(confirmNeeded);
        question.setEraseChecked(erase);
        question.setSyncChecked(sync);
        question.setUnverifiedChecked(unverified);
        QTEST(question.question(), "question");
        QTEST(question.buttonText(), "button");
        QTEST(question.warning(), "warning");
        QTEST(question.canConfirm(), "canConfirm");
        QTEST(question.reason(), "reason");
        // This is narrower than the "Prepare" wording: with erase off and sync on the question
        // reads "Prepare 2 cards?", yet prepareOnly() must be false.
        QCOMPARE(question.prepareOnly(), !erase && !sync);
    }

    // Each opening starts from the same boxes, whatever the last one left ticked; the window rebinds on the signal.
    void eraseCardsBoxesReset()
    {
        EraseCardsQuestion question;
        // Each box is set to the opposite of its starting state, so the test fails if resetBoxes()
        // misses one of them.
        question.setEraseChecked(false);
        question.setSyncChecked(false);
        question.setUnverifiedChecked(true);
        // The spy comes after the setters, so their own signals cannot stand in for the one the
        // reset must send.
        QSignalSpy changed(&question, &EraseCardsQuestion::changed);
        question.resetBoxes();
        QVERIFY(question.eraseChecked() && question.syncChecked() && !question.unverifiedChecked());
        QVERIFY(!changed.isEmpty());
    }

    // The label is put before the path when it adds something. If it is empty or the same as the
    // path, the path is shown once.
    void cardLine_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("line");
        // The escape is a long dash between label and path, written so that the source file's
        // encoding does not matter.
        QTest::newRow("labelled volume") << "/media/diver/360_01"
                                         << "360_01"
                                         << "Card 2: 360_01 \u2014 /media/diver/360_01";
        QTest::newRow("no label") << "/home/diver/card"
                                  << ""
                                  << "Card 2: /home/diver/card";
        QTest::newRow("label is the path") << "/home/diver/card"
                                           << "/home/diver/card"
                                           << "Card 2: /home/diver/card";
    }

    void cardLine()
    {
        QFETCH(QString, path);
        QFETCH(QString, label);
        // Called on the class, without a question object; the 2 is the number shown after "Card".
        QTEST(EraseCardsQuestion::cardLine(2, path, label), "line");
    }

    // While the datasets are counted, the question shows a counting text and names no risk,
    // whatever the other values are. After that, datasets that were not downloaded change the
    // button's words and call for the tick.
    void eraseMemory_data()
    {
        QTest::addColumn<bool>("checking");
        QTest::addColumn<bool>("safe");
        QTest::addColumn<bool>("force");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("atRisk");
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("canConfirm");
        QTest::addColumn<QString>("reason");
        const QString answer = "The 2134 datasets in the controller are in the files of a complete download.";
        const QString counting = "Counting the datasets in the controller ...";
        const QString wait = "Wait until the datasets are counted.";
        const QString tick = "Tick the box to erase datasets that were not downloaded.";
        QTest::newRow("counting") << true << false << false << counting << false << "Erase Memory" << false << wait;
        // A tick made early does not help: the count has to end before confirming is possible.
        QTest::newRow("counting, box ticked")
            << true << false << true << counting << false << "Erase Memory" << false << wait;
        QTest::newRow("downloaded") << false << true << false << answer << false << "Erase Memory" << true << tick;
        // The button says what would be lost even before the box is ticked, and it keeps those
        // words in the next row, where confirming is allowed.
        QTest::newRow("not downloaded") << false << false << false << answer << true << "Erase Without a Download"
                                        << false << tick;
        QTest::newRow("not downloaded, box ticked")
            << false << false << true << answer << true << "Erase Without a Download" << true << tick;
    }

    void eraseMemory()
    {
        QFETCH(bool, checking);
        QFETCH(bool, safe);
        QFETCH(bool, force);
        EraseMemoryQuestion question;
        // The same text is set in each row, also while counting. The status must hide it until the
        // check is over, or an old answer would be read as the new one.
        question.setCheckText("The 2134 datasets in the controller are in the files of a complete download.");
        question.setChecking(checking);
        question.setSafe(safe);
        question.setForceChecked(force);
        QTEST(question.statusText(), "status");
        QTEST(question.datasetsAtRisk(), "atRisk");
        QTEST(question.buttonText(), "button");
        QTEST(question.canConfirm(), "canConfirm");
        QTEST(question.reason(), "reason");
        // Matters in the rows with the box ticked: consent given for one erase must not carry over
        // to the next.
        question.resetBoxes();
        QVERIFY(!question.forceChecked());
    }
};

MAROVEX_TEST_MAIN(TestEraseQuestions)
#include "tst_erasequestions.moc"
