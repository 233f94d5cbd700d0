#include "core/base/UserInteraction.h"

#include <QCoreApplication>
#include <QTimer>

namespace {

// Without the widget layer nobody can answer: every question is cancelled.
class CancellingInteraction : public UserInteraction {
public:
    std::optional<QString> ChooseProfile() override { return std::nullopt; }
    std::optional<QString> AskPassword(const QString&) override { return std::nullopt; }
    std::optional<std::vector<std::shared_ptr<AddressEntry>>>
    ChooseRecipients(const QString&, const QString&,
                     const std::vector<std::shared_ptr<MailAddressList>>&) override {
        return std::nullopt;
    }
    void EndProgram() override { QuitEventLoop(); }
};

std::unique_ptr<UserInteraction>& Installed() {
    static std::unique_ptr<UserInteraction> interaction = std::make_unique<CancellingInteraction>();
    return interaction;
}

} // namespace

std::unique_ptr<UserInteraction> SetUserInteraction(std::unique_ptr<UserInteraction> interaction) {
    std::unique_ptr<UserInteraction> previous = std::move(Installed());
    Installed() = interaction ? std::move(interaction) : std::make_unique<CancellingInteraction>();
    return previous;
}

UserInteraction& Interaction() {
    return *Installed();
}

void QuitEventLoop() {
    QCoreApplication::exit(0);
    // Start-up may get here before the event loop runs: leave it as soon as it starts.
    if (QCoreApplication::instance())
        QTimer::singleShot(0, QCoreApplication::instance(), [] { QCoreApplication::exit(0); });
}
