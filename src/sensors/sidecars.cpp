/*
 * Writes the sensor files beside a take's copies and decides whether a file found there may be
 * rewritten. writeSidecar does the disk work and knows no format: its caller passes the content, a
 * check that recognises this application's files and, optionally, an update built from the old
 * bytes. The XMP functions supply these for pictures, sharing setSensorProperties, so a fresh and
 * an updated sidecar carry the same properties. NaN marks a value not logged, which becomes a null
 * string and then a missing property.
 */
#include "sidecars.h"

#include "newfile.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <cerrno>
#include <cmath>
#include <cstring>

#include "exiv2support.h"

namespace {

// Sensor files are small; anything far larger under their name is not one of ours.
const qint64 ownFileLimit = 64 * 1024 * 1024;

} // namespace

QString sidecarWriter()
{
    return QStringLiteral("Marovex 360");
}

// Scales by a power of ten and rounds to the nearest integer: 12.345 with 1 decimal gives
// "123/10". The fraction is not reduced.
QString rationalText(double value, int decimals)
{
    const qint64 denominator = qint64(std::pow(10.0, decimals));
    return QStringLiteral("%1/%2").arg(qRound64(value * double(denominator))).arg(denominator);
}

SidecarResult writeSidecar(const QString& path, const QByteArray& content, bool force,
                           const std::function<bool(const QByteArray& existing)>& isOurs, QString* reason,
                           const SidecarUpdate& update)
{
    QFileInfo info(path);
    // Cleared so that an older error is not reported as the reason of this write.
    errno = 0;
    if (!force || !info.exists()) {
        switch (writeNewFile(path, content)) {
        case NewFileResult::Written:
            return SidecarResult::Written;
        case NewFileResult::AlreadyExists:
            return SidecarResult::Kept;
        case NewFileResult::Failed:
            *reason = errno != 0 ? QString::fromLocal8Bit(std::strerror(errno))
                                 : QStringLiteral("the file could not be written");
            return SidecarResult::Failed;
        }
    }
    QFile existing(path);
    // Only a regular file of bounded size is read into memory; a link, a folder or an unreadable
    // file counts as foreign even with force.
    if (!info.isFile() || info.isSymLink() || info.size() > ownFileLimit || !existing.open(QIODevice::ReadOnly))
        return SidecarResult::NotOurs;
    const QByteArray held = existing.readAll();
    if (!isOurs(held))
        return SidecarResult::NotOurs;
    // Closed before the replacement, since Windows can refuse to rename over an open file.
    existing.close();
    const QByteArray written = update ? update(held) : content;
    // Stops before the file is opened for writing, so a failed update leaves the old content in
    // place.
    if (written.isEmpty()) {
        *reason = QStringLiteral("its content could not be read");
        return SidecarResult::Failed;
    }
    // QSaveFile writes a temporary file and renames it in commit, so a failure up to there keeps
    // the old file whole.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(written) != written.size() || !file.commit()) {
        *reason = file.errorString();
        return SidecarResult::Failed;
    }
    // The replacement's name on the device too.
    if (!flushFolder(QFileInfo(path).absolutePath(), reason))
        return SidecarResult::Failed;
    return SidecarResult::Written;
}

namespace {

// Sets one property, or removes it for a value not logged.
void setOrErase(Exiv2::XmpData& xmp, const char* key, const QString& value)
{
    // Erased first so the new text is not read into a value of the old property's type.
    const auto found = xmp.findKey(Exiv2::XmpKey(key));
    if (found != xmp.end())
        xmp.erase(found);
    if (!value.isNull())
        xmp[key] = value.toStdString();
}

QString valueText(double value)
{
    return std::isnan(value) ? QString() : rationalText(value, 2);
}

// The properties a match writes, over whatever xmp holds.
void setSensorProperties(Exiv2::XmpData& xmp, const SensorValues& values)
{
    setOrErase(xmp, "Xmp.xmp.CreatorTool", sidecarWriter());
    setOrErase(xmp, "Xmp.exifEX.WaterDepth", valueText(values[Depth]));
    setOrErase(xmp, "Xmp.exifEX.Temperature", valueText(values[Temperature]));
    QString heading;
    if (!std::isnan(values[Heading])) {
        const double direction = std::fmod(values[Heading], 360.0); // the direction runs from 0 to below 360
        // At two decimals 359.997 would round to 36000/100, a full 360, so it is written as 0/100.
        heading = rationalText(direction >= 359.995 ? 0.0 : direction, 2);
    }
    setOrErase(xmp, "Xmp.exif.GPSImgDirection", heading);
    // The reference goes when the direction does, so it never stands alone.
    setOrErase(xmp, "Xmp.exif.GPSImgDirectionRef", heading.isNull() ? QString() : QStringLiteral("M"));
}

QByteArray packetOf(const Exiv2::XmpData& xmp)
{
    std::string packet;
    if (Exiv2::XmpParser::encode(packet, xmp, Exiv2::XmpParser::useCompactFormat) != 0)
        return QByteArray();
    return QByteArray::fromStdString(packet);
}

} // namespace

QByteArray xmpSidecarText(const SensorValues& values)
{
    prepareExiv2();
    Exiv2::XmpData xmp;
    setSensorProperties(xmp, values);
    return packetOf(xmp);
}

// Decoding errors and Exiv2 exceptions both end as an empty array, which writeSidecar reports as
// Failed.
QByteArray updatedXmpSidecar(const QByteArray& existing, const SensorValues& values)
{
    prepareExiv2();
    try {
        Exiv2::XmpData xmp;
        if (Exiv2::XmpParser::decode(xmp, existing.toStdString()) != 0)
            return QByteArray();
        setSensorProperties(xmp, values);
        return packetOf(xmp);
    } catch (const std::exception&) {
        return QByteArray();
    }
}

// Ownership rests on CreatorTool alone: a sidecar in which another program replaced it is no
// longer recognised.
bool isOurXmpSidecar(const QByteArray& text)
{
    prepareExiv2();
    try {
        Exiv2::XmpData xmp;
        if (Exiv2::XmpParser::decode(xmp, text.toStdString()) != 0)
            return false;
        const auto tool = xmp.findKey(Exiv2::XmpKey("Xmp.xmp.CreatorTool"));
        return tool != xmp.end() && QString::fromStdString(tool->toString()) == sidecarWriter();
    } catch (const std::exception&) {
        return false;
    }
}

bool isOurSensorJson(const QByteArray& text)
{
    const QJsonDocument document = QJsonDocument::fromJson(text);
    return document.isObject() && document.object().value(QStringLiteral("writer")).toString() == sidecarWriter();
}

// Compares only the beginning, so the rows after the header do not matter.
bool isOurSensorCsv(const QByteArray& text)
{
    return text.startsWith(sensorCsvHeader());
}
