// Modal message boxes with the classic style numbers: the low bits choose the
// buttons, the next bits the icon and the default button.
#pragma once

#include <QString>
#include <QtGlobal>
#include <memory>

namespace MsgStyle {
enum : int {
    OkOnly = 0,
    OkCancel = 1,
    AbortRetryIgnore = 2,
    YesNoCancel = 3,
    YesNo = 4,
    RetryCancel = 5,
    Critical = 16,
    Question = 32,
    Exclamation = 48,
    Information = 64,
    DefaultButton2 = 256,
    DefaultButton3 = 512,
};
}

namespace MsgResult {
enum : int { Ok = 1, Cancel = 2, Abort = 3, Retry = 4, Ignore = 5, Yes = 6, No = 7 };
}

// Shows a box and returns the number of the button pressed. The program has
// one presenter: the widget layer installs the one that shows real boxes at
// start-up, tests install a scripted one.
class MessageBoxPresenter {
public:
    virtual ~MessageBoxPresenter() = default;
    virtual int Present(const QString& text, int style, const QString& title) = 0;
    // The same with a check box under the text; `checked` holds its state
    // in and out. A presenter without check boxes leaves it as it is.
    virtual int PresentWithCheck(const QString& text, int style, const QString& title,
                                 const QString& checkText, bool* checked) {
        Q_UNUSED(checkText);
        Q_UNUSED(checked);
        return Present(text, style, title);
    }
};

// Replaces the presenter; returns the previous one. With none installed
// (null), a box is only logged and answered as Esc would answer it.
std::unique_ptr<MessageBoxPresenter> SetMessageBoxPresenter(std::unique_ptr<MessageBoxPresenter> p);

// Shows a modal box (owned by the main window). Style 0 means OK without
// icon; an empty title means "Rostrel 2.1". Lines are separated by CR LF or CR.
int ShowMessageBox(const QString& text, int style = 0, const QString& title = QString());
// A box with one check box under its text (`checked`: its state in and out).
int ShowMessageBoxWithCheck(const QString& text, int style, const QString& checkText, bool* checked,
                            const QString& title = QString());

// Builds the error box text used for unexpected failures of the list, mail,
// import and remove procedures. Its third line is the support address,
// followed by " for assistance:" or alone.
enum class SupportLine { ForAssistance, AddressAlone };
QString UnexpectedErrorText(const QString& whatFailed, const QString& location, long long number,
                            const QString& description,
                            SupportLine support = SupportLine::ForAssistance);
