// The profile editor's Test: logs on to the profile's message stores and
// opens a session with its outgoing mail server (EHLO, STARTTLS, AUTH and
// QUIT; no message), and says plainly what worked and what did not. Each
// server is given a few seconds to answer; a run shows its steps as it goes
// and can be cancelled at once.
#pragma once

#include "core/mail/Certificates.h"
#include "core/mail/Profiles.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// How long a server may keep the Test waiting (the time the user takes to
// type a password aside).
constexpr int kProfileTestDeadlineMs = 10000;

struct ProfileCheck {
    ProfileCheck() = default;
    ProfileCheck(bool passed, QString says) : ok(passed), text(std::move(says)) {}
    bool ok = false;
    QString text;
    // A server whose certificate was refused: the certificate, the server,
    // and whether trusting it would let the connection pass.
    std::optional<ServerCertificate> certificate;
    ProfileServer server;
    bool trustable = false;
};

struct ProfileTestReport {
    std::vector<ProfileCheck> checks;
    bool AllOk() const;
    // One line a check, each starting with "OK: " or "Failed: ".
    QString Text() const;
    // The certificates that could be trusted, each once, with the servers
    // that presented it.
    struct Untrusted {
        ServerCertificate certificate;
        std::vector<ProfileServer> servers;
    };
    std::vector<Untrusted> Trustable() const;
};

// Passwords typed in the editor and not saved yet; an empty one is taken
// from the keyring or, without one there, asked for.
struct ProfileTestPasswords {
    QString store;     // of the first store
    QString transport; // of the SMTP server
};

// What a test tells its caller as it goes (called on the test's thread).
class ProfileTestWatch {
public:
    virtual ~ProfileTestWatch() = default;
    // The step that begins ("Connecting to smtp.example.org:587...").
    virtual void Progress(const QString& text) = 0;
    // True once the user cancelled: the servers are not waited for anymore.
    virtual bool Cancelled() = 0;
    // Runs `work` (a password prompt, a keyring read) on the window's
    // thread and waits for it; after a cancel it does not run.
    virtual void OnWindowThread(const std::function<void()>& work) = 0;
};

// Runs the test here; with a watch it shows its steps, bounds each server's
// wait by kProfileTestDeadlineMs and stops when cancelled.
ProfileTestReport TestMailProfile(const Profile& profile, const ProfileTestPasswords& passwords,
                                  ProfileTestWatch* watch = nullptr);

// A test on a thread of its own, so that the window goes on answering: the
// window's thread looks at its progress and may cancel it, which it does
// at once (the run itself ends within its deadline, its report unused).
// Password prompts are shown on the window's thread.
class ProfileTestRun {
public:
    ProfileTestRun(const Profile& profile, const ProfileTestPasswords& passwords);
    ~ProfileTestRun();
    ProfileTestRun(const ProfileTestRun&) = delete;
    ProfileTestRun& operator=(const ProfileTestRun&) = delete;

    QString Progress() const;
    bool Done() const;
    void Cancel();
    // The report, once Done.
    ProfileTestReport Report() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};
