#pragma once

#include <QString>

// What identifies a card across mounts, for the ledger: "uuid:<UUID>" of the file system where the system gives
// one, else "volume:<label>:<size in bytes>" (the mount point's folder name when the volume has no label); a card
// folder that is not the root of a volume is "folder:<its canonical path>".
QString cardIdentity(const QString& cardFolder);
