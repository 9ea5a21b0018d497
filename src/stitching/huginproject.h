#pragma once

#include "xxh64.h"

#include <QMap>
#include <QMutex>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QVector>

#include <array>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

// One camera of a take as Hugin places it: angles in degrees counted as Hugin counts them, the lens centre's
// shift from the picture's centre in pixels.
struct HuginCamera {
    QString fileName; // bare name: the pictures lie beside the project
    QSize size;
    double yaw = 0;
    double pitch = 0;
    double roll = 0;
    double shiftX = 0;
    double shiftY = 0;
};

// A project line holds a picture's name between double quotes, up to the line's end: false for a name it cannot.
bool fitsProjectLine(const QString& fileName);

// Three equal yaws cannot be a rig (a fresh profile has "-0" three times): the settings with the rig's nominal yaws
// standing in for them, and nominal says so.
QVariantMap rigYawSettings(const QVariantMap& settings, bool* nominal);

// The lens field of view in degrees from "LensFieldOfView"; 190 when the key is missing. False in ok for a value
// that is not a number between 1 and 360.
double lensFieldOfView(const QVariantMap& settings, bool* ok = nullptr);

// Camera 1, 2 or 3 of the stitch settings in Hugin's counting; problem names a setting that is not a number.
HuginCamera huginCamera(int camera, const QVariantMap& settings, QString* problem = nullptr);

// The project text for the three cameras of one take: full-frame fisheye images on one lens of fieldOfView degrees
// and an equirectangular 360x180 degree panorama as sharp as the pictures' centres. Camera 1 holds the panorama's
// frame; the others' yaw, pitch and roll and the lens's field of view are marked for optimising.
QByteArray huginProjectText(const QVector<HuginCamera>& cameras, double fieldOfView);

// A copy that has its name, and the picture size read from its first bytes when known (empty: read from the file).
struct CopiedPhoto {
    QString copyPath;
    QSize size;
};

// A project a job wrote, as its manifest lists it: the hashes of the bytes written, with no second read of them.
struct WrittenProject {
    QString path;
    qint64 size = 0;
    qint64 modified = 0; // nanoseconds since the epoch
    quint64 xxh64 = 0;
    Xxh128Value xxh128;
};

// The Hugin projects of the photo takes a copy job imports, "<take>_hugin.pto" beside the copies
// "<take>_cam<N>.JPG" (or ".DNG"). A take gets its project once all three cameras' copies are in, from the JPG
// copies when the take has them, else from the DNG ones; the call that brings a take's last JPG copy writes it,
// alone (for a copy job, on the writer thread of photosCopiedLater), and an existing project is never replaced.
class HuginProjects {
public:
    HuginProjects() = default;
    ~HuginProjects(); // waits for the projects photosCopiedLater was given
    HuginProjects(const HuginProjects&) = delete;
    HuginProjects& operator=(const HuginProjects&) = delete;

    // Called for the copies of a card's files once they have their names; copies that are not a camera's photo are
    // ignored. A JPG take whose three copies this job named gets its project now (the projects of one call flushed
    // together); any other take waits for finishJob, since another card may still be copying it.
    void photosCopied(int cardIndex, const QVector<CopiedPhoto>& copies, const QVariantMap& settings);
    void photoCopied(int cardIndex, const QString& copyPath, const QVariantMap& settings);
    // photosCopied on this object's writer thread, so that the card that names a take's last copy goes on copying
    // instead of writing its project (the card that lags behind the others would write nearly all of them); the
    // calls that wait meanwhile are written together. finishJob waits for them.
    void photosCopiedLater(int cardIndex, const QVector<CopiedPhoto>& copies, const QVariantMap& settings);
    // Called once all cards of a job are done: every waiting take gets its project, or a log line saying why not.
    void finishJob(int cardIndex, const QVariantMap& settings);
    // The projects written so far, each told once.
    QVector<WrittenProject> takeWritten();

private:
    struct Take {
        QString folder;
        QString name; // the take's stem with the project part, e.g. "IMG_0042_reef"
        QString projectPath;
        // The copies' extensions as the cards name them (".JPG", ".jpeg", ".dng", ...).
        QString jpgExt = QStringLiteral(".JPG");
        QString dngExt = QStringLiteral(".DNG");
        // The JPG copies this job named, by camera, and their sizes as read while copying.
        std::array<QString, 3> jpgCopies;
        std::array<QSize, 3> jpgSizes;
    };
    // Logged once per job: a rig whose yaws are not set gets the nominal ones.
    void tellNominalYaws(bool nominal);
    void writeLater();
    void waitForWriter();

    struct Later {
        int cardIndex;
        QVector<CopiedPhoto> copies;
        QVariantMap settings;
    };
    std::mutex laterMutex;
    std::condition_variable laterQueued;
    std::vector<Later> later; // under laterMutex
    bool writerStops = false; // under laterMutex
    std::thread writer;

    QMutex mutex;
    QMap<QString, Take> waiting;     // by project path
    QVector<WrittenProject> written; // under mutex
    std::atomic<bool> toldNominalYaws{false};
};
