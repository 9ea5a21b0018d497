/*
 * Decodes a file's pictures one by one and a file's sound as mono samples, both through the same
 * pull loop over libavformat and libavcodec. A common open step picks the stream and readies its
 * decoder; after that each request feeds packets in until a frame comes out. The reader keeps this
 * state between calls, so open must succeed before frames are read or skipped, and both of these
 * move the same position forward. The sound function builds its own decoder and resampler for one
 * call and so does not disturb a reader on the same file.
 */
#include "videoreader.h"

#include <QFile>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>

namespace {

bool failWith(QString* reason, const QString& why)
{
    *reason = why;
    return false;
}

// The FFmpeg free functions take the address of a pointer and null it. Here that is the functor's
// own parameter, which is enough because unique_ptr drops its copy itself.
struct FormatCloser {
    void operator()(AVFormatContext* format) const { avformat_close_input(&format); }
};
struct CodecFreer {
    void operator()(AVCodecContext* codec) const { avcodec_free_context(&codec); }
};
struct FrameFreer {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketFreer {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};

using FormatPointer = std::unique_ptr<AVFormatContext, FormatCloser>;
using CodecPointer = std::unique_ptr<AVCodecContext, CodecFreer>;
using FramePointer = std::unique_ptr<AVFrame, FrameFreer>;
using PacketPointer = std::unique_ptr<AVPacket, PacketFreer>;

// Opens the file and a decoder for its best stream of type; threads 0 lets libavcodec take one per core.
bool openStream(const QString& path, AVMediaType type, FormatPointer* format, CodecPointer* codec, int* stream,
                QString* reason)
{
    AVFormatContext* opened = nullptr;
    int error = avformat_open_input(&opened, QFile::encodeName(path).constData(), nullptr, nullptr);
    if (error < 0)
        return failWith(reason, QStringLiteral("could not open %1: %2").arg(path, avErrorText(error)));
    // Owned from here on, so the later error returns need no cleanup. A failed avformat_open_input
    // has already freed its context.
    format->reset(opened);
    // Reads some packets ahead to fill in stream details that the header may lack; the choice of
    // stream below relies on them.
    if ((error = avformat_find_stream_info(opened, nullptr)) < 0)
        return failWith(reason, QStringLiteral("could not read %1: %2").arg(path, avErrorText(error)));
    const AVCodec* decoder = nullptr;
    *stream = av_find_best_stream(opened, type, -1, -1, &decoder, 0);
    if (*stream < 0 || !decoder)
        return failWith(reason,
                        QStringLiteral("%1 has no %2 track that can be decoded")
                            .arg(path, type == AVMEDIA_TYPE_VIDEO ? QStringLiteral("video") : QStringLiteral("audio")));
    // Asks the demuxer to drop the other streams, so that reading the sound of a large video does
    // not hand out its picture packets too.
    for (unsigned i = 0; i < opened->nb_streams; ++i)
        opened->streams[i]->discard = int(i) == *stream ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    // The stream's parameters and the threading have to be in the context before avcodec_open2,
    // which sets up the decoder from them.
    codec->reset(avcodec_alloc_context3(decoder));
    avcodec_parameters_to_context(codec->get(), opened->streams[*stream]->codecpar);
    (*codec)->thread_count = 0;
    (*codec)->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    if ((error = avcodec_open2(codec->get(), decoder, nullptr)) < 0)
        return failWith(reason, QStringLiteral("could not decode %1: %2").arg(path, avErrorText(error)));
    return true;
}

// Decoded frames one after the other: packets are read and sent until the decoder gives one.
class Decoder {
public:
    FormatPointer format;
    CodecPointer codec;
    int stream = -1;
    PacketPointer packet{av_packet_alloc()};
    // One frame is used over and over: avcodec_receive_frame releases the old contents first, so a
    // picture taken from here lasts until the next call of next().
    FramePointer frame{av_frame_alloc()};
    // Set once the file has no more packets and not reset, so a Decoder runs through its file a
    // single time.
    bool draining = false;

    // 1 with a frame, 0 at the end, < 0 on an error.
    int next()
    {
        // Asks for a frame before feeding more, since one packet may yield several frames, and
        // with reordering or frame threads several packets may go in before the first frame comes
        // out.
        for (;;) {
            const int received = avcodec_receive_frame(codec.get(), frame.get());
            if (received == 0)
                return 1;
            if (received == AVERROR_EOF)
                return 0;
            if (received != AVERROR(EAGAIN))
                return received;
            // The flushed decoder asks for input that no longer exists, which counts as the end.
            if (draining)
                return 0;
            const int read = av_read_frame(format.get(), packet.get());
            if (read == AVERROR_EOF) {
                // The null packet tells the decoder that no more input follows; the loop goes on
                // to collect the frames it still holds back.
                draining = true;
                avcodec_send_packet(codec.get(), nullptr);
                continue;
            }
            if (read < 0)
                return read;
            if (packet->stream_index == stream) {
                const int sent = avcodec_send_packet(codec.get(), packet.get());
                // The decoder keeps its own reference to the data, so ours is released whether or
                // not the packet was accepted.
                av_packet_unref(packet.get());
                if (sent < 0 && sent != AVERROR(EAGAIN))
                    return sent;
            } else {
                av_packet_unref(packet.get());
            }
        }
    }
};

} // namespace

QString avErrorText(int error)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, text, sizeof text);
    return QString::fromLocal8Bit(text);
}

struct VideoReader::Private {
    QString path;
    Decoder decoder;
    VideoInfo info;
    SwsContext* converter = nullptr;
    FramePointer converted{av_frame_alloc()};

    // The converter is a plain pointer and needs freeing here; sws_freeContext accepts null, which
    // it stays when no frame needed converting.
    ~Private() { sws_freeContext(converter); }
};

VideoReader::VideoReader() : d(std::make_unique<Private>())
{
}

VideoReader::~VideoReader() = default;

bool VideoReader::open(const QString& path, QString* reason)
{
    d->path = path;
    if (!openStream(path, AVMEDIA_TYPE_VIDEO, &d->decoder.format, &d->decoder.codec, &d->decoder.stream, reason))
        return false;
    const AVStream* stream = d->decoder.format->streams[d->decoder.stream];
    VideoInfo& info = d->info;
    info.size = QSize(d->decoder.codec->width, d->decoder.codec->height);
    // Prefers the average rate, then the stream's base rate, then 30 fps, so that the divisions
    // and frame counts further on have a positive rate.
    AVRational rate = stream->avg_frame_rate.num > 0 ? stream->avg_frame_rate : stream->r_frame_rate;
    if (rate.num <= 0 || rate.den <= 0)
        rate = AVRational{30, 1};
    info.frameRate = rate;
    const AVFormatContext* format = d->decoder.format.get();
    // The stream's duration counts in its own time base, the container's in microseconds: 900900
    // ticks of 1/30000 s and 30030000 microseconds both give 30.03 s. With neither known, seconds
    // stays 0.
    if (stream->duration > 0)
        info.seconds = double(stream->duration) * av_q2d(stream->time_base);
    else if (format->duration > 0)
        info.seconds = double(format->duration) / AV_TIME_BASE;
    // Without a stated count it is duration times rate, rounded: 30.03 s at 30000/1001 fps gives
    // 900. It is an estimate then, and decoding may end earlier or later.
    info.frames = stream->nb_frames > 0 ? stream->nb_frames : qint64(std::llround(info.seconds * av_q2d(rate)));
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        if (format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO && !info.hasAudio) {
            info.hasAudio = true;
            info.audioRate = format->streams[i]->codecpar->sample_rate;
        }
    }
    // 4:2:0 chroma has half the width and height, so a picture needs at least two pixels each way.
    if (info.size.width() < 2 || info.size.height() < 2)
        return failWith(reason, QStringLiteral("%1 has no frame size").arg(path));
    return true;
}

const VideoInfo& VideoReader::info() const
{
    return d->info;
}

const AVFrame* VideoReader::nextFrame(QString* reason)
{
    // Cleared first, so that a nullptr with an empty reason means the normal end of the video.
    reason->clear();
    const int got = d->decoder.next();
    if (got < 0)
        *reason = QStringLiteral("could not decode %1: %2").arg(d->path, avErrorText(got));
    if (got <= 0)
        return nullptr;
    AVFrame* frame = d->decoder.frame.get();
    const auto format = AVPixelFormat(frame->format);
    // The two formats have the same plane layout and differ in the range of their values, so both
    // go out without a copy.
    if (format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUVJ420P)
        return frame;
    // Another layout (4:2:2, 10 bits): converted to what the stitch reads.
    d->converter = sws_getCachedContext(d->converter, frame->width, frame->height, format, frame->width, frame->height,
                                        AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
    AVFrame* converted = d->converted.get();
    // The target buffer is allocated for the first converted frame and again when the size
    // changes; otherwise each conversion overwrites the last one.
    if (converted->width != frame->width || converted->height != frame->height) {
        av_frame_unref(converted);
        converted->width = frame->width;
        converted->height = frame->height;
        converted->format = AV_PIX_FMT_YUV420P;
        if (av_frame_get_buffer(converted, 0) < 0) {
            *reason = QStringLiteral("out of memory");
            return nullptr;
        }
    }
    if (!d->converter || sws_scale(d->converter, frame->data, frame->linesize, 0, frame->height, converted->data,
                                   converted->linesize) <= 0) {
        *reason = QStringLiteral("could not convert the frames of %1").arg(d->path);
        return nullptr;
    }
    // sws_scale fills pixels alone, so the time stamp is carried over by hand.
    converted->pts = frame->pts;
    return converted;
}

bool VideoReader::skipFrames(qint64 count, QString* reason)
{
    // Goes to the decoder directly, which spares dropped frames the conversion. A decoding error
    // is reported like an early end: skipping 100 frames of a video with 60 gives "ended after 60
    // frames".
    for (qint64 i = 0; i < count; ++i) {
        if (d->decoder.next() <= 0) {
            *reason = QStringLiteral("%1 ended after %2 frames").arg(d->path).arg(i);
            return false;
        }
    }
    return true;
}

bool readAudioTrack(const QString& path, int rate, double seconds, std::vector<float>* samples, QString* reason)
{
    Decoder decoder;
    if (!openStream(path, AVMEDIA_TYPE_AUDIO, &decoder.format, &decoder.codec, &decoder.stream, reason))
        return false;
    AVCodecContext* codec = decoder.codec.get();
    AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    SwrContext* resampler = nullptr;
    if (swr_alloc_set_opts2(&resampler, &mono, AV_SAMPLE_FMT_FLT, rate, &codec->ch_layout, codec->sample_fmt,
                            codec->sample_rate, 0, nullptr) < 0 ||
        swr_init(resampler) < 0) {
        swr_free(&resampler);
        return failWith(reason, QStringLiteral("could not resample the audio of %1").arg(path));
    }
    // A negative duration counts as zero; 30 s at 16000 samples per second asks for 480000.
    const size_t wanted = size_t(std::max(0.0, seconds) * rate);
    samples->clear();
    samples->reserve(wanted);
    std::vector<float> block;
    int got = 0;
    while (samples->size() < wanted && (got = decoder.next()) > 0) {
        const AVFrame* frame = decoder.frame.get();
        // An upper bound that includes what the resampler still holds from earlier blocks; the
        // number really made is what swr_convert returns.
        const int room = swr_get_out_samples(resampler, frame->nb_samples);
        block.resize(size_t(std::max(room, 0)));
        auto* out = reinterpret_cast<std::uint8_t*>(block.data());
        const int made = swr_convert(resampler, &out, room, const_cast<const std::uint8_t**>(frame->extended_data),
                                     frame->nb_samples);
        if (made > 0)
            samples->insert(samples->end(), block.begin(), block.begin() + made);
    }
    swr_free(&resampler);
    // An error after some sound was decoded is accepted and the samples so far are used. A track
    // that ends without any sample also succeeds, with samples empty.
    if (got < 0 && samples->empty())
        return failWith(reason, QStringLiteral("could not decode the audio of %1: %2").arg(path, avErrorText(got)));
    // The last block may reach past the wanted length.
    if (samples->size() > wanted)
        samples->resize(wanted);
    return true;
}
