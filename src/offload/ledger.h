#pragma once

#include "xxh64.h"

#include <QDateTime>
#include <QHash>
#include <QSqlDatabase>
#include <QSqlError>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>
#include <memory>

class QSqlQuery;

// The conventions of the SQLite file that the offload records share ("offloads.sqlite"), for each class that keeps a
// table in it. Writers at the same moment (the three cards of a job, jobs of other windows) wait for each other:
// every write takes the write lock at its start (BEGIN IMMEDIATE), the busy timeout is far longer than any of the
// short transactions, and a write that still finds the file busy is tried again until that time is up.
namespace offloaddb {
constexpr int busyTimeoutMs = 10000;
// Adds the connection (QSQLITE, busy timeout) and opens it in WAL mode; false with the reason otherwise.
bool open(const QString& connection, const QString& path, QString* error);
// Runs body in one write transaction; body returns the error of the statement that failed (none: commit). A busy
// file is waited for; false with the reason when the write could not be made.
bool write(QSqlDatabase db, const std::function<QSqlError(QSqlDatabase&)>& body, QString* error);
// Runs the statements (a schema) in one write transaction, as write does.
bool writeStatements(const QSqlDatabase& db, const QStringList& statements, QString* error);
// Closes and removes the connection that open added.
void close(const QString& connection);
} // namespace offloaddb

// One verified copy as the ledger keeps it.
struct LedgerCopy {
    QString card; // cardIdentity() of the card
    // The paths are texts of the file system's bytes that lose nothing: the UTF-8 text, or for a name that is no
    // valid UTF-8 an escaped form (cards' cardPathText, which cardPathBytes reverses).
    QString cardPath; // the file's path relative to the card's folder
    qint64 size = 0;
    qint64 modified = 0; // the card file's modification time, nanoseconds since the epoch
    quint64 xxh64 = 0;
    QString copyPath; // absolute, the same kind of text
    QDateTime copiedAt;
    Xxh128Value xxh128 = {}; // XXH3 128-bit, for copies recorded with it (hasXxh128)
    bool hasXxh128 = false;
    // Every destination the job that made the copy wrote to (absolute, the same kind of text as copyPath): a card
    // file counts as copied once each of them holds a verified copy. Empty for copies recorded before jobs had more
    // than one: the copy's own destination alone.
    QStringList destinations = {};
};

// The copies the ledger holds of one card's files in some folders, read in one look-up: a job checks each of the
// card's files against them instead of asking the ledger for each.
class CardCopies {
public:
    // The copies of the card file with this path (its lossless text), size and modification time, the latest first.
    QVector<LedgerCopy> of(const QString& cardPath, qint64 size, qint64 modified) const;
    int size() const { return count; }

private:
    friend class OffloadLedger;
    QHash<QString, QVector<LedgerCopy>> byPath; // each path's copies, the latest first
    int count = 0;
};

// The record of verified copies: an SQLite database (WAL mode) that the copy jobs add to and the erase check
// reads. One object is one connection, for use on one thread.
class OffloadLedger {
public:
    explicit OffloadLedger(const QString& path = defaultPath());
    ~OffloadLedger();
    OffloadLedger(const OffloadLedger&) = delete;
    OffloadLedger& operator=(const OffloadLedger&) = delete;

    // "offloads.sqlite" in the application's support folder.
    static QString defaultPath();

    // Opens the database and creates its tables on first use; false (with errorText) when the file is locked,
    // damaged or of a newer schema.
    bool open();
    QString errorText() const { return error; }

    bool record(const QVector<LedgerCopy>& copies);

    // Every copy recorded of the card file with this path, size and modification time, the latest first; false
    // (with errorText) when the ledger cannot be read.
    bool copiesOf(const QString& card, const QString& cardPath, qint64 size, qint64 modified,
                  QVector<LedgerCopy>* copies);

    // The copies of the card's files recorded below one of folders (absolute paths) whose modification time lies
    // from firstModified to lastModified: of each card file's copies under one path only the latest. One look-up for
    // the whole card; false (with errorText) when the ledger cannot be read.
    bool copiesOfCard(const QString& card, const QStringList& folders, qint64 firstModified, qint64 lastModified,
                      CardCopies* copies);

    // The copies recorded below folder (an absolute path) before the time given; false (with errorText) when the
    // ledger cannot be read.
    bool copiesIn(const QString& folder, const QDateTime& before, QVector<LedgerCopy>* copies);

private:
    bool fail(const QString& what, const QString& reason);
    // Runs a prepared look-up, waiting while another connection writes; false with errorText when it failed.
    bool runLookup(QSqlQuery& lookup);

    const QString path;
    const QString connection;
    QString error;
    bool opened = false;
    std::unique_ptr<QSqlQuery> lookup; // copiesOf's statement, prepared at its first use
};
