#pragma once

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
};

struct ManifestResult {
    QString manifestPath; // empty when nothing was written
    QString error;        // why the manifest or the chain could not be written; empty when all went well
};

// Writes the next ASC MHL 2.0 generation of destinationRoot: "ascmhl/NNNN_<folder name>_<UTC time>Z.mhl" listing
// entries, and appends it to "ascmhl/ascmhl_chain.xml" with the C4 ID of its bytes. Earlier generations stay as
// they are; neither file is ever seen half-written under its name.
ManifestResult writeManifestGeneration(const QString& destinationRoot, const QVector<ManifestEntry>& entries,
                                       const QDateTime& created, const QString& toolVersion);

// The manifest document itself.
QByteArray manifestXml(const QVector<ManifestEntry>& entries, const QDateTime& created, const QString& hostName,
                       const QString& toolVersion);

// The C4 ID of bytes: "c4" and their SHA-512 in base 58, padded with "1" to 90 characters.
QString c4Id(const QByteArray& bytes);

// An ISO 8601 date and time with its offset from UTC, as manifests write them ("2024-05-01T14:03:07+02:00").
QString isoDateTime(const QDateTime& time);
