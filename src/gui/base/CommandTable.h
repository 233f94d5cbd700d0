// The command table: one row for every command of the main window, with
// everything the menus, the list's pop-up menu, the toolbar and F1 need to
// know about it. Each feature adds its own rows from its own folder; the
// main window places the rows' actions by its menu layout.
#pragma once

#include <QHash>
#include <QKeySequence>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QAction;
class QObject;

// An enabling rule: true enables the item, false disables it, no value
// leaves it as it is (a command that manages its own item's state).
using EnableRule = std::function<std::optional<bool>()>;

inline constexpr int kNoToolbarSlot = -1;

struct Command {
    // The menu item's name (mnuOpen, mnuLastFileUsed0, ...).
    QString name{};
    QString caption{};
    QKeySequence shortcut{};
    // Status-bar text for the command, empty for none.
    QString description{};
    // Context topic of the help file for the command's dialog, 0 for none.
    int helpTopic = 0;
    // Index of the toolbar button that runs the command, or kNoToolbarSlot.
    int toolbarSlot = kNoToolbarSlot;
    // Empty while the command is not built: its item stays disabled.
    std::function<void()> handler{};
    // Empty: the item stays enabled once its handler is connected.
    EnableRule enabled{};
    // The menus whose opening applies the rule.
    QStringList ruledBy{};
    // Hidden until the feature shows it (the recent files).
    bool hidden = false;
    // False for an item that starts disabled although its command exists.
    bool enabledAtStart = true;
    // While a long operation runs (a load, a send, ...), window events run
    // and menus open, but only the commands marked here start: Exit (which
    // asks to stop a send) and those that guard the list themselves. Every
    // other command is refused until the operation has ended.
    bool duringOperation = false;
};

class CommandTable {
public:
    // Adds a row; every name appears once.
    void Add(Command row);
    const QList<Command>& Rows() const { return rows_; }
    const Command* Find(const QString& name) const;
    const Command* AtToolbarSlot(int slot) const;

    // Creates the one action of a row: its caption, shortcut and hidden
    // flag, triggering the handler inside the command bracket. It is
    // enabled when the row has a handler (and starts enabled).
    QAction* CreateAction(const QString& name, QObject* parent);
    // The row's action, once created.
    QAction* Action(const QString& name) const { return actions_.value(name); }

    // Runs a row's handler inside the command bracket, whatever the item's
    // enabled state (keys reach commands directly). False without a handler.
    bool Run(const QString& name) const;

    // Applies the rules of the rows that a menu's opening applies. Rows
    // without a handler stay disabled.
    void ApplyRules(const QString& menuName) const;

private:
    QList<Command> rows_;
    QHash<QString, qsizetype> index_;
    QHash<QString, QAction*> actions_;
};

// The command bracket: runs a menu command with ToolbarHoverEnabled cleared.
void RunCommand(const std::function<void()>& command);
// Called by the bracket as each command starts (the toolbar hides its tip);
// an empty function removes it.
void SetCommandStartHook(std::function<void()> hook);
// The bracket for a row: refuses the command while an operation runs,
// unless the row allows it.
void RunCommand(const Command& row);
