#include "gui/list/AddressListView.h"

#include "core/list/AddressCount.h"
#include "gui/base/MainWorkspace.h"

#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>

AddressListView::AddressListView(MainWorkspace* form, QWidget* parent)
    : ExtentListView(parent), form_(form) {
    setObjectName(QStringLiteral("lstAddresses"));
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setContextMenuPolicy(Qt::DefaultContextMenu);
}

void AddressListView::keyPressEvent(QKeyEvent* event) {
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    QString command;
    if (event->key() == Qt::Key_Delete && !ctrl)
        command = QStringLiteral("mnuDelete");
    else if (ctrl && event->key() == Qt::Key_A)
        command = QStringLiteral("mnuSelectAll");
    else if (ctrl && event->key() == Qt::Key_C)
        command = QStringLiteral("mnuCopy");
    else if (ctrl && event->key() == Qt::Key_V)
        command = QStringLiteral("mnuPaste");
    else if (ctrl && event->key() == Qt::Key_X)
        command = QStringLiteral("mnuCut");
    if (!command.isEmpty() && form_->RunNamedCommand(command)) {
        event->accept();
        return;
    }
    ExtentListView::keyPressEvent(event);
}

void AddressListView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) {
        // The right button leaves the selection as it is and pops up the Edit menu.
        setFocus(Qt::MouseFocusReason);
        form_->PopupEditMenu(event->globalPosition().toPoint());
        event->accept();
        return;
    }
    ExtentListView::mousePressEvent(event);
}

void AddressListView::contextMenuEvent(QContextMenuEvent* event) {
    // The keyboard's menu key; the right button is handled on press.
    if (event->reason() != QContextMenuEvent::Mouse)
        form_->PopupEditMenu(event->globalPos());
    event->accept();
}

void AddressListView::mouseReleaseEvent(QMouseEvent* event) {
    ExtentListView::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton) {
        FitListScrollWidth(this);
        ShowAddressCount();
    }
}

void AddressListView::focusOutEvent(QFocusEvent* event) {
    ExtentListView::focusOutEvent(event);
    // Menus and other windows borrow the focus only for a while; moving to
    // another control of the window deselects every entry.
    switch (event->reason()) {
    case Qt::PopupFocusReason:
    case Qt::MenuBarFocusReason:
    case Qt::ActiveWindowFocusReason:
        break;
    default:
        clearSelection();
        break;
    }
}
