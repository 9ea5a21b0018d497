#pragma once

// Takes and downloads as the rig leaves them: JPEG copies whose DateTimeOriginal Exiv2 writes, movies with a real
// 'mvhd' box, and CSV files written by the download's own writer from data sentences.

#include "tasks.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVector>
#include <QtEndian>

#include <cmath>

#include "exiv2support.h"

namespace sensorfixture {

// 2024-05-03 10:00:00 on the cameras' clocks, read as UTC.
inline qint64 cameraStart()
{
    return QDateTime(QDate(2024, 5, 3), QTime(10, 0), Qt::UTC).toSecsSinceEpoch();
}

inline bool writeFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

inline QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A small JPEG; with a valid seconds value its DateTimeOriginal reads as that time.
inline bool writeJpeg(const QString& path, qint64 seconds, bool withTime = true)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QImage image(16, 8, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    if (!image.save(path, "JPG"))
        return false;
    if (!withTime)
        return true;
    try {
        prepareExiv2();
        auto picture = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
        picture->readMetadata();
        const QString text =
            QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC).toString(QStringLiteral("yyyy:MM:dd hh:mm:ss"));
        picture->exifData()["Exif.Photo.DateTimeOriginal"] = text.toStdString();
        picture->writeMetadata();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

inline QByteArray box(const char* type, const QByteArray& payload)
{
    QByteArray header(8, '\0');
    qToBigEndian<quint32>(quint32(payload.size() + 8), header.data());
    header.replace(4, 4, type, 4);
    return header + payload;
}

// A movie file as cameras write it: 'ftyp', then the media data, then 'moov' with its 'mvhd' (version 0 or 1) and
// a track box; with largeMedia the media box states its size in 64 bits.
inline QByteArray movieBytes(qint64 created, int version = 0, bool largeMedia = false)
{
    const quint64 since1904 = created > 0 ? quint64(created + 2082844800) : 0;
    QByteArray mvhd(version == 1 ? 112 : 100, '\0');
    mvhd[0] = char(version);
    if (version == 1) {
        qToBigEndian<quint64>(since1904, mvhd.data() + 4);
        qToBigEndian<quint64>(since1904, mvhd.data() + 12);
    } else {
        qToBigEndian<quint32>(quint32(since1904), mvhd.data() + 4);
        qToBigEndian<quint32>(quint32(since1904), mvhd.data() + 8);
    }
    QByteArray media(4000, '\x17');
    QByteArray mediaBox;
    if (largeMedia) {
        mediaBox = QByteArray(16, '\0');
        qToBigEndian<quint32>(1, mediaBox.data());
        mediaBox.replace(4, 4, "mdat", 4);
        qToBigEndian<quint64>(quint64(media.size()) + 16, mediaBox.data() + 8);
        mediaBox += media;
    } else {
        mediaBox = box("mdat", media);
    }
    return box("ftyp", QByteArrayLiteral("qt  \0\0\0\0qt  ")) + mediaBox +
           box("moov", box("mvhd", mvhd) + box("trak", box("tkhd", QByteArray(84, '\0'))));
}

inline QString dataSentence(int number, int flags, qint64 time, const QString& values)
{
    const QByteArray body =
        QStringLiteral("PMVXDATA,%1,%2,%3,%4,").arg(number).arg(flags).arg(time).arg(values).toLatin1();
    unsigned sum = 0;
    for (char c : body)
        sum ^= quint8(c);
    return QStringLiteral("$%1*%2").arg(QString::fromLatin1(body)).arg(sum, 2, 16, QLatin1Char('0')).toUpper();
}

// What the fixture's sensors read i seconds into a period.
inline QString loggedValues(int i)
{
    return QStringLiteral("%1,%2,%3,%4,%5,0.000")
        .arg(10.0 + 0.1 * i, 0, 'f', 2)
        .arg(20.0 - 0.01 * i, 0, 'f', 2)
        .arg(std::fmod(3.0 * i, 360.0), 0, 'f', 1)
        .arg(1.5, 0, 'f', 1)
        .arg(-2.0, 0, 'f', 1);
}

struct LoggedEvent {
    char kind = 'p';
    qint64 time = 0; // controller time
    QString values;  // the event record's fields; empty: those of the second it falls in
};

// One logging period from start: a dataset each second for seconds seconds, and an event record of its own
// after the dataset of each event's second.
inline QStringList periodSentences(qint64 start, int seconds, const QVector<LoggedEvent>& events, int* number)
{
    QStringList lines{dataSentence(++*number, 1, start, loggedValues(0))};
    for (int i = 1; i <= seconds; ++i) {
        const qint64 time = start + i;
        lines << dataSentence(++*number, 0, time & 0xFFFF, loggedValues(i));
        for (const LoggedEvent& event : events) {
            if (event.time == time)
                lines << dataSentence(++*number, event.kind == 'v' ? 2 + 8 : 2 + 16, time & 0xFFFF,
                                      event.values.isEmpty() ? loggedValues(i) : event.values);
        }
    }
    return lines;
}

// The copy job's names: "<stem>_<project>_cam<N>.<ext>".
inline QString copyPath(const QString& folder, const QString& stem, int camera, const char* ext)
{
    return QStringLiteral("%1/%2_reef_cam%3.%4").arg(folder, stem).arg(camera).arg(QLatin1String(ext));
}

inline bool writePhotoTake(const QString& folder, const QString& stem, qint64 seconds)
{
    for (int camera = 1; camera <= 3; ++camera) {
        if (!writeJpeg(copyPath(folder, stem, camera, "JPG"), seconds))
            return false;
    }
    return true;
}

inline bool writeVideoTake(const QString& folder, const QString& stem, qint64 seconds)
{
    for (int camera = 1; camera <= 3; ++camera) {
        if (!writeFile(copyPath(folder, stem, camera, "MOV"), movieBytes(seconds)))
            return false;
    }
    return true;
}

// Every file below folder with its content, for telling that nothing changed.
inline QMap<QString, QByteArray> snapshot(const QString& folder)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(path, readFile(path));
    }
    return files;
}

} // namespace sensorfixture
