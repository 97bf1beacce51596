#include "common/version.h"

#include "source_revision.h"  // generated at build time from the checkout

#ifndef KR_BUILD_CONFIGURATION
#error "KR_BUILD_CONFIGURATION is defined by the build"
#endif

namespace kr_version {

const char* const kSourceRevision = KR_SOURCE_REVISION;
const char* const kClientVersionText = "1.4.47.59851-" KR_SOURCE_REVISION "-" KR_BUILD_CONFIGURATION;

}  // namespace kr_version
