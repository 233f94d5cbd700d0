/*
 * Shows the program's modal message boxes from one packed style integer: its low three bits pick
 * the buttons, bits 0x70 the icon and bits 0x300 the default button's index. Present builds a
 * plain-text QMessageBox from those parts, runs it and maps the button pressed back to an
 * MsgResult value. Calls go through one replaceable presenter. ShowMessageBox uses it with the
 * main form as owner, and SetMessageBoxPresenter swaps it. UnexpectedErrorText only composes the
 * CR LF text of an error report.
 */
#include "app/MessageBox.h"

#include "app/AppState.h"
#include "app/Constants.h"
#include "app/frmMain.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>

namespace {

// Created on first use and never left empty, because SetMessageBoxPresenter puts a Qt presenter in
// place of a null one.
std::unique_ptr<MessageBoxPresenter>& Presenter() {
    static std::unique_ptr<MessageBoxPresenter> presenter =
        std::make_unique<QtMessageBoxPresenter>();
    return presenter;
}

struct ButtonSpec {
    QMessageBox::StandardButton button;
    int result;
};

// Any value of the low three bits without its own case gives a box with OK alone.
QList<ButtonSpec> ButtonsForStyle(int style) {
    switch (style & 7) {
    case MsgStyle::OkCancel:
        return {{QMessageBox::Ok, MsgResult::Ok}, {QMessageBox::Cancel, MsgResult::Cancel}};
    case MsgStyle::AbortRetryIgnore:
        return {{QMessageBox::Abort, MsgResult::Abort},
                {QMessageBox::Retry, MsgResult::Retry},
                {QMessageBox::Ignore, MsgResult::Ignore}};
    case MsgStyle::YesNoCancel:
        return {{QMessageBox::Yes, MsgResult::Yes},
                {QMessageBox::No, MsgResult::No},
                {QMessageBox::Cancel, MsgResult::Cancel}};
    case MsgStyle::YesNo:
        return {{QMessageBox::Yes, MsgResult::Yes}, {QMessageBox::No, MsgResult::No}};
    case MsgStyle::RetryCancel:
        return {{QMessageBox::Retry, MsgResult::Retry}, {QMessageBox::Cancel, MsgResult::Cancel}};
    default:
        return {{QMessageBox::Ok, MsgResult::Ok}};
    }
}

// An unlisted value of bits 0x70 shows no icon.
QMessageBox::Icon IconForStyle(int style) {
    switch (style & 0x70) {
    case MsgStyle::Critical:
        return QMessageBox::Critical;
    case MsgStyle::Question:
        return QMessageBox::Question;
    case MsgStyle::Exclamation:
        return QMessageBox::Warning;
    case MsgStyle::Information:
        return QMessageBox::Information;
    default:
        return QMessageBox::NoIcon;
    }
}

// Message texts separate lines with CR LF (or CR alone); show them as lines.
QString DisplayText(QString text) {
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

} // namespace

int QtMessageBoxPresenter::Present(QWidget* owner, const QString& text, int style,
                                   const QString& title) {
    QMessageBox box(IconForStyle(style), title, DisplayText(text), QMessageBox::NoButton, owner);
    box.setTextFormat(Qt::PlainText);
    const QList<ButtonSpec> specs = ButtonsForStyle(style);
    for (const ButtonSpec& spec : specs)
        box.addButton(spec.button);
    // The index is clamped to the buttons there are: index 2 on a Yes/No box gives min(2, 1) = 1,
    // so No is the default.
    const int defaultIndex = std::min<int>((style & 0x300) >> 8, specs.size() - 1);
    box.setDefaultButton(specs[defaultIndex].button);
    // Esc answers Cancel where there is one, and OK on a box with OK alone.
    for (const ButtonSpec& spec : specs)
        if (spec.result == MsgResult::Cancel || specs.size() == 1)
            box.setEscapeButton(spec.button);
    // The box must answer even while a long operation shows the hourglass.
    const bool hadOverride = QApplication::overrideCursor() != nullptr;
    // Only a cursor override set here is restored, so the application's override stack stays
    // balanced.
    if (hadOverride)
        QApplication::setOverrideCursor(Qt::ArrowCursor);
    box.exec();
    if (hadOverride)
        QApplication::restoreOverrideCursor();
    // A button that matches no spec falls through to the closing answer below.
    const auto clicked = box.standardButton(box.clickedButton());
    for (const ButtonSpec& spec : specs)
        if (spec.button == clicked)
            return spec.result;
    // Closed by the title bar: the escape answer, or Cancel.
    return specs.size() == 1 ? specs[0].result : MsgResult::Cancel;
}

std::unique_ptr<MessageBoxPresenter> SetMessageBoxPresenter(std::unique_ptr<MessageBoxPresenter> p) {
    // The old presenter is moved out first and handed back, so a caller can reinstall it later.
    std::unique_ptr<MessageBoxPresenter> previous = std::move(Presenter());
    Presenter() = p ? std::move(p) : std::make_unique<QtMessageBoxPresenter>();
    return previous;
}

int ShowMessageBox(const QString& text, int style, const QString& title) {
    // An empty title falls back to the application title.
    const QString shownTitle = title.isEmpty() ? kAppTitle : title;
    return Presenter()->Present(App().MainForm, text, style, shownTitle);
}

// With ForAssistance the support address line ends in " for assistance:". Otherwise it ends at the
// address. All lines are joined with CR LF.
QString UnexpectedErrorText(const QString& whatFailed, const QString& location, long long number,
                            const QString& description, SupportLine support) {
    const QString crlf = QStringLiteral("\r\n");
    return whatFailed + crlf + QObject::tr("Please report the following information to") + crlf +
           kSupportEmail +
           (support == SupportLine::ForAssistance ? QObject::tr(" for assistance:") : QString()) +
           crlf + crlf +
           QObject::tr("Error Location: ") + location + crlf + QObject::tr("Error Number: ") +
           QString::number(number) + crlf + QObject::tr("Description: ") + description;
}
