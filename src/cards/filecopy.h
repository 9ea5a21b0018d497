#pragma once

#include <QString>

// Copies a file's content to a new name: the content goes into an unnamed file in the target's
// folder, which is linked in under the name only when complete and only if the name is still
// free. No partial file is ever visible and nothing is replaced. The data is not flushed here:
// flushFileSystem makes a whole batch durable at once. On failure errorText says why.
// Every media copy goes through here, so a content-verifying copy can take its place.
bool copyFileNoReplace(const QString& sourcePath, const QString& copyPath, QString* errorText);

// Writes everything still cached for the file system holding folder to its device; false (with
// the reason) when the device reported a write error. A missing folder has nothing to write.
bool flushFileSystem(const QString& folder, QString* errorText = nullptr);
