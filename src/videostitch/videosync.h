#pragma once

// When each camera of a video take started, from the cameras' clocks to the second and their sound to a sample.

#include <QString>
#include <QStringList>
#include <QVector>

#include <vector>

struct CameraStart {
    double seconds = 0;     // after camera 1 started (negative: before)
    bool fromAudio = false; // refined by the sound; else the clocks' offset alone
};

// Where the second camera's sound best matches the first's: the lag in samples (the second started that many
// samples after the first), searched within [fromLag, toLag]. False when the match shows no clear peak (silence,
// noise, a sound the other camera did not hear); lag is then left as it is.
bool audioLag(const std::vector<float>& first, const std::vector<float>& second, long fromLag, long toLag, long* lag);

// The starts of the three cameras of a take whose copies are paths (camera 1 first): to the second, the controller's
// video start (a time of videoEvents, seconds since 1970 UTC) nearest the take when one lies near a camera's movie
// header time, since it started all three together; else the movie headers' creation times. Then the sound within
// two seconds of that; a camera whose sound gives no clear peak keeps
// its clock's offset, with a warning in warnings. The log gets each camera's offset in frames at fps.
QVector<CameraStart> cameraStarts(const QString& takeName, const QStringList& paths, double fps,
                                  const QVector<qint64>& videoEvents, QStringList* warnings);
