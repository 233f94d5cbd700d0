/*
 * Shows a modal QMessageBox for a numeric style and maps the button pressed back to a MsgResult.
 * The low three bits of the style pick the button set, a mask of 0x70 picks the icon, and bits 8
 * and 9 pick the default button. Present and PresentWithCheck both go through Run, which differs
 * only in the optional check box.
 */
#include "gui/base/QtMessageBox.h"

#include "gui/base/MainWorkspace.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QMessageBox>

namespace {

struct ButtonSpec {
    QMessageBox::StandardButton button;
    int result;
};

QList<ButtonSpec> ButtonsForStyle(int style) {
    // Only the low three bits choose the buttons. Any value without a case, including 0, gives a
    // box with OK alone.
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
    // CR LF is replaced first so that a pair becomes one line break: "a\r\nb" gives "a\nb", where
    // replacing CR alone first would give a blank line.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

} // namespace

int QtMessageBoxPresenter::Present(const QString& text, int style, const QString& title) {
    return Run(text, style, title, QString(), nullptr);
}

int QtMessageBoxPresenter::PresentWithCheck(const QString& text, int style, const QString& title,
                                            const QString& checkText, bool* checked) {
    return Run(text, style, title, checkText, checked);
}

int QtMessageBoxPresenter::Run(const QString& text, int style, const QString& title,
                               const QString& checkText, bool* checked) {
    QMessageBox box(IconForStyle(style), title, DisplayText(text), QMessageBox::NoButton,
                    DialogOwner());
    // Plain text, so message texts containing "<" are never read as rich text.
    box.setTextFormat(Qt::PlainText);
    QCheckBox* check = nullptr;
    if (checked) {
        check = new QCheckBox(checkText);
        check->setChecked(*checked);
        // The box takes ownership of the check box, and it is destroyed with the box at the end of
        // Run.
        box.setCheckBox(check);
    }
    const QList<ButtonSpec> specs = ButtonsForStyle(style);
    for (const ButtonSpec& spec : specs)
        box.addButton(spec.button);
    // Bits 8 and 9 give the default button's position, clamped to the last button: 0x200 on
    // OK/Cancel asks for the third button and gets Cancel.
    const int defaultIndex = std::min<int>((style & 0x300) >> 8, specs.size() - 1);
    box.setDefaultButton(specs[defaultIndex].button);
    // Esc answers Cancel where there is one, and OK on a box with OK alone.
    for (const ButtonSpec& spec : specs)
        if (spec.result == MsgResult::Cancel || specs.size() == 1)
            box.setEscapeButton(spec.button);
    // The box must answer even while a long operation shows the hourglass.
    const bool hadOverride = QApplication::overrideCursor() != nullptr;
    // An arrow is pushed on top of the existing override and popped again afterwards, so the
    // caller's hourglass returns once the box closes.
    if (hadOverride)
        QApplication::setOverrideCursor(Qt::ArrowCursor);
    box.exec();
    if (hadOverride)
        QApplication::restoreOverrideCursor();
    // The check box's final state is written back only when the caller passed a flag to receive
    // it.
    if (check)
        *checked = check->isChecked();
    // The standard button of the clicked button is matched against the list built for the style,
    // so the caller sees MsgResult values, never Qt's.
    const auto clicked = box.standardButton(box.clickedButton());
    for (const ButtonSpec& spec : specs)
        if (spec.button == clicked)
            return spec.result;
    // Closed by the title bar: the escape answer, or Cancel.
    return specs.size() == 1 ? specs[0].result : MsgResult::Cancel;
}
