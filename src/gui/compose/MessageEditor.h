// The message pane's commands: Insert > Text from File, Insert > Signature,
// File > Save Message Text, and the message text as the rest of the program
// reads it.
#pragma once

#include "core/compose/MessageDraft.h"

#include <QString>
#include <QStringList>
#include <functional>

class CommandTable;
class MainWorkspace;

// Largest text file (in characters as read) that Insert > Text from File takes.
inline constexpr qsizetype kMaxInsertedTextChars = 30461;

// Filter and flags of the message text file dialogs.
inline const QString kTextFileFilter = QStringLiteral("Text (*.txt)|*.txt|All Files(*.*)|*.*");
inline constexpr int kOpenTextFileFlags = 3678212;
inline constexpr int kSaveTextFileFlags = 2621446;

// Adds the rows of Insert > Text from File, Insert > Signature, Insert >
// File Attachment and File > Save Message Text.
void RegisterComposeCommands(CommandTable& table, MainWorkspace* form);
// Wires the clicks of the message pane.
void ConnectMessagePane(MainWorkspace* form);

// Replaces the body with a text file the user chooses.
void InsertTextFile(MainWorkspace* form);
// Appends the signature file to the body (asks for one when none is set).
void InsertSignature(MainWorkspace* form);
// Start-up step of the main window's Load: appends the signature when one
// is set. A missing file then clears the setting without a message.
void AppendStartupSignature(MainWorkspace* form);
// Writes the body and a final CR LF to a file the user chooses.
void SaveMessageText(MainWorkspace* form);

// The message as it stands: the subject, and the body with CR LF line ends.
QString MessageSubject(const MainWorkspace* form);
QString MessageBodyText(const MainWorkspace* form);
// The body's lines (a body without text has no lines).
QStringList MessageBodyLines(const MainWorkspace* form);
bool MessageBodyEmpty(const MainWorkspace* form);
// The message as Send Mail takes it: subject, body, the attached files and
// the importance setting.
MessageDraft CurrentMessageDraft(const MainWorkspace* form);

// Opens the settings dialog on behalf of the Signature command. It must
// leave DialogCancelled false when the dialog was closed with OK and true
// otherwise. Until the settings dialog is installed with
// SetSettingsDialogOpener, it shows nothing and counts as cancelled.
void OpenSettingsDialogForSignature();
void SetSettingsDialogOpener(std::function<void()> opener);
