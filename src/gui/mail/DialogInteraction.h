// The dialogs that answer the core's questions: the profile chooser, the
// password prompt, the recipient chooser and the offer to trust a
// server's certificate. Installed at start-up.
#pragma once

#include "core/base/UserInteraction.h"
#include "core/mail/Mail.h"

class DialogInteraction : public UserInteraction {
public:
    std::optional<QString> ChooseProfile() override;
    std::optional<QString> AskPassword(const QString& prompt) override;
    std::optional<std::vector<AddressEntryPtr>>
    ChooseRecipients(const QString& title, const QString& toLabel,
                     const std::vector<AddressListPtr>& books) override;
    // A box with the text and "Trust this certificate" and Cancel.
    bool TrustCertificate(const QString& text) override;
    // Closes the main window, then leaves the event loop.
    void EndProgram() override;
};
