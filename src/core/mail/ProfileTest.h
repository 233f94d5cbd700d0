// The profile editor's Test: logs on to the profile's message stores and
// opens a session with its outgoing mail server (EHLO, STARTTLS, AUTH and
// QUIT; no message), and says plainly what worked and what did not.
#pragma once

#include "core/mail/Profiles.h"

#include <QString>
#include <vector>

struct ProfileCheck {
    bool ok = false;
    QString text;
};

struct ProfileTestReport {
    std::vector<ProfileCheck> checks;
    bool AllOk() const;
    // One line a check, each starting with "OK: " or "Failed: ".
    QString Text() const;
};

// Passwords typed in the editor and not saved yet; an empty one is taken
// from the keyring or, without one there, asked for.
struct ProfileTestPasswords {
    QString store;     // of the first store
    QString transport; // of the SMTP server
};

ProfileTestReport TestMailProfile(const Profile& profile, const ProfileTestPasswords& passwords);
