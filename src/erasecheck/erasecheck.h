#pragma once

#include "copyjobstate.h"
#include "outcome.h"

#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>
#include <memory>

// One card's report while it is checked, as (card, from, to, value, text, outcome): value below to means still busy
// (Running), and the card's last report is (0, 1, 1): Done when every file has a verified copy, Warned when some have
// none, Partial when cancelled, Failed when the record of earlier copies could not be read.
using EraseCheckProgress =
    std::function<void(int card, int from, int to, int value, const QString& text, Outcome outcome)>;

struct EraseCheckHooks {
    EraseCheckProgress progress; // optional
    // Optional: Cancel and the bytes behind the bars, speeds and times left; a check without one has its own.
    std::shared_ptr<CopyJobState> job;
    QString ledgerPath; // the ledger of verified copies; OffloadLedger::defaultPath() when empty
};

// What the check found on one card.
struct CardEraseCheck {
    int card = 0;
    QString folder;
    bool erasable = false;      // a folder that Erase Cards erases: chosen, there, not protected
    bool ledgerReadable = true; // false: no file could be proven copied
    bool cancelled = false;
    int files = 0;                      // the files erasing would remove: every regular file but preparation's own
    QStringList unverified;             // their paths on the card without a verified copy, in the listing's order
    QStringList unreadableDestinations; // folders holding recorded copies that cannot be read now

    bool allVerified() const { return erasable && ledgerReadable && !cancelled && unverified.isEmpty(); }
    // How the card's check ended, as its last report tells it.
    Outcome outcome() const;
    // "Card 1: all 5 files have verified copies." or "Card 1: 2 of 5 files have no verified copy:" with up to ten
    // names (indented) and "and 3 more", then a line per destination that cannot be read now.
    QStringList lines() const;
};

struct EraseCheckResult {
    QVector<CardEraseCheck> cards; // card 1 to 3, in order
    QString ledgerError;           // why the ledger could not be read; empty when it was
    bool cancelled = false;

    // Some erasable card holds a file without a verified copy, or the check could not tell.
    bool confirmNeeded() const;
    // The lines of the erasable cards, after "The record of earlier copies could not be read." when it could not.
    QStringList lines() const;
};

// Reads before Erase Cards whether every file on each card (cardFolders: cards 1 to 3, an empty folder for none)
// has a verified copy in every destination of a job that copied it (a backup folder too): for each, a ledger row of
// the same card, path, size and modification time, whose copy, read again now from its device, still has the row's
// XXH64, and the card file, read again now, has that XXH64 too. A file the copy
// job does not copy never has one. The cards are checked at once, each on a thread of its own that reads the card
// while another reads its copies. Cancel (the job's) stops every card after the block in hand; its files then
// count as without a verified copy. Reports run on the card's bytes to read ("Checking Card 1: 1.2 GB of 38.2 GB,
// 85.3 MB/s, 7 min left") and end with "Checked." or "Cancelled.".
EraseCheckResult checkCardsBeforeErase(const QStringList& cardFolders, const EraseCheckHooks& hooks);
