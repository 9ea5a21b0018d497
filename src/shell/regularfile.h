#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// Opens path for reading only when it is a regular file, and without waiting: a named pipe, a device, a socket or a
// folder under a file's name is refused at once instead of blocking the reader for good. False with reason, when
// given: the system's word ("No such file or directory") or what it is ("a named pipe, not a regular file").
bool openRegularFile(QFile& file, const QString& path, QString* reason = nullptr);

// The first maxBytes + 1 bytes of the regular file at path, so that a caller sees when it is longer than maxBytes;
// false (with reason) when it is no regular file or cannot be read.
bool readRegularFile(const QString& path, qint64 maxBytes, QByteArray& bytes, QString* reason = nullptr);
