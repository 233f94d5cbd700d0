// Logging on to the messaging session at start-up and before mail commands,
// and logging off when the program closes.
#pragma once

#include <QString>

// Creates MailSession and logs on with the default profile or, when the
// Profile setting is "Prompt", with the profile the user chooses. True when
// MailSession holds a logged-on session; false (and no session) otherwise.
// When the user chooses not to start without a session it asks the user
// interaction to end the program.
bool CreateSessionAndLogon();

// Logs off MailSession and releases it; every error is ignored. The servers
// are told aside while the window answers; Esc drops the connections.
void LogoffMailSession();

// Logs on anew with the named profile (after it was edited); reports a
// failure as CreateSessionAndLogon does. True when MailSession holds the
// new session; false and no session otherwise.
bool LogonWithProfile(const QString& name);
