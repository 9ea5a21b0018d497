/*
 * Stores verified copies as rows of an SQLite table and checks card files against them. open() has
 * to succeed before record() or countUnverified() do any work; until then both return their
 * failure value. The object keeps only the name of its Qt connection, and the methods fetch the
 * handle by that name. Failures leave their text in error.
 */
#include "ledger.h"

#include "paths.h"

#include <QAtomicInt>
#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <mutex>

namespace {

constexpr int schemaVersion = 1;

// Qt SQL registers its driver list's clean-up at the list's first use without a guard: two threads that use it
// first at once (three card tasks opening their ledgers) register it twice, and the second clean-up re-registers
// itself at exit for ever, so the process never ends. The first use is made once, here.
void prepareSqlDrivers()
{
    static std::once_flag once;
    std::call_once(once, [] { QSqlDatabase::drivers(); });
}

QString uniqueConnectionName()
{
    // Qt keeps connections in one process-wide list, and adding one under a name in use replaces
    // the older one. The counter gives each object its own name: marovex-ledger-0, then
    // marovex-ledger-1.
    static QAtomicInt counter;
    return QStringLiteral("marovex-ledger-%1").arg(counter.fetchAndAddRelaxed(1));
}

} // namespace

OffloadLedger::OffloadLedger(const QString& path) : path(path), connection(uniqueConnectionName())
{
}

OffloadLedger::~OffloadLedger()
{
    {
        // The handle lives in an inner block because removeDatabase() expects that no QSqlDatabase
        // for the connection is still in use. The false argument fetches the connection without
        // opening it.
        QSqlDatabase db = QSqlDatabase::database(connection, false);
        if (db.isValid())
            db.close();
    }
    QSqlDatabase::removeDatabase(connection);
}

QString OffloadLedger::defaultPath()
{
    return QDir(getApplicationSupportPath()).filePath(QStringLiteral("offloads.sqlite"));
}

// Returns false so that callers can return its result directly. It also clears opened, which makes
// later calls stop early; a failed insert, commit or lookup sets error alone and leaves the ledger
// usable.
bool OffloadLedger::fail(const QString& what, const QString& reason)
{
    error = what + QStringLiteral(": ") + reason;
    opened = false;
    return false;
}

bool OffloadLedger::open()
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    prepareSqlDrivers();
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
    db.setDatabaseName(path);
    // A ledger held by someone else is waited for a moment, never for long: it must not hold up a copy job.
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=2000"));
    if (!db.open())
        return fail(path, db.lastError().text());
    QSqlQuery query(db);
    // A database that was just created reports user_version 0, which is below schemaVersion and
    // leads to the table creation below.
    if (!query.exec(QStringLiteral("PRAGMA user_version")) || !query.next())
        return fail(path, query.lastError().text());
    const int version = query.value(0).toInt();
    // Checked before the journal mode is set and before any table is touched, so a file with a
    // higher schema number is not altered.
    if (version > schemaVersion)
        return fail(path, QStringLiteral("written by a newer version (schema %1)").arg(version));
    if (!query.exec(QStringLiteral("PRAGMA journal_mode=WAL")))
        return fail(path, query.lastError().text());
    if (version < schemaVersion) {
        // BEGIN IMMEDIATE takes the write lock at once. Two openers that both read version 0 run
        // these statements one after the other, and IF NOT EXISTS lets the second pass through.
        // The version is set inside the transaction, so it is not raised without the table.
        const char* const schema[] = {
            "BEGIN IMMEDIATE",
            // NOLINTNEXTLINE(bugprone-suspicious-missing-comma): one statement over three lines
            "CREATE TABLE IF NOT EXISTS copies (id INTEGER PRIMARY KEY, card TEXT NOT NULL, card_path TEXT NOT NULL, "
            "size INTEGER NOT NULL, modified_ns INTEGER NOT NULL, xxh64 TEXT NOT NULL, copy_path TEXT NOT NULL, "
            "copied_at TEXT NOT NULL)",
            "CREATE INDEX IF NOT EXISTS copies_by_file ON copies (card, card_path)",
            "PRAGMA user_version = 1",
            "COMMIT",
        };
        for (const char* statement : schema) {
            if (!query.exec(QString::fromLatin1(statement))) {
                // The reason is read first because running ROLLBACK on the same query replaces its
                // last error.
                const QString reason = query.lastError().text();
                query.exec(QStringLiteral("ROLLBACK"));
                return fail(path, reason);
            }
        }
    }
    opened = true;
    return true;
}

// Writes the whole list in one transaction: a failed insert or commit rolls back, so no part of
// the list is kept. An empty list succeeds without adding a row.
bool OffloadLedger::record(const QVector<LedgerCopy>& copies)
{
    if (!opened)
        return false; // errorText tells why it could not be opened
    QSqlDatabase db = QSqlDatabase::database(connection, false);
    if (!db.transaction())
        return fail(path, db.lastError().text());
    QSqlQuery insert(db);
    insert.prepare(
        QStringLiteral("INSERT INTO copies (card, card_path, size, modified_ns, xxh64, copy_path, copied_at) "
                       "VALUES (?, ?, ?, ?, ?, ?, ?)"));
    for (const LedgerCopy& copy : copies) {
        // The values are bound by position, so their order has to match the column list in the
        // INSERT statement.
        insert.addBindValue(copy.card);
        insert.addBindValue(copy.cardPath);
        insert.addBindValue(copy.size);
        insert.addBindValue(copy.modified);
        // Stored as text because SQLite integers are signed and the hash uses all 64 bits. The
        // width is fixed at 16 hexadecimal digits, so 0xab becomes 00000000000000ab.
        insert.addBindValue(QStringLiteral("%1").arg(copy.xxh64, 16, 16, QLatin1Char('0')));
        insert.addBindValue(copy.copyPath);
        insert.addBindValue(copy.copiedAt.toUTC().toString(Qt::ISODateWithMs));
        if (!insert.exec()) {
            const QString reason = insert.lastError().text();
            db.rollback();
            error = path + QStringLiteral(": ") + reason;
            return false;
        }
    }
    if (!db.commit()) {
        const QString reason = db.lastError().text();
        db.rollback();
        error = path + QStringLiteral(": ") + reason;
        return false;
    }
    return true;
}

int OffloadLedger::countUnverified(const QString& card, const QVector<CardFile>& files)
{
    if (!opened)
        return -1;
    QSqlQuery lookup(QSqlDatabase::database(connection, false));
    lookup.prepare(QStringLiteral(
        "SELECT copy_path FROM copies WHERE card = ? AND card_path = ? AND size = ? AND modified_ns = ?"));
    int unverified = 0;
    for (const CardFile& file : files) {
        lookup.addBindValue(card);
        lookup.addBindValue(file.cardPath);
        lookup.addBindValue(file.size);
        lookup.addBindValue(file.modified);
        if (!lookup.exec()) {
            error = path + QStringLiteral(": ") + lookup.lastError().text();
            return -1;
        }
        // Nothing in the table forbids several rows for one file, so the rows are tried until one
        // names a copy that is still there with the right size. The copy's content is not hashed
        // again.
        bool copied = false;
        while (!copied && lookup.next()) {
            const QFileInfo copy(lookup.value(0).toString());
            copied = copy.isFile() && copy.size() == file.size;
        }
        // The loop above can stop with rows unread; finish() releases the statement before the
        // next file's values are bound.
        lookup.finish();
        unverified += copied ? 0 : 1;
    }
    return unverified;
}
