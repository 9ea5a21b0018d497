#include "ledger.h"

#include "paths.h"

#include <QAtomicInt>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QVariant>

#include <mutex>

namespace {

constexpr int schemaVersion = 3;

// Qt SQL registers its driver list's clean-up at the list's first use without a guard: two threads that use it
// first at once (three card tasks opening their ledgers) register it twice, and the second clean-up re-registers
// itself at exit for ever, so the process never ends. The first use is made once, here.
void prepareSqlDrivers()
{
    static std::once_flag once;
    std::call_once(once, [] { QSqlDatabase::drivers(); });
}

bool isBusy(const QSqlError& error)
{
    // SQLITE_BUSY and SQLITE_LOCKED, also in their extended forms.
    const int code = error.nativeErrorCode().toInt() & 0xff;
    return error.isValid() && (code == 5 || code == 6);
}

// Runs step again while it fails for a lock that another connection holds, until the busy timeout is up: SQLite
// does not wait by itself where waiting could deadlock two connections.
QSqlError untilNotBusy(const std::function<QSqlError()>& step)
{
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        QSqlError error = step();
        if (!isBusy(error) || waited.elapsed() >= offloaddb::busyTimeoutMs)
            return error;
        QThread::msleep(5);
    }
}

// The schema is this version's (written meanwhile by another connection).
bool isCurrent(const QSqlDatabase& db)
{
    QSqlQuery query(db);
    const bool current =
        query.exec(QStringLiteral("PRAGMA user_version")) && query.next() && query.value(0).toInt() == schemaVersion;
    query.finish();
    return current;
}

// A job's destinations as a JSON array of their texts; empty for none.
QString destinationsText(const QStringList& destinations)
{
    if (destinations.isEmpty())
        return QString("");
    return QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(destinations)).toJson(QJsonDocument::Compact));
}

QStringList destinationsOf(const QString& text)
{
    QStringList destinations;
    const QJsonArray array = QJsonDocument::fromJson(text.toUtf8()).array();
    for (const QJsonValue value : array) {
        if (value.isString())
            destinations << value.toString();
    }
    return destinations;
}

// A copy's xxh64, copy_path, copied_at, xxh128 and destinations from the row's columns from the one at first on;
// false when its hash is no hash, which proves nothing.
bool readCopy(const QSqlQuery& row, int first, LedgerCopy* copy)
{
    bool hex = false;
    copy->xxh64 = row.value(first).toString().toULongLong(&hex, 16);
    if (!hex)
        return false;
    copy->copyPath = row.value(first + 1).toString();
    copy->copiedAt = QDateTime::fromString(row.value(first + 2).toString(), Qt::ISODateWithMs);
    copy->hasXxh128 = parseXxh128(row.value(first + 3).toString(), &copy->xxh128);
    copy->destinations = destinationsOf(row.value(first + 4).toString());
    return true;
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

bool offloaddb::open(const QString& connection, const QString& path, QString* error)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    prepareSqlDrivers();
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
    db.setDatabaseName(path);
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(busyTimeoutMs));
    if (!db.open()) {
        *error = db.lastError().text();
        return false;
    }
    QSqlQuery query(db);
    const QSqlError failed = untilNotBusy([&] {
        if (!query.exec(QStringLiteral("PRAGMA journal_mode=WAL")))
            return query.lastError();
        query.finish();
        return QSqlError();
    });
    if (failed.isValid()) {
        *error = failed.text();
        return false;
    }
    return true;
}

bool offloaddb::write(QSqlDatabase db, const std::function<QSqlError(QSqlDatabase&)>& body, QString* error)
{
    QSqlQuery control(db);
    const QSqlError failed = untilNotBusy([&] {
        // The write lock from the start: a transaction that reads first could find another's write in its way,
        // which SQLite reports at once instead of waiting.
        if (!control.exec(QStringLiteral("BEGIN IMMEDIATE")))
            return control.lastError();
        QSqlError stepError = body(db);
        if (!stepError.isValid() && !control.exec(QStringLiteral("COMMIT")))
            stepError = control.lastError();
        if (stepError.isValid())
            control.exec(QStringLiteral("ROLLBACK"));
        return stepError;
    });
    if (failed.isValid()) {
        *error = failed.text();
        return false;
    }
    return true;
}

OffloadLedger::OffloadLedger(const QString& path) : path(path), connection(uniqueConnectionName())
{
}

bool offloaddb::writeStatements(const QSqlDatabase& db, const QStringList& statements, QString* error)
{
    return write(
        db,
        [&statements](QSqlDatabase& db) {
            QSqlQuery step(db);
            for (const QString& statement : statements) {
                if (!step.exec(statement))
                    return step.lastError();
            }
            return QSqlError();
        },
        error);
}

void offloaddb::close(const QString& connection)
{
    {
        QSqlDatabase db = QSqlDatabase::database(connection, false);
        if (db.isValid())
            db.close();
    }
    QSqlDatabase::removeDatabase(connection);
}

OffloadLedger::~OffloadLedger()
{
    lookup.reset(); // before its connection
    offloaddb::close(connection);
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
    if (!offloaddb::open(connection, path, &error))
        return fail(path, error);
    QSqlDatabase db = QSqlDatabase::database(connection, false);
    QSqlQuery query(db);
    int version = 0;
    const QSqlError read = untilNotBusy([&] {
        if (!query.exec(QStringLiteral("PRAGMA user_version")) || !query.next())
            return query.lastError();
        version = query.value(0).toInt();
        query.finish(); // no read lock kept
        return QSqlError();
    });
    if (read.isValid())
        return fail(path, read.text());
    if (version > schemaVersion)
        return fail(path, QStringLiteral("written by a newer version (schema %1)").arg(version));
    if (version < schemaVersion) {
        QStringList statements;
        if (version < 1)
            statements << QStringLiteral(
                              "CREATE TABLE IF NOT EXISTS copies (id INTEGER PRIMARY KEY, card TEXT NOT NULL, "
                              "card_path TEXT NOT NULL, size INTEGER NOT NULL, modified_ns INTEGER NOT "
                              "NULL, xxh64 TEXT NOT NULL, copy_path TEXT NOT NULL, copied_at TEXT NOT NULL)")
                       << QStringLiteral("CREATE INDEX IF NOT EXISTS copies_by_file ON copies (card, card_path)");
        // Copies recorded before the XXH3 128-bit hash was kept have it empty, and so are their job's destinations
        // before a job could have more than one.
        if (version < 2)
            statements << QStringLiteral("ALTER TABLE copies ADD COLUMN xxh128 TEXT NOT NULL DEFAULT ''");
        statements << QStringLiteral("ALTER TABLE copies ADD COLUMN destinations TEXT NOT NULL DEFAULT ''")
                   << QStringLiteral("PRAGMA user_version = %1").arg(schemaVersion);
        // Another connection may have brought the schema up to date since it was read: then nothing is changed.
        if (!offloaddb::writeStatements(db, statements, &error) && !isCurrent(db))
            return fail(path, error);
    }
    error.clear();
    opened = true;
    return true;
}

bool OffloadLedger::record(const QVector<LedgerCopy>& copies)
{
    if (!opened)
        return false; // errorText tells why it could not be opened
    const bool written = offloaddb::write(
        QSqlDatabase::database(connection, false),
        [&copies](QSqlDatabase& db) {
            QSqlQuery insert(db);
            insert.prepare(
                QStringLiteral("INSERT INTO copies (card, card_path, size, modified_ns, xxh64, copy_path, copied_at, "
                               "xxh128, destinations) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"));
            for (const LedgerCopy& copy : copies) {
                insert.addBindValue(copy.card);
                insert.addBindValue(copy.cardPath);
                insert.addBindValue(copy.size);
                insert.addBindValue(copy.modified);
                insert.addBindValue(hashText(copy.xxh64));
                insert.addBindValue(copy.copyPath);
                insert.addBindValue(copy.copiedAt.toUTC().toString(Qt::ISODateWithMs));
                insert.addBindValue(copy.hasXxh128 ? hashText(copy.xxh128) : QString(""));
                insert.addBindValue(destinationsText(copy.destinations));
                if (!insert.exec())
                    return insert.lastError();
            }
            return QSqlError();
        },
        &error);
    if (!written)
        error = path + QStringLiteral(": ") + error;
    return written;
}

bool OffloadLedger::runLookup(QSqlQuery& lookup)
{
    const QSqlError failed = untilNotBusy([&] { return lookup.exec() ? QSqlError() : lookup.lastError(); });
    if (failed.isValid())
        error = path + QStringLiteral(": ") + failed.text();
    return !failed.isValid();
}

bool OffloadLedger::copiesOf(const QString& card, const QString& cardPath, qint64 size, qint64 modified,
                             QVector<LedgerCopy>* copies)
{
    copies->clear();
    if (!opened)
        return false;
    // Prepared once for all the look-ups of this connection: a job looks up every file of its cards, and parsing
    // the statement cost more than running it.
    if (!lookup) {
        lookup = std::make_unique<QSqlQuery>(QSqlDatabase::database(connection, false));
        lookup->setForwardOnly(true);
        if (!lookup->prepare(
                QStringLiteral("SELECT xxh64, copy_path, copied_at, xxh128, destinations FROM copies WHERE "
                               "card = ? AND card_path = ? AND size = ? AND modified_ns = ? ORDER BY id "
                               "DESC"))) {
            error = path + QStringLiteral(": ") + lookup->lastError().text();
            lookup.reset();
            return false;
        }
    }
    QSqlQuery& lookup = *this->lookup;
    lookup.bindValue(0, card);
    lookup.bindValue(1, cardPath);
    lookup.bindValue(2, size);
    lookup.bindValue(3, modified);
    if (!runLookup(lookup))
        return false;
    while (lookup.next()) {
        LedgerCopy copy;
        if (!readCopy(lookup, 0, &copy))
            continue;
        copy.card = card;
        copy.cardPath = cardPath;
        copy.size = size;
        copy.modified = modified;
        copies->append(copy);
    }
    lookup.finish(); // no read lock kept between look-ups
    return true;
}

QVector<LedgerCopy> CardCopies::of(const QString& cardPath, qint64 size, qint64 modified) const
{
    QVector<LedgerCopy> copies;
    for (const LedgerCopy& copy : byPath.value(cardPath)) {
        if (copy.size == size && copy.modified == modified)
            copies.append(copy);
    }
    return copies;
}

bool OffloadLedger::copiesOfCard(const QString& card, const QStringList& folders, qint64 firstModified,
                                 qint64 lastModified, CardCopies* copies)
{
    *copies = CardCopies();
    if (!opened)
        return false;
    if (folders.isEmpty())
        return true;
    // Only the rows of these folders and of modification times the card's files have come back: the rows of other
    // destinations and of files the card held before are the card's history, which grows with every job. Of rows
    // that name one copy again, the latest counts, as it is the one a look-up from the latest down reaches first; a
    // hash that is no hash proves nothing, so such a row stands for nothing.
    QStringList below;
    for (int i = 0; i < folders.size(); ++i)
        below << QStringLiteral("instr(copy_path, ?) = 1");
    QSqlQuery lookup(QSqlDatabase::database(connection, false));
    lookup.setForwardOnly(true);
    if (!lookup.prepare(QStringLiteral("SELECT card_path, size, modified_ns, xxh64, copy_path, copied_at, xxh128, "
                                       "destinations, max(id) AS latest FROM copies WHERE card = ? AND modified_ns "
                                       "BETWEEN ? AND ? AND length(xxh64) BETWEEN 1 AND 16 AND xxh64 NOT GLOB "
                                       "'*[^0-9a-fA-F]*' AND (%1) GROUP BY card_path, size, modified_ns, copy_path "
                                       "ORDER BY latest DESC")
                            .arg(below.join(QStringLiteral(" OR "))))) {
        error = path + QStringLiteral(": ") + lookup.lastError().text();
        return false;
    }
    lookup.addBindValue(card);
    lookup.addBindValue(firstModified);
    lookup.addBindValue(lastModified);
    for (const QString& folder : folders)
        lookup.addBindValue(QDir::cleanPath(folder) + QLatin1Char('/'));
    if (!runLookup(lookup))
        return false;
    while (lookup.next()) {
        LedgerCopy copy;
        if (!readCopy(lookup, 3, &copy))
            continue;
        copy.card = card;
        copy.cardPath = lookup.value(0).toString();
        copy.size = lookup.value(1).toLongLong();
        copy.modified = lookup.value(2).toLongLong();
        copies->byPath[copy.cardPath].append(copy);
        ++copies->count;
    }
    lookup.finish();
    return true;
}

bool OffloadLedger::copiesIn(const QString& folder, const QDateTime& before, QVector<LedgerCopy>* copies)
{
    if (!opened)
        return false;
    QSqlQuery lookup(QSqlDatabase::database(connection, false));
    lookup.prepare(QStringLiteral("SELECT card, card_path, size, modified_ns, xxh64, copy_path, copied_at, xxh128, "
                                  "destinations FROM copies WHERE instr(copy_path, ?) = 1 ORDER BY id"));
    lookup.addBindValue(QDir::cleanPath(folder) + QLatin1Char('/'));
    if (!lookup.exec()) {
        error = path + QStringLiteral(": ") + lookup.lastError().text();
        return false;
    }
    while (lookup.next()) {
        LedgerCopy copy;
        copy.card = lookup.value(0).toString();
        copy.cardPath = lookup.value(1).toString();
        copy.size = lookup.value(2).toLongLong();
        copy.modified = lookup.value(3).toLongLong();
        copy.xxh64 = lookup.value(4).toString().toULongLong(nullptr, 16);
        copy.copyPath = lookup.value(5).toString();
        copy.copiedAt = QDateTime::fromString(lookup.value(6).toString(), Qt::ISODateWithMs);
        copy.hasXxh128 = parseXxh128(lookup.value(7).toString(), &copy.xxh128);
        copy.destinations = destinationsOf(lookup.value(8).toString());
        if (copy.copiedAt.isValid() && copy.copiedAt < before)
            copies->append(copy);
    }
    return true;
}
