/*
 * Keeps the commands as a list of rows with a name index, creates one QAction per row, and runs
 * handlers through a bracket that clears App().ToolbarHoverEnabled and calls the optional start
 * hook before each command. A triggered action looks its row up again by name and goes through
 * RunCommand(const Command&), which refuses the command while OperationBusy() holds unless the row
 * sets duringOperation. ApplyRules reaches only actions that CreateAction has already made.
 */
#include "gui/base/CommandTable.h"

#include "core/base/AppState.h"
#include "core/base/Operation.h"

#include <QAction>

namespace {
// A function-local static, so the hook exists and is empty before any SetCommandStartHook call.
std::function<void()>& CommandStartHook() {
    static std::function<void()> hook;
    return hook;
}
} // namespace

void SetCommandStartHook(std::function<void()> hook) {
    CommandStartHook() = std::move(hook);
}

void RunCommand(const std::function<void()>& command) {
    App().ToolbarHoverEnabled = false;
    if (const auto& hook = CommandStartHook())
        hook();
    command();
    App().ToolbarHoverEnabled = true;
}

void RunCommand(const Command& row) {
    // A row without a handler is dropped without any notice to the caller.
    if (!row.handler || (OperationBusy() && !row.duringOperation))
        return;
    RunCommand(row.handler);
}

void CommandTable::Add(Command row) {
    Q_ASSERT(!index_.contains(row.name));
    // A repeated name is kept as a row (so a check of the table sees it) but
    // never found by name.
    if (!index_.contains(row.name))
        index_.insert(row.name, rows_.size());
    rows_.append(std::move(row));
}

const Command* CommandTable::Find(const QString& name) const {
    const auto found = index_.constFind(name);
    return found == index_.constEnd() ? nullptr : &rows_.at(*found);
}

const Command* CommandTable::AtToolbarSlot(int slot) const {
    if (slot == kNoToolbarSlot)
        return nullptr;
    for (const Command& row : rows_)
        if (row.toolbarSlot == slot)
            return &row;
    return nullptr;
}

QAction* CommandTable::CreateAction(const QString& name, QObject* parent) {
    const Command* row = Find(name);
    Q_ASSERT(row && !actions_.contains(name));
    if (!row)
        return nullptr;
    auto* action = new QAction(row->caption, parent);
    action->setObjectName(name);
    action->setShortcut(row->shortcut);
    if (!row->description.isEmpty())
        action->setStatusTip(row->description);
    action->setVisible(!row->hidden);
    action->setEnabled(row->handler && row->enabledAtStart);
    if (row->handler)
        QObject::connect(action, &QAction::triggered, action, [this, name] {
            if (const Command* r = Find(name))
                RunCommand(*r);
        });
    actions_.insert(name, action);
    return action;
}

bool CommandTable::Run(const QString& name) const {
    const Command* row = Find(name);
    if (!row || !row->handler)
        return false;
    RunCommand(*row);
    return true;
}

void CommandTable::ApplyRules(const QString& menuName) const {
    for (const Command& row : rows_) {
        if (!row.handler || !row.enabled || !row.ruledBy.contains(menuName))
            continue;
        QAction* action = Action(row.name);
        if (!action)
            continue;
        // A rule that returns no value leaves the action's state as the command set it.
        if (const std::optional<bool> enabled = row.enabled())
            action->setEnabled(*enabled);
    }
}
