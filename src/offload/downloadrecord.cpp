/*
 * Keeps complete downloads and the hashes of their files in SQLite, and decides from them whether
 * a controller's datasets may be erased. A successful open() must come first: add() and last()
 * return false until it has set opened. The methods share one named connection, which they look up
 * by name, and a failed database step leaves its text in error, prefixed with the path.
 * checkErase() builds on last() and then reads the listed files again, so a yes rests on what is
 * on disk now and not on the tables alone.
 */
#include "downloadrecord.h"

#include "ledger.h"
#include "regularfile.h"
#include "xxh64.h"

#include <QAtomicInt>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <vector>

namespace {

// Qt registers connections by name for the whole process, and adding a name again replaces the
// earlier connection. The atomic counter keeps the names apart even when objects are made on
// several threads at once.
QString uniqueConnectionName()
{
    static QAtomicInt counter;
    return QStringLiteral("marovex-downloads-%1").arg(counter.fetchAndAddRelaxed(1));
}

// Whether the file at path is a regular file with this hash, read whole.
bool sameHash(const QString& path, quint64 expected)
{
    QFile file;
    if (!openRegularFile(file, path))
        return false;
    // 1 MiB, on the heap because a buffer of that size could overflow a thread's stack.
    std::vector<char> buffer(1 << 20);
    quint64 hash = 0;
    qint64 bytes = 0;
    return hashDescriptor(file.handle(), buffer.data(), buffer.size(), &hash, &bytes) && hash == expected;
}

} // namespace

DownloadRecord::DownloadRecord(const QString& path)
    : path(path.isEmpty() ? OffloadLedger::defaultPath() : path), connection(uniqueConnectionName())
{
}

DownloadRecord::~DownloadRecord()
{
    offloaddb::close(connection);
}

bool DownloadRecord::open()
{
    if (!offloaddb::open(connection, path, &error)) {
        error = path + QStringLiteral(": ") + error;
        return false;
    }
    // With false, a closed connection is handed back as it is instead of being opened implicitly.
    QSqlDatabase db = QSqlDatabase::database(connection, false);
    {
        // Created once: later opens only read, so that none takes the write lock for nothing.
        QSqlQuery query(db);
        // Both tables must be there: a count of 0 or 1, or a query that fails, goes on to the
        // creation below. The block ends the query before that write begins.
        if (query.exec(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name IN "
                                      "('downloads', 'download_files')")) &&
            query.next() && query.value(0).toInt() == 2) {
            opened = true;
            return true;
        }
    }
    // All four statements share one transaction. IF NOT EXISTS lets them pass when another
    // connection created the tables after the check above.
    const bool created = offloaddb::writeStatements(
        db,
        {QStringLiteral("CREATE TABLE IF NOT EXISTS downloads (id INTEGER PRIMARY KEY, controller TEXT NOT NULL, "
                        "datasets INTEGER NOT NULL, first_number INTEGER NOT NULL, first_time INTEGER NOT NULL, "
                        "last_number INTEGER NOT NULL, last_time INTEGER NOT NULL, folder TEXT NOT NULL, "
                        "downloaded_at TEXT NOT NULL)"),
         QStringLiteral("CREATE INDEX IF NOT EXISTS downloads_by_controller ON downloads (controller, id)"),
         QStringLiteral("CREATE TABLE IF NOT EXISTS download_files (download INTEGER NOT NULL REFERENCES downloads "
                        "(id), path TEXT NOT NULL, xxh64 TEXT NOT NULL)"),
         QStringLiteral("CREATE INDEX IF NOT EXISTS download_files_by_download ON download_files (download)")},
        &error);
    if (!created) {
        error = path + QStringLiteral(": ") + error;
        return false;
    }
    opened = true;
    return true;
}

bool DownloadRecord::add(const CompleteDownloadEntry& download)
{
    if (!opened)
        return false;
    // offloaddb::write rolls back and runs this body again from the start when the database is
    // busy, so it must change nothing outside db.
    const bool written = offloaddb::write(
        QSqlDatabase::database(connection, false),
        [&download](QSqlDatabase& db) {
            QSqlQuery insert(db);
            insert.prepare(QStringLiteral(
                "INSERT INTO downloads (controller, datasets, first_number, first_time, last_number, last_time, "
                "folder, downloaded_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"));
            insert.addBindValue(download.controller);
            insert.addBindValue(download.datasets);
            insert.addBindValue(download.firstNumber);
            insert.addBindValue(download.firstTime);
            insert.addBindValue(download.lastNumber);
            insert.addBindValue(download.lastTime);
            insert.addBindValue(download.folder);
            insert.addBindValue(download.downloadedAt.toUTC().toString(Qt::ISODateWithMs));
            if (!insert.exec())
                return insert.lastError();
            // SQLite keeps the last row id per connection, so it is read before the file inserts
            // below change it.
            const QVariant id = insert.lastInsertId();
            QSqlQuery file(db);
            file.prepare(QStringLiteral("INSERT INTO download_files (download, path, xxh64) VALUES (?, ?, ?)"));
            for (const DownloadedFile& written : download.files) {
                file.addBindValue(id);
                file.addBindValue(written.path);
                // Stored as text because SQLite integers are signed 64-bit and the upper half of
                // the hash's range would not fit; last() reads it back in base 16.
                file.addBindValue(hashText(written.xxh64));
                if (!file.exec())
                    return file.lastError();
            }
            return QSqlError();
        },
        &error);
    if (!written)
        error = path + QStringLiteral(": ") + error;
    return written;
}

bool DownloadRecord::last(const QString& controller, CompleteDownloadEntry& download)
{
    if (!opened)
        return false;
    QSqlDatabase db = QSqlDatabase::database(connection, false);
    QSqlQuery query(db);
    // The newest entry is the one with the highest id, not the latest downloaded_at, so a changed
    // computer clock does not alter the choice.
    query.prepare(QStringLiteral("SELECT id, datasets, first_number, first_time, last_number, last_time, folder, "
                                 "downloaded_at FROM downloads WHERE controller = ? ORDER BY id DESC LIMIT 1"));
    query.addBindValue(controller);
    if (!query.exec()) {
        error = path + QStringLiteral(": ") + query.lastError().text();
        return false;
    }
    // Having no entry is no database error, so error is left untouched.
    if (!query.next())
        return false;
    const QVariant id = query.value(0);
    download.controller = controller;
    download.datasets = query.value(1).toLongLong();
    download.firstNumber = query.value(2).toInt();
    download.firstTime = query.value(3).toLongLong();
    download.lastNumber = query.value(4).toInt();
    download.lastTime = query.value(5).toLongLong();
    download.folder = query.value(6).toString();
    download.downloadedAt = QDateTime::fromString(query.value(7).toString(), Qt::ISODateWithMs);
    query.finish();
    QSqlQuery files(db);
    files.prepare(QStringLiteral("SELECT path, xxh64 FROM download_files WHERE download = ? ORDER BY rowid"));
    files.addBindValue(id);
    // On a failure here download is already partly filled, so callers may use it only when true is
    // returned.
    if (!files.exec()) {
        error = path + QStringLiteral(": ") + files.lastError().text();
        return false;
    }
    download.files.clear();
    while (files.next())
        download.files.append({files.value(0).toString(), files.value(1).toString().toULongLong(nullptr, 16)});
    return true;
}

EraseMemoryCheck DownloadRecord::checkErase(const QString& controller, qint64 count)
{
    const QString notDownloaded =
        QStringLiteral("The %1 datasets in the controller have not all been downloaded: erasing them loses them.");
    if (count < 0)
        return {false, QStringLiteral("The datasets in the controller could not be counted: erasing them may lose "
                                      "them.")};
    if (count == 0)
        return {true, QStringLiteral("The controller holds no datasets.")};
    // Anything but an exact match refuses: with 1200 datasets recorded, a controller holding 1250
    // has new ones, and one holding 1100 is not in the recorded state. An unopened or unreadable
    // record refuses too, as last() returns false.
    CompleteDownloadEntry download;
    if (!last(controller, download) || download.datasets != count)
        return {false, notDownloaded.arg(count)};
    // Each file is read whole, so this takes time in proportion to the download's size; the first
    // file missing or changed ends it.
    for (const DownloadedFile& file : qAsConst(download.files)) {
        if (!sameHash(file.path, file.xxh64))
            return {false, notDownloaded.arg(count)};
    }
    // The date and folder go in through one two-argument arg() call, so a folder name containing
    // something like %2 is not taken for a placeholder.
    return {true, QStringLiteral("All %1 datasets were downloaded on %2 into %3.")
                      .arg(count)
                      .arg(download.downloadedAt.toLocalTime().toString(QStringLiteral("yyyy-MM-dd hh:mm")),
                           download.folder)};
}
