#pragma once

#include <QSize>

// The pixel size that a JPEG's frame header states, from the first bytes of the file (its segments up to the frame
// header, which a camera's picture has within its first 64 KiB); an empty size when the bytes do not start a JPEG
// or end before its frame header, or when the frame states no size.
QSize jpegFrameSize(const char* data, qint64 size);
