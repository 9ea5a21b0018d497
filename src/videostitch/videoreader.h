#pragma once

// A camera's video read through libavformat and libavcodec: its frames decoded on the decoder's own threads and
// handed out as 4:2:0 planes, and its audio as mono samples for the synchronisation.

#include <QSize>
#include <QString>

#include <memory>
#include <vector>

extern "C" {
#include <libavutil/rational.h>
}

struct AVFrame;

struct VideoInfo {
    QSize size;
    AVRational frameRate{30, 1};
    double seconds = 0; // as the container states it
    qint64 frames = 0;  // as the container states it, else from the duration
    bool hasAudio = false;
    int audioRate = 0;
};

class VideoReader {
public:
    VideoReader();
    ~VideoReader();
    VideoReader(const VideoReader&) = delete;
    VideoReader& operator=(const VideoReader&) = delete;

    // False with reason when the file holds no video stream that libavcodec decodes.
    bool open(const QString& path, QString* reason);
    const VideoInfo& info() const;
    // The next frame in 4:2:0 with 8 bits (converted when the camera wrote another format); nullptr at the end,
    // with reason set when the file could not be read further. The frame stays valid until the next call.
    const AVFrame* nextFrame(QString* reason);
    // Decodes and drops count frames; false when the video ended first.
    bool skipFrames(qint64 count, QString* reason);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// The first seconds of the file's first audio track as mono floats at rate; false with reason when it has none or
// it cannot be decoded.
bool readAudioTrack(const QString& path, int rate, double seconds, std::vector<float>* samples, QString* reason);

// libavutil's text for an error code.
QString avErrorText(int error);
