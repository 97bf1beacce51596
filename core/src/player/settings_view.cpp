/*
 * Hands out one shared settings view, built on the first call.
 */
#include "player/settings_view.h"

const SettingsView& environmentSettings()
{
    static const EnvironmentSettingsView view;
    return view;
}
