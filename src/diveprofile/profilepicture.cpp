/*
 * Draws a dive profile as an SVG document and stores it beside its CSV file. profileSvg draws into
 * memory, so writeProfilePicture starts a file only when there is a document; an empty array means
 * there is none. writeProfilePictures does this for a list of files and gathers reading and
 * writing failures in one error list.
 */
#include "profilepicture.h"

#include "newfile.h"
#include "profileplot.h"

#include <QBuffer>
#include <QDebug>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPainter>
#include <QSvgGenerator>

namespace {

const QSize pictureSize(1200, 500);

} // namespace

QString profilePicturePath(const QString& csvPath)
{
    // The ending is added to the full name: "dive.csv" gives "dive.csv.svg".
    return csvPath + QStringLiteral(".svg");
}

QByteArray profileSvg(const DivePeriod& period)
{
    // Text needs the font database, which only a GUI application has (without one QPainter crashes).
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return {};
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QSvgGenerator generator;
    generator.setOutputDevice(&buffer);
    generator.setSize(pictureSize);
    // With the view box equal to the size, the plot's coordinates are the picture's own units, and
    // a viewer can scale it.
    generator.setViewBox(QRect(QPoint(0, 0), pictureSize));
    generator.setTitle(period.summary());
    generator.setDescription(QStringLiteral("Dive profile of %1").arg(QFileInfo(period.csvPath).fileName()));
    ProfileStyle style;
    // A title makes ProfilePlot reserve a heading above the legend.
    style.title = period.summary();
    QPainter painter(&generator);
    ProfilePlot(period, QRectF(QPointF(0, 0), pictureSize), style).draw(painter);
    // QSvgGenerator writes the document to its device when painting ends, so the buffer must not
    // be read earlier.
    painter.end();
    return buffer.data();
}

PictureResult writeProfilePicture(const DivePeriod& period)
{
    const QString path = profilePicturePath(period.csvPath);
    const QString name = QFileInfo(path).fileName();
    const QByteArray svg = profileSvg(period);
    if (svg.isEmpty()) {
        qWarning().noquote() << QStringLiteral("Profile %1: no picture without a graphical application").arg(name);
        return PictureResult::Failed;
    }
    switch (writeNewFile(path, svg)) {
    case NewFileResult::Written:
        qInfo().noquote() << QStringLiteral("Profile picture %1 written").arg(name);
        return PictureResult::Written;
    case NewFileResult::AlreadyExists:
        qInfo().noquote() << QStringLiteral("Profile picture %1 exists and is kept").arg(name);
        return PictureResult::AlreadyExists;
    case NewFileResult::Failed:
        break;
    }
    qWarning().noquote() << QStringLiteral("Profile picture %1 could not be written").arg(name);
    return PictureResult::Failed;
}

ProfilePictures writeProfilePictures(const QStringList& csvPaths)
{
    ProfilePictures pictures;
    pictures.list = readProfiles(csvPaths);
    for (const DivePeriodHandle& period : pictures.list.periods) {
        const PictureResult result = writeProfilePicture(*period);
        // A picture that already exists counts neither as written nor as an error, so a second run
        // over the same files reports no failures for them.
        if (result == PictureResult::Written)
            ++pictures.written;
        else if (result == PictureResult::Failed)
            pictures.list.errors << QStringLiteral("Could not write the picture %1")
                                        .arg(QFileInfo(profilePicturePath(period->csvPath)).fileName());
    }
    return pictures;
}
