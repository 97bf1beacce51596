#pragma once
// The secrets given to the build (CMake cache variables KR_SECURITY_*, empty by default).

#include "environment_system/environment_system.h"

// The build's text for a secret setting id; "" for any other id.
const char* kr_build_secret(environment_id id);
