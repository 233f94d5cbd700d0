/*
 * Sends message boxes to one installed presenter, which a function-local unique_ptr owns. Without
 * a presenter, a box is logged with qWarning and answered as if closed. An empty title becomes
 * kAppTitle. UnexpectedErrorText joins its lines with CR LF.
 */
#include "core/base/MessageBox.h"

#include "core/base/AppState.h"
#include "core/base/Constants.h"
#include "core/base/SafeText.h"

#include <QObject>
#include <QtGlobal>

namespace {

std::unique_ptr<MessageBoxPresenter>& Presenter() {
    static std::unique_ptr<MessageBoxPresenter> presenter;
    return presenter;
}

} // namespace

std::unique_ptr<MessageBoxPresenter>
SetMessageBoxPresenter(std::unique_ptr<MessageBoxPresenter> p) {
    // The old presenter is moved out before the new one is stored, and the caller receives it.
    std::unique_ptr<MessageBoxPresenter> previous = std::move(Presenter());
    Presenter() = std::move(p);
    return previous;
}

int ShowMessageBox(const QString& shown, int style, const QString& title) {
    // A server's reply or a name quoted in the text shows its control and
    // direction characters escaped.
    const QString text = EscapeUnsafeCharacters(shown, true);
    const QString shownTitle = title.isEmpty() ? kAppTitle : title;
    if (Presenter())
        return Presenter()->Present(text, style, shownTitle);
    // Nobody to show it to: log it, and answer as closing the box would.
    qWarning("%s: %s", qPrintable(shownTitle), qPrintable(text));
    // The low three bits pick the buttons. Style 64 (Information, OK only) gives Ok, while 36 (36
    // & 7 = 4, YesNo) gives Cancel.
    return (style & 7) == MsgStyle::OkOnly ? MsgResult::Ok : MsgResult::Cancel;
}

int ShowMessageBoxWithCheck(const QString& text, int style, const QString& checkText, bool* checked,
                            const QString& title) {
    const QString shownTitle = title.isEmpty() ? kAppTitle : title;
    if (Presenter())
        return Presenter()->PresentWithCheck(text, style, shownTitle, checkText, checked);
    // Passes the caller's title, not shownTitle, because ShowMessageBox applies the default
    // itself; `checked` stays untouched here.
    return ShowMessageBox(text, style, title);
}

QString UnexpectedErrorText(const QString& whatFailed, const QString& location, long long number,
                            const QString& description, SupportLine support) {
    const QString crlf = QStringLiteral("\r\n");
    return whatFailed + crlf + QObject::tr("Please report the following information to") + crlf +
           kSupportEmail +
           (support == SupportLine::ForAssistance ? QObject::tr(" for assistance:") : QString()) +
           crlf + crlf + QObject::tr("Error Location: ") + location + crlf +
           QObject::tr("Error Number: ") + QString::number(number) + crlf +
           QObject::tr("Description: ") + description;
}
