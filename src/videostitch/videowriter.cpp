/*
 * Encodes pictures with libx264 into an MP4, copies a source's sound beside them without
 * re-encoding, and marks the result as a 360-degree video. After open, the caller fills the planes
 * that frame hands out and calls writeFrame, once per picture; each write also drains the encoder
 * and keeps the sound a little ahead of the video. finish flushes what is left and writes the
 * index, without which the MP4 is incomplete. The XML marking is a separate pass over the closed
 * file that rewrites the index at its end.
 */
#include "videowriter.h"

#include "videoreader.h"

#include <QFile>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libavutil/spherical.h>
#include <libavutil/stereo3d.h>
}

#include <cmath>

namespace {

bool failWith(QString* reason, const QString& why)
{
    *reason = why;
    return false;
}

// Audio is written this far ahead of the frames, so the muxer interleaves without holding much.
constexpr double audioLeadSeconds = 0.5;

// Follows the "uuid" type in the box that addSphericalXml inserts and tells readers which kind of
// uuid box it is.
const unsigned char sphericalUuid[16] = {0xff, 0xcc, 0x82, 0x63, 0xf8, 0x55, 0x4a, 0x93,
                                         0x88, 0x14, 0x58, 0x7a, 0x02, 0x52, 0x1f, 0xdd};

} // namespace

// Holds the FFmpeg objects as plain pointers, which the destructor frees, also after an open that
// failed halfway. The two streams belong to the format context and are not freed on their own.
struct VideoWriter::Private {
    VideoOutput output;
    AVFormatContext* format = nullptr;
    AVCodecContext* encoder = nullptr;
    AVStream* video = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    // Both the time stamp of the next picture and, divided by the frame rate, the length of the
    // video so far.
    qint64 frames = 0;
    bool headerWritten = false;
    // The camera's audio being copied.
    AVFormatContext* audioInput = nullptr;
    int audioInputStream = -1;
    AVStream* audio = nullptr;
    qint64 audioOffset = 0; // in the input stream's time base
    // Starts as true, so copyAudio does nothing when there is no sound to copy.
    bool audioEnded = true;

    ~Private()
    {
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&encoder);
        // avformat_free_context does not close the output file, so that comes first. After a
        // successful finish pb is already null. No trailer is written here; that is left to
        // finish.
        if (format) {
            if (format->pb)
                avio_closep(&format->pb);
            avformat_free_context(format);
        }
        avformat_close_input(&audioInput);
    }

    bool openAudio(QString* reason)
    {
        // No source, or a source without an audio track further down, is no error: the video is
        // then written without sound.
        if (output.audioSource.isEmpty())
            return true;
        int error =
            avformat_open_input(&audioInput, QFile::encodeName(output.audioSource).constData(), nullptr, nullptr);
        if (error < 0 || (error = avformat_find_stream_info(audioInput, nullptr)) < 0)
            return failWith(reason,
                            QStringLiteral("could not read %1: %2").arg(output.audioSource, avErrorText(error)));
        audioInputStream = av_find_best_stream(audioInput, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        if (audioInputStream < 0)
            return true;
        const AVStream* from = audioInput->streams[audioInputStream];
        audio = avformat_new_stream(format, nullptr);
        if (!audio || avcodec_parameters_copy(audio->codecpar, from->codecpar) < 0)
            return failWith(reason, QStringLiteral("out of memory"));
        // The source's tag belongs to its own container; 0 lets the MP4 muxer choose one that it
        // accepts.
        audio->codecpar->codec_tag = 0;
        audio->time_base = from->time_base;
        // The place in the source where the output begins, in ticks: 1.5 s in a time base of
        // 1/48000 gives 72000.
        audioOffset = std::llround(output.audioStart / av_q2d(from->time_base));
        audioEnded = false;
        return true;
    }

    // Copies the source's audio packets up to the given second of the output (all of it when until < 0).
    bool copyAudio(double until, QString* reason)
    {
        // Each call goes on where the last one stopped. The packet that passes until is still
        // written before the loop ends, since it has been read and would otherwise be lost.
        while (!audioEnded) {
            const int read = av_read_frame(audioInput, packet);
            if (read == AVERROR_EOF) {
                audioEnded = true;
                break;
            }
            if (read < 0)
                return failWith(
                    reason,
                    QStringLiteral("could not read the audio of %1: %2").arg(output.audioSource, avErrorText(read)));
            const AVStream* from = audioInput->streams[audioInputStream];
            // Packets are copied whole, so one that begins before the start is dropped even if it
            // reaches past it. The next keeps its true time, leaving a gap of less than a packet
            // rather than a shift against the picture.
            if (packet->stream_index != audioInputStream || packet->pts == AV_NOPTS_VALUE ||
                packet->pts < audioOffset) {
                av_packet_unref(packet);
                continue;
            }
            packet->pts -= audioOffset;
            // Both stamps move by the same offset, so their order stays; a packet without a
            // decoding time gets its presentation time.
            packet->dts = packet->dts == AV_NOPTS_VALUE ? packet->pts : packet->dts - audioOffset;
            const double at = double(packet->pts) * av_q2d(from->time_base);
            const double videoEnd = double(frames) / av_q2d(output.frameRate);
            // Only the last call, from finish, knows the final length and cuts the sound there:
            // after 300 frames at 30 fps, a packet at 10 s or later is left out.
            if (until < 0 && at >= videoEnd) {
                av_packet_unref(packet);
                audioEnded = true;
                break;
            }
            // The muxer may have replaced the stream's time base when the header was written, so
            // the stamps are converted even though both began equal.
            av_packet_rescale_ts(packet, from->time_base, audio->time_base);
            packet->stream_index = audio->index;
            // The byte position refers to the source file and means nothing in the new one.
            packet->pos = -1;
            // Takes over the packet's reference and leaves it blank, so it needs no unref and can
            // be used again at once.
            const int written = av_interleaved_write_frame(format, packet);
            if (written < 0)
                return failWith(reason,
                                QStringLiteral("could not write %1: %2").arg(output.path, avErrorText(written)));
            if (until >= 0 && at > until)
                break;
        }
        return true;
    }

    // Writes the packets that are ready. The encoder holds pictures back to look ahead, so one
    // frame sent may give no packet, and later ones may give several.
    bool drainEncoder(QString* reason)
    {
        for (;;) {
            const int got = avcodec_receive_packet(encoder, packet);
            // EAGAIN means it wants another picture, EOF that the flush begun in finish is
            // complete.
            if (got == AVERROR(EAGAIN) || got == AVERROR_EOF)
                return true;
            if (got < 0)
                return failWith(reason, QStringLiteral("could not encode: %1").arg(avErrorText(got)));
            // From frame numbers to the muxer's ticks: if the stream's time base is 1/15360 at 30
            // fps, frame 1 becomes 512.
            av_packet_rescale_ts(packet, encoder->time_base, video->time_base);
            packet->stream_index = video->index;
            const int written = av_interleaved_write_frame(format, packet);
            if (written < 0)
                return failWith(reason,
                                QStringLiteral("could not write %1: %2").arg(output.path, avErrorText(written)));
        }
    }
};

VideoWriter::VideoWriter() : d(std::make_unique<Private>())
{
}

VideoWriter::~VideoWriter() = default;

bool VideoWriter::open(const VideoOutput& output, QString* reason)
{
    d->output = output;
    // The log says what the stitch did; libx264's statistics would only crowd it.
    av_log_set_level(AV_LOG_ERROR);
    d->packet = av_packet_alloc();
    const QByteArray path = QFile::encodeName(output.path);
    if (avformat_alloc_output_context2(&d->format, nullptr, "mp4", path.constData()) < 0 || !d->format)
        return failWith(reason, QStringLiteral("out of memory"));
    // The muxer writes the spherical boxes only when it may go beyond the standard.
    d->format->strict_std_compliance = FF_COMPLIANCE_UNOFFICIAL;
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if (!codec)
        return failWith(reason, QStringLiteral("libavcodec has no libx264 encoder"));
    d->encoder = avcodec_alloc_context3(codec);
    AVCodecContext* encoder = d->encoder;
    encoder->width = output.size.width();
    encoder->height = output.size.height();
    encoder->pix_fmt = AV_PIX_FMT_YUV420P;
    encoder->color_range = output.fullRange ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
    encoder->framerate = output.frameRate;
    // One tick is one frame, so a frame's number serves as its time stamp; 30000/1001 fps gives
    // ticks of 1001/30000 s.
    encoder->time_base = av_inv_q(output.frameRate);
    encoder->sample_aspect_ratio = AVRational{1, 1};
    encoder->thread_count = 0;
    // MP4 keeps the codec's parameter sets in its header instead of in the stream. The encoder has
    // to know this before avcodec_open2.
    if (d->format->oformat->flags & AVFMT_GLOBALHEADER)
        encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // Preset and quality are private options of libx264 and take effect only when set before the
    // encoder is opened.
    av_opt_set(encoder->priv_data, "preset", output.preset.toLatin1().constData(), 0);
    av_opt_set(encoder->priv_data, "crf", QByteArray::number(output.crf).constData(), 0);
    int error = avcodec_open2(encoder, codec, nullptr);
    if (error < 0)
        return failWith(reason, QStringLiteral("could not start libx264: %1").arg(avErrorText(error)));

    d->video = avformat_new_stream(d->format, nullptr);
    // Copied after avcodec_open2, because the parameter sets for the header exist only then.
    if (!d->video || avcodec_parameters_from_context(d->video->codecpar, encoder) < 0)
        return failWith(reason, QStringLiteral("out of memory"));
    d->video->time_base = encoder->time_base;
    d->video->avg_frame_rate = output.frameRate;
    size_t size = 0;
    AVSphericalMapping* mapping = av_spherical_alloc(&size);
    AVStereo3D* stereo = av_stereo3d_alloc();
    if (!mapping || !stereo) {
        av_free(mapping);
        av_free(stereo);
        return failWith(reason, QStringLiteral("out of memory"));
    }
    mapping->projection = AV_SPHERICAL_EQUIRECTANGULAR;
    stereo->type = AV_STEREO3D_2D;
    // On success the stream owns the mapping. Hence a failure here frees both structures, while a
    // failure of the next call frees the stereo one alone.
    if (av_stream_add_side_data(d->video, AV_PKT_DATA_SPHERICAL, reinterpret_cast<uint8_t*>(mapping), size) < 0) {
        av_free(mapping);
        av_free(stereo);
        return failWith(reason, QStringLiteral("out of memory"));
    }
    if (av_stream_add_side_data(d->video, AV_PKT_DATA_STEREO3D, reinterpret_cast<uint8_t*>(stereo),
                                sizeof(AVStereo3D)) < 0) {
        av_free(stereo);
        return failWith(reason, QStringLiteral("out of memory"));
    }
    // Streams have to be added before the header is written, so the sound is opened first, which
    // also reports an unreadable source before the output file is created.
    if (!d->openAudio(reason))
        return false;

    if ((error = avio_open2(&d->format->pb, path.constData(), AVIO_FLAG_WRITE, nullptr, nullptr)) < 0)
        return failWith(reason, QStringLiteral("could not create %1: %2").arg(output.path, avErrorText(error)));
    if ((error = avformat_write_header(d->format, nullptr)) < 0)
        return failWith(reason, QStringLiteral("could not write %1: %2").arg(output.path, avErrorText(error)));
    d->headerWritten = true;
    d->frame = av_frame_alloc();
    if (!d->frame || !d->packet)
        return failWith(reason, QStringLiteral("out of memory"));
    // av_frame_get_buffer derives the plane sizes from these three fields. It may pad the rows, so
    // writers have to step by the stride and not by the width.
    d->frame->width = encoder->width;
    d->frame->height = encoder->height;
    d->frame->format = encoder->pix_fmt;
    if (av_frame_get_buffer(d->frame, 0) < 0)
        return failWith(reason, QStringLiteral("out of memory"));
    return true;
}

// Lends out the encoder frame's own planes, to be filled before writeFrame. They are not cleared
// and may still show the last picture. On failure the planes are returned as constructed.
OutputPlanes VideoWriter::frame()
{
    OutputPlanes planes;
    // The encoder may still hold the last buffer: the next frame gets one of its own.
    if (av_frame_make_writable(d->frame) < 0)
        return planes;
    for (int i = 0; i < 3; ++i) {
        planes.data[i] = d->frame->data[i];
        planes.stride[i] = d->frame->linesize[i];
    }
    return planes;
}

bool VideoWriter::writeFrame(QString* reason)
{
    // Counted before the sound is copied, so the limit below includes this picture: after the 30th
    // at 30 fps, sound goes up to 1 + 0.5 = 1.5 s.
    d->frame->pts = d->frames++;
    const int sent = avcodec_send_frame(d->encoder, d->frame);
    if (sent < 0)
        return failWith(reason, QStringLiteral("could not encode: %1").arg(avErrorText(sent)));
    return d->drainEncoder(reason) &&
           d->copyAudio(double(d->frames) / av_q2d(d->output.frameRate) + audioLeadSeconds, reason);
}

bool VideoWriter::finish(QString* reason)
{
    // A null frame starts the flush: the encoder gives out the pictures it held back and takes no
    // more, so writeFrame cannot follow.
    const int sent = avcodec_send_frame(d->encoder, nullptr);
    if (sent < 0)
        return failWith(reason, QStringLiteral("could not encode: %1").arg(avErrorText(sent)));
    if (!d->drainEncoder(reason) || !d->copyAudio(-1, reason))
        return false;
    // Writes the index of the samples, so it has to come after the last packet of both streams.
    const int written = av_write_trailer(d->format);
    if (written < 0)
        return failWith(reason, QStringLiteral("could not write %1: %2").arg(d->output.path, avErrorText(written)));
    // Closed here rather than left to the destructor, so that an error in writing the last
    // buffered bytes is reported.
    const int closed = avio_closep(&d->format->pb);
    if (closed < 0)
        return failWith(reason, QStringLiteral("could not write %1: %2").arg(d->output.path, avErrorText(closed)));
    return true;
}

// States in XML what the side data in open states in boxes of the muxer: one equirectangular
// picture all round.
QByteArray sphericalXml()
{
    return QByteArrayLiteral("<?xml version=\"1.0\"?>"
                             "<rdf:SphericalVideo xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" "
                             "xmlns:GSpherical=\"http://ns.google.com/videos/1.0/spherical/\">"
                             "<GSpherical:Spherical>true</GSpherical:Spherical>"
                             "<GSpherical:Stitched>true</GSpherical:Stitched>"
                             "<GSpherical:StitchingSoftware>Marovex 360</GSpherical:StitchingSoftware>"
                             "<GSpherical:ProjectionType>equirectangular</GSpherical:ProjectionType>"
                             "</rdf:SphericalVideo>");
}

namespace {

// The caller makes sure that four bytes exist at the offset. Reading them as unsigned keeps values
// from 0x80 up from being extended with sign bits; 00 00 01 08 gives 264.
quint32 bigEndian32(const QByteArray& bytes, qint64 at)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData() + at);
    return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
}

void putBigEndian32(QByteArray& bytes, qint64 at, quint32 value)
{
    for (int i = 0; i < 4; ++i)
        bytes[int(at + i)] = char((value >> (24 - 8 * i)) & 0xff);
}

// The child boxes of the box whose content spans [from, to) of bytes: (offset, size, type) each.
struct Box {
    // The offset of the box's header; its content begins 8 bytes further on, and size counts the
    // header too.
    qint64 at = 0;
    qint64 size = 0;
    QByteArray type;
};

QVector<Box> childBoxes(const QByteArray& bytes, qint64 from, qint64 to)
{
    QVector<Box> boxes;
    while (from + 8 <= to) {
        const qint64 size = bigEndian32(bytes, from);
        // Ends the walk at a size that is too small or reaches past the parent, keeping the boxes
        // found so far. The special sizes 0 and 1 end it as well.
        if (size < 8 || from + size > to)
            break;
        boxes.append({from, size, bytes.mid(int(from + 4), 4)});
        from += size;
    }
    return boxes;
}

bool isVideoTrack(const QByteArray& moov, const Box& trak)
{
    for (const Box& mdia : childBoxes(moov, trak.at + 8, trak.at + trak.size)) {
        if (mdia.type != "mdia")
            continue;
        for (const Box& hdlr : childBoxes(moov, mdia.at + 8, mdia.at + mdia.size)) {
            // The handler type follows the 8-byte header, 4 bytes of version and flags and 4 more,
            // so it lies at 16 to 19 and the box needs at least 20 bytes.
            if (hdlr.type == "hdlr" && hdlr.size >= 20 && moov.mid(int(hdlr.at + 16), 4) == "vide")
                return true;
        }
    }
    return false;
}

} // namespace

bool addSphericalXml(const QString& path, QString* reason)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return failWith(reason, QStringLiteral("could not open %1: %2").arg(path, file.errorString()));
    // The top-level boxes by their headers alone: the media data is not read.
    qint64 at = 0;
    qint64 moovAt = -1, moovSize = 0;
    const qint64 fileSize = file.size();
    while (at + 8 <= fileSize) {
        file.seek(at);
        const QByteArray header = file.read(16);
        // Sixteen bytes cover a header with a 64-bit size, which follows the type when the 32-bit
        // field is 1. Near the end of the file fewer may come back.
        qint64 size = bigEndian32(header, 0);
        if (size == 1 && header.size() == 16)
            size = (qint64(bigEndian32(header, 8)) << 32) | bigEndian32(header, 12);
        else if (size == 0)
            size = fileSize - at;
        // Also stops at a 1 whose long size could not be read; a smaller step would not get past
        // the header.
        if (size < 8)
            break;
        if (header.mid(4, 4) == "moov") {
            moovAt = at;
            moovSize = size;
        }
        at += size;
    }
    // The index holds absolute offsets into the media data. As the last box it can grow without
    // moving that data, so the offsets stay right; anywhere else they would all need changing. The
    // size limit keeps the positions within an int.
    if (moovAt < 0 || moovAt + moovSize != fileSize || moovSize > 0x7fffffff)
        return failWith(reason, QStringLiteral("%1 does not end with its index").arg(path));
    file.seek(moovAt);
    QByteArray moov = file.read(moovSize);
    // The header must carry the plain 32-bit size, since the children are looked for from offset 8
    // and that field is rewritten below.
    if (moov.size() != moovSize || bigEndian32(moov, 0) != quint32(moovSize))
        return failWith(reason, QStringLiteral("could not read the index of %1").arg(path));
    for (const Box& trak : childBoxes(moov, 8, moov.size())) {
        if (trak.type != "trak" || !isVideoTrack(moov, trak))
            continue;
        const QByteArray xml = sphericalXml();
        QByteArray box(8, '\0');
        // The size counts the header's 8 bytes, the 16 of the identifier and the text.
        putBigEndian32(box, 0, quint32(8 + 16 + xml.size()));
        box.replace(4, 4, "uuid");
        box += QByteArray(reinterpret_cast<const char*>(sphericalUuid), 16) + xml;
        // Goes in as the track's last child. The track begins before this point, so its offset
        // still holds for the size written next.
        moov.insert(int(trak.at + trak.size), box);
        // Both boxes around the new one must grow with it: a track of 1000 bytes and a box of 600
        // make 1600. Otherwise readers would take the new box for a sibling of the track or stop
        // short of the index's end.
        putBigEndian32(moov, trak.at, quint32(trak.size + box.size()));
        putBigEndian32(moov, 0, quint32(moov.size()));
        // Written over the old index from its first byte, which makes the file longer by the new
        // box. The flush brings out write errors while they can still be reported.
        if (!file.seek(moovAt) || file.write(moov) != moov.size() || !file.flush())
            return failWith(reason, QStringLiteral("could not write %1: %2").arg(path, file.errorString()));
        return true;
    }
    return failWith(reason, QStringLiteral("%1 has no video track").arg(path));
}
