// Paths as the file system knows them: bytes, which need not be UTF-8 (a name from a Windows
// zip is Shift_JIS). The window keeps a path as a QString in which each byte that is not part of
// valid UTF-8 is the lone surrogate U+DC00 + byte, so the exact bytes come back for every open,
// save and title, and no two names share one string.
#pragma once

#include <QByteArray>
#include <QString>

#include <string>

// The path of `bytes`, invalid bytes kept as above.
QString PathFromLocal(const QByteArray& bytes);
// The bytes of `path` again.
std::string LocalPath(const QString& path);
// Whether two paths name the same place, one perhaps relative to the working folder.
bool SamePath(const QString& a, const QString& b);
// `path` for the eye: each byte that is not UTF-8 as \xHH.
QString ShownPath(const QString& path);
// A path a file dialog gave: the dialog shows a byte that is not UTF-8 as U+FFFD and hands that
// back. The one file of the folder whose name the dialog would show so is taken; with none,
// the path as it is (a new name); with several, KivError, since no one can tell which was meant.
QString ResolveDialogPath(const QString& chosen);
