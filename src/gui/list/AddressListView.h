// The view of the address list: its keys, pop-up menu, click and focus
// behaviour.
#pragma once

#include "gui/base/DialogHelpers.h"

class MainWorkspace;

class AddressListView : public ExtentListView {
    Q_OBJECT
public:
    AddressListView(MainWorkspace* form, QWidget* parent);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    MainWorkspace* form_;
};
