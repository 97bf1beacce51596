/*
 * Builds the desktop component set behind the PlayerComponents interface.
 */
#include "desktop_components.h"

#include "desktop_player_components.h"

std::unique_ptr<PlayerComponents> createDesktopPlayerComponents()
{
    return std::make_unique<DesktopPlayerComponents>();
}
