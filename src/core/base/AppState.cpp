/*
 * Holds the single AppState, created on first use; ResetAppState overwrites it with defaults.
 */
#include "core/base/AppState.h"

AppState& App() {
    static AppState state;
    return state;
}

void ResetAppState() {
    App() = AppState{};
}
