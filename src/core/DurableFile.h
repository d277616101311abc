#pragma once

#include <QString>

class QSaveFile;

// What a power cut must find as it was left: a file replaced whole and a folder made are
// on the disk before the program goes on. QSaveFile renames its file over the old one,
// but only the folder's own sync makes the rename, or a new name, survive a cut; and the
// sync of the contents that it makes before the rename has its result dropped.
namespace DurableFile {

// The contents written so far, flushed and synced; empty when they are on the disk, else
// the system's cause.
QString syncContents(QSaveFile &file);
// The folder's names (a file created, renamed or removed in it) synced; empty or the cause.
QString syncFolder(const QString &folder);
// The folder that holds path, synced.
QString syncFolderOf(const QString &path);
// The folder and those above it that are missing, made; each one made is synced into the
// folder that holds it. Empty when the folder stands, else the cause.
QString makeFolder(const QString &folder);

} // namespace DurableFile
