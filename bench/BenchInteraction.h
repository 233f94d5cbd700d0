// What a benchmark answers where the program would ask the user: no
// profile chooser, no recipients, and the password from the environment
// variable ROSTREL_BENCH_PASSWORD (none when it is not set).
#pragma once

#include "core/base/UserInteraction.h"
#include "core/mail/Mail.h"

class BenchInteraction : public UserInteraction {
public:
    std::optional<QString> ChooseProfile() override { return std::nullopt; }
    std::optional<QString> AskPassword(const QString&) override {
        if (!qEnvironmentVariableIsSet("ROSTREL_BENCH_PASSWORD"))
            return std::nullopt;
        return qEnvironmentVariable("ROSTREL_BENCH_PASSWORD");
    }
    std::optional<std::vector<std::shared_ptr<AddressEntry>>>
    ChooseRecipients(const QString&, const QString&,
                     const std::vector<std::shared_ptr<MailAddressList>>&) override {
        return std::nullopt;
    }
    void EndProgram() override {}
};
