// Long operations that let window events run while they work.
#pragma once

// True while a list file is being read or mail is being sent to the list
// (both let window events run): commands that save or change the list are
// refused meanwhile.
bool ListIsBusy();
// Marks the list busy while alive.
class ListBusyScope {
public:
    ListBusyScope();
    ~ListBusyScope();
    ListBusyScope(const ListBusyScope&) = delete;
    ListBusyScope& operator=(const ListBusyScope&) = delete;
};
