#pragma once

#include <QByteArray>
#include <QString>

enum class NewFileResult {
    Written,       // the file did not exist and now holds the whole content
    AlreadyExists, // another writer got there first; nothing was changed
    Failed,        // the folder is missing or not writable, or the write failed
};

// Creates path with content in one step: the content is written to a hidden temporary file in the same folder
// and only then published under path, never replacing a file that exists. Readers therefore see either no file
// or the complete one, even when several threads or processes create the same path at once.
NewFileResult writeNewFile(const QString& path, const QByteArray& content);
