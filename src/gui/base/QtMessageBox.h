// The message box presenter of the program: real QMessageBox windows with
// the buttons and icon of the style number, owned by the main window.
#pragma once

#include "core/base/MessageBox.h"

class QtMessageBoxPresenter : public MessageBoxPresenter {
public:
    int Present(const QString& text, int style, const QString& title) override;
    int PresentWithCheck(const QString& text, int style, const QString& title,
                         const QString& checkText, bool* checked) override;

private:
    int Run(const QString& text, int style, const QString& title, const QString& checkText,
            bool* checked);
};
