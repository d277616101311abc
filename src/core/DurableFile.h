#pragma once

#include <QByteArray>
#include <QString>

// What a power cut must find as it was left: a file replaced whole and a folder made are
// on the disk before the program goes on. A file renamed over the old one survives a cut
// only once its folder is synced, and a new name only once the folder that holds it is.
namespace DurableFile {

// Replaces the file at path by contents: written aside in its folder under a name of its
// own, synced once, renamed over path (with the mode the old file had), then the folder
// synced. A failure before the rename removes what was written aside and leaves path as it
// was. Empty when the new file is on the disk, else the system's cause; renamed (when
// given) tells whether path holds the new contents, which it does also when only the
// folder's sync failed.
QString replace(const QString &path, const QByteArray &contents, bool *renamed = nullptr);
// The folder's names (a file created, renamed or removed in it) synced; empty or the cause.
QString syncFolder(const QString &folder);
// The folder that holds path, synced.
QString syncFolderOf(const QString &path);
// The folder and those above it that are missing, made; each one made is synced into the
// folder that holds it. Empty when the folder stands, else the cause.
QString makeFolder(const QString &folder);

} // namespace DurableFile
