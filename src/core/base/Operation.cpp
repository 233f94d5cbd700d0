#include "core/base/Operation.h"

namespace {

// How many list loads and sends are running (a send may run inside the
// event pump of another).
int gListBusy = 0;

} // namespace

bool ListIsBusy() {
    return gListBusy > 0;
}

ListBusyScope::ListBusyScope() {
    ++gListBusy;
}

ListBusyScope::~ListBusyScope() {
    --gListBusy;
}
