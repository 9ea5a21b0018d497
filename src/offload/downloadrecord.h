#pragma once

#include <QDateTime>
#include <QString>
#include <QVector>

// One CSV file of a complete download and its XXH64.
struct DownloadedFile {
    QString path;
    quint64 xxh64 = 0;
};

// A download in which every dataset the controller announced went into a CSV file.
struct CompleteDownloadEntry {
    QString controller; // the serial port's USB serial number, else the port's name
    qint64 datasets = 0;
    qint32 firstNumber = 0;
    qint32 lastNumber = 0;
    qint64 firstTime = 0; // controller clock, seconds since 1970 UTC
    qint64 lastTime = 0;
    QString folder;
    QVector<DownloadedFile> files;
    QDateTime downloadedAt;
};

// What Erase Memory may rely on: whether every dataset in the controller is in files that are still there, and the
// text that tells it.
struct EraseMemoryCheck {
    bool safe = false;
    QString text;
};

// The record of complete downloads, in the SQLite file of the offload records (tables downloads and
// download_files; the file's conventions are offloaddb's). One object is one connection, for use on one thread.
class DownloadRecord {
public:
    // path: by default OffloadLedger::defaultPath().
    explicit DownloadRecord(const QString& path = QString());
    ~DownloadRecord();
    DownloadRecord(const DownloadRecord&) = delete;
    DownloadRecord& operator=(const DownloadRecord&) = delete;

    // Opens the file and creates the tables on first use; false with errorText otherwise.
    bool open();
    QString errorText() const { return error; }

    bool add(const CompleteDownloadEntry& download);
    // The last complete download from this controller; false when there is none or it cannot be read (errorText).
    bool last(const QString& controller, CompleteDownloadEntry& download);

    // Whether the count datasets the controller holds may be erased: the last complete download from it has that
    // count and each of its files is still there with its hash. count < 0: the controller could not be counted.
    EraseMemoryCheck checkErase(const QString& controller, qint64 count);

private:
    const QString path;
    const QString connection;
    QString error;
    bool opened = false;
};
