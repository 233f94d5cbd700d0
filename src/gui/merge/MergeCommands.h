// Insert > Merge Data... and View > Preview Message: the data file that
// fills the message's merge fields in, shown beside the subject, and the
// message as one recipient gets it.
#pragma once

#include <memory>

class CommandTable;
class MainWorkspace;
class MergeMessage;
struct MessageDraft;

// Adds the rows of Insert > Merge Data... and View > Preview Message.
void RegisterMergeCommands(CommandTable& table, MainWorkspace* form);

// Chooses a data file (or, with one chosen, offers to remove it).
void ChooseMergeData(MainWorkspace* form);

// Shows the data file's name and rows beside the subject (hidden without
// one); follows every change of the choice.
void ShowMergeDataOf(MainWorkspace* form);

// Before a send: the draft's data file read and the message checked
// against it. Null when the draft has no data file; on a problem the user
// is told and `ok` is false.
std::shared_ptr<const MergeMessage> PrepareMergeForSend(const MessageDraft& draft, bool& ok);
