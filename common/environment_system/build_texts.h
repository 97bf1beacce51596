#pragma once
// The texts given to the build (CMake cache variables KR_SECURITY_*, KR_SERVICE_* and
// KR_NETWORK_CA_FILE, empty by default).

#include "environment_system/environment_system.h"

// The build's text for a text setting id; "" for any other id.
const char* kr_build_text(environment_id id);
