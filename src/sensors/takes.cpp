/*
 * Groups camera copies into takes by their file names and reads the time each take was shot.
 * takeCameraTime tries the copies in the order findTakes sorted them, so that order decides whose
 * clock counts. Photos are read through Exiv2; for movies the box headers are walked from one to
 * the next, without reading the media data. The times are clock readings taken as UTC, so they
 * compare with each other but are not true UTC.
 */
#include "takes.h"

#include <QDateTime>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QtEndian>

#include <algorithm>
#include <limits>

#include "exiv2support.h"

namespace {

// Seconds from 1904-01-01, where movie headers count from, to 1970-01-01.
const qint64 movieEpochShift = 2082844800;
// Boxes looked at before a file is taken as no movie: real files have a handful at each level.
const int boxLimit = 10000;

// One box of a movie file. The end is exclusive, so it is also where the next box on the same
// level starts.
struct Box {
    QByteArray type;
    qint64 start = 0; // of the payload
    qint64 end = 0;   // of the box
};

// The box whose header starts at pos, or false when no whole header fits before end.
bool readBox(QFile& file, qint64 pos, qint64 end, Box* box)
{
    if (pos + 8 > end || !file.seek(pos))
        return false;
    const QByteArray header = file.read(8);
    if (header.size() != 8)
        return false;
    // The stored size counts the header as well: a box of size 108 at position 0 has its payload
    // from 8 to 108.
    quint64 size = qFromBigEndian<quint32>(header.constData());
    box->type = header.mid(4, 4);
    box->start = pos + 8;
    if (size == 1) { // the size follows as 64 bits
        const QByteArray large = file.read(8);
        if (large.size() != 8)
            return false;
        size = qFromBigEndian<quint64>(large.constData());
        box->start = pos + 16;
    } else if (size == 0) { // up to the end of the file
        // Inside another box, end is the end of that box, so the size stops there.
        size = quint64(end - pos);
    }
    // A size smaller than the header would keep findBox from moving past it, and one beyond end
    // would leave the enclosing box. Comparing unsigned also refuses 64-bit sizes too large for
    // the cast below.
    if (size < quint64(box->start - pos) || size > quint64(end - pos))
        return false;
    box->end = pos + qint64(size);
    return true;
}

// Looks at the boxes of one level only and does not descend. For a nested box, pass the start and
// end of its parent. After a failure box may hold the last one read, so use it only on true.
bool findBox(QFile& file, qint64 pos, qint64 end, const char* type, Box* box)
{
    for (int i = 0; i < boxLimit && readBox(file, pos, end, box); ++i) {
        if (box->type == type)
            return true;
        pos = box->end;
    }
    return false;
}

QString cameraSource(const char* what, int camera)
{
    return QStringLiteral("%1 of camera %2").arg(QLatin1String(what)).arg(camera);
}

} // namespace

QString Take::name() const
{
    return QFileInfo(basePath).fileName();
}

QVector<Take> findTakes(const QString& folder)
{
    // "G0010042_reef_cam2.JPG" gives the stem "G0010042_reef", camera 2 and a photo. Case matters,
    // and a camera number outside 1 to 3 does not match.
    static const QRegularExpression copyName(QStringLiteral("^(.+)_cam([1-3])\\.(MOV|JPG|DNG)$"));
    QMap<QString, Take> takes; // by kind and base path, so that the list comes out in path order
    QDirIterator it(folder, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QRegularExpressionMatch match = copyName.match(it.fileName());
        if (!match.hasMatch() || it.fileInfo().isSymLink())
            continue;
        const bool video = match.captured(3) == QLatin1String("MOV");
        const QString basePath = it.fileInfo().absolutePath() + QLatin1Char('/') + match.captured(1);
        // The suffix keeps a photo and a video with the same base path apart as two takes.
        Take& take = takes[basePath + (video ? QStringLiteral(" video") : QStringLiteral(" photo"))];
        take.kind = video ? TakeKind::Video : TakeKind::Photo;
        take.basePath = basePath;
        take.copies.append({match.captured(2).toInt(), path});
    }
    QVector<Take> list;
    for (Take& take : takes) {
        std::sort(take.copies.begin(), take.copies.end(), [](const TakeCopy& a, const TakeCopy& b) {
            if (a.camera != b.camera)
                return a.camera < b.camera;
            // True only for a JPG against another type; two copies of the same type must give
            // false, or the order would not be valid for std::sort.
            return a.path.endsWith(QLatin1String(".JPG")) && !b.path.endsWith(QLatin1String(".JPG"));
        });
        list.append(take);
    }
    return list;
}

bool exifOriginalTime(const QString& path, qint64* seconds)
{
    prepareExiv2();
    try {
        auto image = Exiv2::ImageFactory::open(std::string(QFile::encodeName(path).constData()));
        image->readMetadata();
        const Exiv2::ExifData& exif = image->exifData();
        const auto found = exif.findKey(Exiv2::ExifKey("Exif.Photo.DateTimeOriginal"));
        if (found == exif.end())
            return false;
        // EXIF puts colons in the date too, as in "2021:06:15 10:20:30".
        QDateTime time = QDateTime::fromString(QString::fromStdString(found->toString()).trimmed(),
                                               QStringLiteral("yyyy:MM:dd hh:mm:ss"));
        if (!time.isValid())
            return false;
        // Changes the zone but not the digits: 10:20:30 stays 10:20:30, now as UTC. Without it
        // this computer's zone would shift the result.
        time.setTimeSpec(Qt::UTC);
        *seconds = time.toSecsSinceEpoch();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool movieCreationTime(const QString& path, qint64* seconds)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    Box moov, mvhd;
    // The mvhd box is a child of moov, so the second search stays within the payload of the first.
    if (!findBox(file, 0, file.size(), "moov", &moov) || !findBox(file, moov.start, moov.end, "mvhd", &mvhd))
        return false;
    // Version and flags, then the creation time in 32 bits (version 0) or 64 bits (version 1).
    if (!file.seek(mvhd.start))
        return false;
    // 12 bytes cover the longer layout: 4 for version and flags, 8 for the time.
    const QByteArray payload = file.read(qMin<qint64>(12, mvhd.end - mvhd.start));
    quint64 created = 0;
    if (payload.size() >= 8 && payload[0] == 0)
        created = qFromBigEndian<quint32>(payload.constData() + 4);
    else if (payload.size() >= 12 && payload[0] == 1)
        created = qFromBigEndian<quint64>(payload.constData() + 4);
    // The upper limit keeps the cast to signed within range. A stored 2082844860 becomes 60, one
    // minute into 1970.
    if (created == 0 || created > quint64(std::numeric_limits<qint64>::max() / 2))
        return false; // a camera that does not set its clock writes 0
    *seconds = qint64(created) - movieEpochShift;
    return true;
}

CameraTime takeCameraTime(const Take& take)
{
    CameraTime time;
    for (const TakeCopy& copy : take.copies) {
        const bool found = take.kind == TakeKind::Photo ? exifOriginalTime(copy.path, &time.seconds)
                                                        : movieCreationTime(copy.path, &time.seconds);
        // The first copy with a readable time wins; later ones are not opened.
        if (found) {
            time.valid = true;
            time.source =
                cameraSource(take.kind == TakeKind::Photo ? "EXIF DateTimeOriginal" : "movie header", copy.camera);
            return time;
        }
    }
    // Only videos fall back to the file time; a photo take without EXIF time stays invalid.
    if (take.kind == TakeKind::Video && !take.copies.isEmpty()) {
        const QFileInfo info(take.copies.first().path);
        const QDateTime modified = info.lastModified();
        if (modified.isValid()) {
            // Read like a camera clock: this computer's wall time, taken as UTC.
            time.valid = true;
            // A file modified at 14:00 local time gives 14:00 UTC, the same convention as the
            // other two sources.
            time.seconds = QDateTime(modified.date(), modified.time(), Qt::UTC).toSecsSinceEpoch();
            time.source = cameraSource("file modification time", take.copies.first().camera);
        }
    }
    return time;
}
