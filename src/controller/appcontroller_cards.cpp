/*
 * Checks memory cards against their recorded copies before an erase, prepares or erases them, and
 * logs what an erase loses. The check runs on a pool thread and hands its result to the main
 * thread, which keeps it in lastEraseCheck for logErase to quote. Preparing runs in the caller's
 * thread, card by card, and is refused while eraseCheckBusy is set. An erase drops the kept
 * result, so the next one needs a new check to be logged with its counts.
 */
#include "appcontroller.h"

#include "autopano.h"
#include "cardidentity.h"
#include "cardpreparation.h"
#include "copyjob.h"
#include "copyjobstate.h"
#include "desktopnotification.h"
#include "drives.h"
#include "erasecheck.h"
#include "filecopy.h"
#include "ledger.h"
#include "mediaimport.h"
#include "paths.h"

#include <QCoreApplication>
#include <QDebug>
#include <QException>
#include <QFile>
#include <QMutexLocker>

namespace {

// Binds a card number to the controller's signals. The returned function holds a plain pointer, so
// it must not be called after the controller is gone.
CardProgress cardProgress(AppController* controller, int cardNumber)
{
    return [controller, cardNumber](int from, int to, int value, const QString& text, Outcome outcome) {
        emit controller->updateCardOutcome(cardNumber, outcomeName(outcome));
        emit controller->updateCardProgress(cardNumber, from, to, value, text);
    };
}

// The erase check's outcome as the window and the command line read it.
QVariantMap eraseCheckMap(const EraseCheckResult& result)
{
    // Receivers look the entries up by key at run time, so a renamed key breaks them without a
    // compile error.
    QVariantList cards;
    for (const CardEraseCheck& card : result.cards) {
        cards.append(QVariantMap{{QStringLiteral("card"), card.card},
                                 {QStringLiteral("lines"), card.lines()},
                                 {QStringLiteral("folder"), card.folder},
                                 {QStringLiteral("erasable"), card.erasable},
                                 {QStringLiteral("verified"), card.allVerified()},
                                 {QStringLiteral("files"), card.files},
                                 {QStringLiteral("unverified"), card.unverified},
                                 {QStringLiteral("unreadable"), card.unreadableDestinations}});
    }
    return {{QStringLiteral("lines"), result.lines()},
            {QStringLiteral("confirm"), result.confirmNeeded()},
            {QStringLiteral("cancelled"), result.cancelled},
            {QStringLiteral("ledgerError"), result.ledgerError},
            {QStringLiteral("cards"), cards}};
}

} // namespace

QVariantList AppController::getDrives()
{
    return listDrives();
}

void AppController::notifyIfInactive(const QString& summary, const QString& body)
{
    // Only the window tells the user where to look; the command line has its terminal.
    if (appWindow && !appWindow->isActive())
        sendDesktopNotification(summary, body);
}

void AppController::eraseCards(const QString& card1, const QString& card2, const QString& card3, bool eraseCards,
                               bool createSyncConfig)
{
    // The parameter eraseCards hides the method of that name here. The result is dropped, as a
    // slot called by a signal has nobody to return it to.
    prepareCards({{1, card1}, {2, card2}, {3, card3}}, eraseCards, createSyncConfig);
}

bool AppController::prepareCards(const QMap<int, QString>& cards, bool erase, bool createSyncConfig)
{
    if (eraseCheckBusy) {
        // The check reads the cards: nothing is erased under it.
        qWarning() << "Erase Cards waits for the check of the cards' copies: nothing was prepared.";
        return false;
    }
    bool prepared = true;
    for (auto card = cards.cbegin(); card != cards.cend(); ++card) {
        // Logged before the card is touched, while lastEraseCheck still describes its content.
        if (erase)
            logErase(card.key(), card.value());
        // prepareCard stands left of && so that it runs even after a failure: if card 1 fails,
        // cards 2 and 3 are still prepared and the result is false.
        prepared =
            prepareCard(card.key(), card.value(), erase, createSyncConfig, cardProgress(this, card.key())) && prepared;
    }
    if (erase)
        lastEraseCheck.reset(); // what it found is gone
    return prepared;
}

// The log keeps what each erase lost: the files on the card without a verified copy, as the last check found.
void AppController::logErase(int cardNumber, const QString& folder) const
{
    const CardEraseCheck* checked = nullptr;
    // Without a kept result the condition is false at once and checked stays null.
    for (int i = 0; lastEraseCheck && i < lastEraseCheck->cards.size(); ++i) {
        const CardEraseCheck& card = lastEraseCheck->cards.at(i);
        // Number and folder must both match: a check of card 2 in another folder says nothing
        // about this one. A cancelled check does not count either, as its figures are incomplete.
        if (card.card == cardNumber && card.folder == folder && card.erasable && !card.cancelled)
            checked = &card;
    }
    const QString number = QString::number(cardNumber);
    if (!checked) {
        // A card without a folder leaves no line in the log.
        if (!folder.isEmpty())
            qInfo().noquote()
                << QStringLiteral("Card %1: erasing %2 without a check of its copies.").arg(number, folder);
    } else if (checked->ledgerReadable) {
        // With 3 unverified paths among 120 files the line reads "with 3 of 120 files". Passing
        // the strings to one arg call fills the places in a single pass, so a "%3" inside a folder
        // name is not taken for a placeholder.
        qInfo().noquote() << QStringLiteral("Card %1: erasing %2 with %3 of %4 files without a verified copy.")
                                 .arg(number, folder, QString::number(checked->unverified.size()),
                                      QString::number(checked->files));
    } else {
        qInfo().noquote() << QStringLiteral("Card %1: erasing %2 with %3 files; the record of earlier copies could "
                                            "not be read.")
                                 .arg(number, folder, QString::number(checked->files));
    }
}

// Runs on a pool thread, so it leaves the members alone and changes them in the queued call at its
// end.
void AppController::eraseCheckWorker(const QStringList& folders, const std::shared_ptr<CopyJobState>& job)
{
    EraseCheckHooks hooks;
    hooks.job = job;
    hooks.progress = [this](int card, int from, int to, int value, const QString& text, Outcome outcome) {
        emit updateEraseCheckOutcome(card, outcomeName(outcome));
        emit updateEraseCheckProgress(card, from, to, value, text);
    };
    const auto result = std::make_shared<const EraseCheckResult>(checkCardsBeforeErase(folders, hooks));
    // Queued behind the check's reports, and before the job counts as ended.
    QMetaObject::invokeMethod(
        this,
        [this, result] {
            // Set on the main thread, where logErase reads it, so no lock is needed.
            lastEraseCheck = result;
            // Cleared before the signal, so a handler of eraseCheckFinished can start an erase or
            // another check straight away.
            eraseCheckBusy = false;
            emit eraseCheckFinished(eraseCheckMap(*result));
        },
        Qt::QueuedConnection);
}

void AppController::cancelEraseCheck()
{
    // eraseCheck stays set after a check has ended, so the flag decides whether there is one to
    // stop.
    if (eraseCheckBusy && eraseCheck)
        eraseCheck->cancel();
}
