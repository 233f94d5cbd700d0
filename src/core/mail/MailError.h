// Errors raised by the messaging layer: a number and a description that says
// plainly what failed (the server's reply, the file, the folder).
#pragma once

#include <QByteArrayList>
#include <QString>
#include <exception>
#include <string>

namespace MailErr {
enum : long {
    LogonFailed = -2147221231,      // 0x80040111
    UserCancel = -2147221229,       // 0x80040113
    NotFound = -2147221233,         // 0x8004010F
    NoSupport = -2147221246,        // 0x80040102
    NetworkError = -2147221227,     // 0x80040115
    DiskError = -2147221226,        // 0x80040116
    InvalidParameter = -2147024809, // 0x80070057
    NoAccess = -2147024891,         // 0x80070005
    CallFailed = -2147467259,       // 0x80004005
};
}

class MailError : public std::exception {
public:
    MailError(long n, QString text) : number(n), description(std::move(text)) {
        what_ = description.toStdString();
    }
    const char* what() const noexcept override { return what_.c_str(); }
    long number;
    QString description;
    // Set by a transport when the server refused the message itself: for
    // now (SMTP 4xx) or for good (5xx). A failure of the connection or of a
    // check of our own leaves it None.
    enum class Refusal { None, ForNow, ForGood } refusal = Refusal::None;
    // The connection failed after the message's data went out whole: the
    // server may have taken it, so it must not be sent again.
    bool inDoubt = false;
    // Set where a server's certificate was refused: the certificates it
    // presented (DER, its own first), so that the user can be shown them.
    QByteArrayList peerCertificates;
    // The profile's account whose server failed (StoreAccount(n) or
    // TransportAccount()), where the logon knows it.
    QString account;

private:
    std::string what_;
};
