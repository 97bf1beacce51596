#include "desktop_components.h"

#include <stdexcept>

std::unique_ptr<PlayerComponents> createDesktopPlayerComponents()
{
    throw std::runtime_error("the session components are not built into this program yet");
}
