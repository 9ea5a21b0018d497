#pragma once

#include <QString>
#include <QVector>

// A photo take as the copy job leaves it: its Hugin project "<name>_hugin.pto" beside the three pictures, and the
// place of its panorama "<name>_pano.jpg".
struct PhotoTake {
    QString name; // e.g. "IMG_0042_reef"
    QString projectPath;
    QString panoramaPath;
};

// Every photo take in folder and below it that has a Hugin project and no panorama yet, in path order. Hidden
// files and folders are not seen and links to folders are not followed.
QVector<PhotoTake> findUnstitchedTakes(const QString& folder);
