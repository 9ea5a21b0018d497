#include "jpegsize.h"

QSize jpegFrameSize(const char* data, qint64 size)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    const auto word = [bytes](qint64 at) { return (int(bytes[at]) << 8) | int(bytes[at + 1]); };
    if (size < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8)
        return QSize();
    for (qint64 at = 2; at + 4 <= size;) {
        if (bytes[at] != 0xFF)
            return QSize();
        const int marker = bytes[at + 1];
        if (marker == 0xFF) { // fill byte
            ++at;
            continue;
        }
        at += 2;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8))
            continue; // markers without a segment
        if (marker == 0xD9 || marker == 0xDA)
            return QSize(); // the end, or a scan before any frame header
        const int length = word(at);
        if (length < 2)
            return QSize();
        // SOF0 to SOF15; C4 (Huffman tables), C8 (reserved) and CC (arithmetic coding) are no frames.
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
            if (length < 7 || at + 7 > size)
                return QSize();
            const QSize frame(word(at + 5), word(at + 3));
            return frame.width() > 0 && frame.height() > 0 ? frame : QSize();
        }
        at += length;
    }
    return QSize();
}
