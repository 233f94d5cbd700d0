/*
 * Reads the importance of sent messages from the application settings.
 */
#include "core/compose/MessageDraft.h"

#include "core/base/Settings.h"

int ImportanceSetting() {
    return AppSettings().Number(Settings::Key::Urgency);
}
