// Splitting a full file path into its folder and its file name.
#pragma once

#include <QString>

// Folder part of a full path, ending in "/"; empty for an empty path.
QString GetFolderPart(const QString& path);
// File name part of a full path: the characters after the last "/".
QString GetFilePart(const QString& path);
