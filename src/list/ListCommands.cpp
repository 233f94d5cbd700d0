/*
 * Defines the declared list command entry points; both bodies are empty.
 */
#include "list/ListCommands.h"

#include "app/frmMain.h"

void ConnectListCommands(frmMain*) {}

void SaveCommand() {}
