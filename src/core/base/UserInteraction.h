// What the core asks of the user: a mail profile, a password, recipients
// from the address books, and whether to go on at all. The widget layer
// installs its dialogs at start-up; until then every question counts as
// cancelled. Long operations show their progress and take a cancel request
// through a ProgressReport that their caller hands in.
#pragma once

#include <QString>
#include <memory>
#include <optional>
#include <vector>

class AddressEntry;
class MailAddressList;

class UserInteraction {
public:
    virtual ~UserInteraction() = default;
    // The profile to log on with; nothing on Cancel.
    virtual std::optional<QString> ChooseProfile() = 0;
    // The password of the account the prompt names; nothing on Cancel.
    virtual std::optional<QString> AskPassword(const QString& prompt) = 0;
    // Recipients chosen from the entries of the address books, in the order
    // chosen; nothing on Cancel.
    virtual std::optional<std::vector<std::shared_ptr<AddressEntry>>>
    ChooseRecipients(const QString& title, const QString& toLabel,
                     const std::vector<std::shared_ptr<MailAddressList>>& books) = 0;
    // A server's certificate was refused: `text` says which server and why,
    // with the certificate's details. True when the user chose to trust
    // it; without a way to ask, nothing is trusted.
    virtual bool TrustCertificate(const QString& text) {
        (void)text;
        return false;
    }
    // The user chose not to go on: the program ends (its window closes and
    // the event loop is left, also when it has not started yet).
    virtual void EndProgram() = 0;
};

// Installs the interaction and returns the previous one. Null installs the
// one that cancels every question and only leaves the event loop.
std::unique_ptr<UserInteraction> SetUserInteraction(std::unique_ptr<UserInteraction> interaction);
UserInteraction& Interaction();

// Leaves the event loop with code 0, now or as soon as it starts.
void QuitEventLoop();

// The progress of one long operation as the user sees it: a text, a bar
// that advances in equal steps, and the user's request to stop.
class ProgressReport {
public:
    virtual ~ProgressReport() = default;
    virtual void SetText(const QString& text) = 0;
    // Shows the bar at its start.
    virtual void BeginBar() = 0;
    // Divides the rest of the bar into `steps` equal steps.
    virtual void SetBarSteps(qsizetype steps) = 0;
    // Advances the bar by one step.
    virtual void StepBar() = 0;
    // True once the user asked the operation to stop.
    virtual bool CancelRequested() = 0;
    // The operation's work is done: the progress goes away. Nothing is
    // reported after this.
    virtual void Close() = 0;
};
