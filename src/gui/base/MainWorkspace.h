// What the features' commands and dialogs reach of the main window: its
// controls, its menu commands and the window that owns their dialogs. The
// main window implements it and is installed at start-up, so no feature
// needs the main window's own header.
#pragma once

#include <QString>

class CommandTable;
class ExtentListView;
class QAction;
class QLineEdit;
class QPlainTextEdit;
class QPoint;
class QWidget;

class MainWorkspace {
public:
    // The main window itself.
    virtual QWidget* Window() = 0;

    // Controls: the address list (lstAddresses), the search box above it
    // (txtListSearch), the subject (txtEmailSubject) with its label and the
    // strip that holds both, and the body (txtEmailBody).
    virtual ExtentListView* AddressView() const = 0;
    virtual QLineEdit* SearchBox() const = 0;
    virtual QLineEdit* SubjectBox() const = 0;
    virtual QWidget* SubjectLabel() const = 0;
    virtual QWidget* HeaderStrip() const = 0;
    virtual QPlainTextEdit* BodyBox() const = 0;

    // Shows or hides the cover over the list; true while it is shown.
    virtual void ShowListCover(bool covered) = 0;
    virtual bool ListCovered() const = 0;
    // Places every region of the window again.
    virtual void LayoutPass() = 0;

    // Menu commands by their item's name (mnuOpen, mnuLastFileUsed0, ...).
    virtual QAction* Action(const QString& name) const = 0;
    // The command table the menus are built from.
    virtual const CommandTable& Commands() const = 0;
    // Runs a connected command by its item's name, whatever the item's
    // enabled state. False when not connected.
    virtual bool RunNamedCommand(const QString& name) = 0;
    // Pops the Edit menu up at a screen position, with fresh rules.
    virtual void PopupEditMenu(const QPoint& globalPos) = 0;

protected:
    ~MainWorkspace() = default;
};

// The installed main window, or null (before start-up, in tests without one).
MainWorkspace* Workspace();
void SetWorkspace(MainWorkspace* workspace);

// The window that owns dialogs and message boxes: the main window, or none.
QWidget* DialogOwner();
