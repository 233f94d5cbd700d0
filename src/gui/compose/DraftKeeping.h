// The message pane's draft kept on disk while the user writes it, and
// brought back when the program starts again.
#pragma once

class MainWorkspace;

// Puts the kept draft into the message pane and the attachments; false
// when there is none (a first start) or it is empty.
bool RestoreKeptDraft(MainWorkspace* form);
// From now on every change of the subject, the body, the attachments or
// the importance is kept (within about a second). Ends with the form.
void KeepDraftOf(MainWorkspace* form);
// The program ends: returns once the draft as it stands is on disk, and
// keeps no further changes.
void StopKeepingDraft(MainWorkspace* form);
