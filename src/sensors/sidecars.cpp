/*
 * Writes the small sensor files that lie beside camera copies and recognises the ones this
 * application wrote. writeSidecar creates a file or, with force, replaces one, but only after the
 * caller's check has accepted the old content. The checks look for a mark in that content: the
 * writer name in XMP and JSON, the header line in CSV.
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

// The XMP and JSON checks compare with this text exactly: once it changes, files signed with the
// old one count as NotOurs, even with force.
QString sidecarWriter()
{
    return QStringLiteral("Marovex 360");
}

QString rationalText(double value, int decimals)
{
    // 12.346 with 2 decimals gives denominator 100 and numerator 1235, so "1235/100"; the fraction
    // is not reduced.
    const qint64 denominator = qint64(std::pow(10.0, decimals));
    return QStringLiteral("%1/%2").arg(qRound64(value * double(denominator))).arg(denominator);
}

SidecarResult writeSidecar(const QString& path, const QByteArray& content, bool force,
                           const std::function<bool(const QByteArray& existing)>& isOurs, QString* reason)
{
    QFileInfo info(path);
    // Cleared so that a code left by an earlier call is not reported as the reason below.
    errno = 0;
    // Force without an existing file also goes this way, so a file that appears in the meantime is
    // kept, not replaced.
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
    // The size is tested before readAll, so a huge file is never loaded into memory. A file that
    // cannot be opened counts as NotOurs too.
    if (!info.isFile() || info.isSymLink() || info.size() > ownFileLimit || !existing.open(QIODevice::ReadOnly) ||
        !isOurs(existing.readAll()))
        return SidecarResult::NotOurs;
    existing.close();
    // QSaveFile writes to a temporary file and renames it on commit, so a failure before that
    // leaves the old sidecar whole.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() || !file.commit()) {
        *reason = file.errorString();
        return SidecarResult::Failed;
    }
    return SidecarResult::Written;
}

QByteArray xmpSidecarText(const SensorValues& values)
{
    prepareExiv2();
    Exiv2::XmpData xmp;
    xmp["Xmp.xmp.CreatorTool"] = sidecarWriter().toStdString();
    // NaN marks a value that was not logged.
    if (!std::isnan(values[Depth]))
        xmp["Xmp.exifEX.WaterDepth"] = rationalText(values[Depth], 2).toStdString();
    if (!std::isnan(values[Temperature]))
        xmp["Xmp.exifEX.Temperature"] = rationalText(values[Temperature], 2).toStdString();
    if (!std::isnan(values[Heading])) {
        const double heading = std::fmod(values[Heading], 360.0); // the direction runs from 0 to below 360
        // 359.997 would round to 36000/100, which is 360 and out of range, so it is written as 0.
        xmp["Xmp.exif.GPSImgDirection"] = rationalText(heading >= 359.995 ? 0.0 : heading, 2).toStdString();
        xmp["Xmp.exif.GPSImgDirectionRef"] = "M";
    }
    std::string packet;
    // An empty array tells the caller that encoding failed.
    if (Exiv2::XmpParser::encode(packet, xmp, Exiv2::XmpParser::useCompactFormat) != 0)
        return QByteArray();
    return QByteArray::fromStdString(packet);
}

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
        // Text that Exiv2 cannot parse is not ours, which keeps writeSidecar from replacing it.
        return false;
    }
}

bool isOurSensorJson(const QByteArray& text)
{
    const QJsonDocument document = QJsonDocument::fromJson(text);
    return document.isObject() && document.object().value(QStringLiteral("writer")).toString() == sidecarWriter();
}

bool isOurSensorCsv(const QByteArray& text)
{
    // Just the start is compared; the rows after the header play no part.
    return text.startsWith(sensorCsvHeader());
}
