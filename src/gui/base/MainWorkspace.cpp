/*
 * Keeps the installed main window in one global, and DialogOwner returns null while none is
 * installed.
 */
#include "gui/base/MainWorkspace.h"

namespace {
MainWorkspace* gWorkspace = nullptr;
} // namespace

MainWorkspace* Workspace() {
    return gWorkspace;
}

void SetWorkspace(MainWorkspace* workspace) {
    gWorkspace = workspace;
}

QWidget* DialogOwner() {
    return gWorkspace ? gWorkspace->Window() : nullptr;
}
