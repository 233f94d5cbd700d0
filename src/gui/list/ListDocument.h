// The address list document: loading, saving, the list file dialog, the
// caption and the document commands of the File and Edit menus.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

// Loads a list file; with no path, asks for one with the Open dialog first.
// True when the file was loaded.
bool LoadList(const QString& path = QString());
// Writes the list to the current file; false when the write failed.
bool SaveList();
// Asks for a file name, then saves; false when cancelled or failed.
bool SaveListAs();
// "Open" shows the Open dialog, any other kind the Save As dialog. Returns
// the chosen full path, or the empty text.
QString ShowListFileDialog(const QString& kind);
// Empties the list and marks it changed.
void ClearList();

// The full path of the current list file, from the settings store.
QString CurrentListPath();
// "Rostrel 2.1", or "Rostrel 2.1 - " and the path of the list file.
void SetListCaption(const QString& path);

// Menu commands
void NewListCommand();
void OpenCommand();
// The Open command with the file already chosen (a list named on the command
// line): the same question about unsaved changes, checks and messages.
// True when the file was loaded.
bool OpenListFile(const QString& path);
// Files dropped on the window: the local files among the URLs, in order
// (folders and remote URLs left out).
QStringList DroppedListFiles(const QList<QUrl>& urls);
// Opens the first of them as OpenListFile does; when there were several,
// the status text says that only the first was opened.
void OpenDroppedListFiles(const QStringList& paths);
// Returns false when the save failed with an error.
bool SaveCommand();
void SaveAsCommand();
void ClearListCommand();

// Asks "Do you want to save changes ...?" when the list has changed and
// saves on Yes. Returns false when the caller must stop (Cancel, or a save
// that was cancelled or failed).
bool OfferToSaveChanges();
