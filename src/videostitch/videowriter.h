#pragma once

// A stitched video written through libavcodec (H.264 by libx264) and libavformat (MP4): the frames as they are
// stitched, the audio of a camera's file copied as it is, and the spherical video tags.

#include "framestitcher.h"

#include <QSize>
#include <QString>

#include <memory>

extern "C" {
#include <libavutil/rational.h>
}

struct VideoOutput {
    QString path;
    QSize size;
    AVRational frameRate{30, 1};
    QString preset = QStringLiteral("fast");
    int crf = 20;
    bool fullRange = false; // the cameras' luma spans 0 to 255
    QString audioSource;    // a file whose first audio track is copied; empty for none
    double audioStart = 0;  // the second of the source's audio that the first frame shows
};

class VideoWriter {
public:
    VideoWriter();
    ~VideoWriter();
    VideoWriter(const VideoWriter&) = delete;
    VideoWriter& operator=(const VideoWriter&) = delete;

    // Creates the file (it must not exist) with its video track tagged as equirectangular and mono (Spherical
    // Video V2 through libavformat's side data); false with reason when the encoder or the file cannot be opened.
    bool open(const VideoOutput& output, QString* reason);
    // The planes of the next frame, to be filled before writeFrame.
    OutputPlanes frame();
    bool writeFrame(QString* reason);
    // The rest of the audio, the encoder's last frames and the file's index; then the file is complete.
    bool finish(QString* reason);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// Adds the Spherical Video V1 tags (the XML box of UUID ffcc8263-f855-4a93-8814-587a02521fdd) to the video track
// of the MP4 file at path, whose index must be its last box, as libavformat leaves it.
bool addSphericalXml(const QString& path, QString* reason);

// The XML of the Spherical Video V1 box.
QByteArray sphericalXml();
