#include "core/compose/MessageDraft.h"

#include "core/base/SettingsStore.h"

int ImportanceSetting() {
    return ReadLenientIntSetting(QStringLiteral("Settings"), QStringLiteral("Urgency"), 1);
}
