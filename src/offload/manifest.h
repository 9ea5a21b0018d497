#pragma once

#include "xxh64.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVector>

// One verified copy as an ASC MHL manifest lists it.
struct ManifestEntry {
    QString path; // relative to the destination root, with "/" separators
    qint64 size = 0;
    QDateTime lastModified; // the copy's
    quint64 xxh64 = 0;
    QDateTime hashDate;
    Xxh128Value xxh128 = {}; // listed beside the XXH64 when hasXxh128
    bool hasXxh128 = false;
};

struct ManifestResult {
    QString manifestPath; // empty when nothing was written
    QString error;        // why the manifest or the chain could not be written; empty when all went well
};

// The chain's lock between processes and threads: an exclusive lock on "ascmhl/.ascmhl_chain.lock" (made with the
// folder when missing), held while a generation is numbered, published and chained, so that jobs writing at once
// get consecutive generations and each stays in the chain. The lock file goes again when the lock is given up.
class ManifestChainLock {
public:
    explicit ManifestChainLock(const QString& destinationRoot);
    ~ManifestChainLock();
    ManifestChainLock(const ManifestChainLock&) = delete;
    ManifestChainLock& operator=(const ManifestChainLock&) = delete;

    bool held() const { return descriptor >= 0; }
    QString errorText() const { return error; } // why it is not held

private:
    int descriptor = -1;
    QString lockPath;
    QString error;
};

// Writes the next ASC MHL 2.0 generation of destinationRoot: "ascmhl/NNNN_<folder name>_<UTC time>Z.mhl" listing
// entries, and appends it to "ascmhl/ascmhl_chain.xml" with the C4 ID of its bytes, under the chain's lock. Earlier
// generations stay as they are; neither file is ever seen half-written under its name. A chain that is missing
// while manifests are there is first built again from them, in the order of their numbers, and logged.
ManifestResult writeManifestGeneration(const QString& destinationRoot, const QVector<ManifestEntry>& entries,
                                       const QDateTime& created, const QString& toolVersion);
// The same with the chain's lock already held by the caller.
ManifestResult writeManifestGeneration(const ManifestChainLock& lock, const QString& destinationRoot,
                                       const QVector<ManifestEntry>& entries, const QDateTime& created,
                                       const QString& toolVersion);

// The manifest document itself.
QByteArray manifestXml(const QVector<ManifestEntry>& entries, const QDateTime& created, const QString& hostName,
                       const QString& toolVersion);

// The C4 ID of bytes: "c4" and their SHA-512 in base 58, padded with "1" to 90 characters.
QString c4Id(const QByteArray& bytes);

// An ISO 8601 date and time with its offset from UTC, as manifests write them ("2024-05-01T14:03:07+02:00").
QString isoDateTime(const QDateTime& time);

// A generation as the chain lists it.
struct ManifestGeneration {
    int sequence = 0;
    QString name; // the manifest's file name in "ascmhl"
    QString c4;   // the C4 ID of its bytes when it was written
};

// "<destinationRoot>/ascmhl", where the generations and their chain are.
QString manifestFolder(const QString& destinationRoot);

// The generations "ascmhl/ascmhl_chain.xml" lists: true with none when there is no chain, false when it exists but
// cannot be read as one.
bool readManifestChain(const QString& destinationRoot, QVector<ManifestGeneration>* generations);

// One file as a manifest lists it.
struct ListedFile {
    QString path;     // as listed: relative to the destination root, "/" separators
    qint64 size = -1; // -1 when not listed
    bool hasXxh64 = false;
    quint64 xxh64 = 0;
    bool hasXxh128 = false;
    Xxh128Value xxh128;
};

// The files an ASC MHL 2.0 manifest lists, with their XXH64 and XXH3 128-bit hashes where given; false with the reason
// when content is no such manifest. A document type declaration is refused: manifests have none, and its entities could
// make a small file huge.
bool readManifest(const QByteArray& content, QVector<ListedFile>* files, QString* error);
