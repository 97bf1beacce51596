#pragma once
// The client's version as the service and the crash collector see it.

namespace kr_version {

constexpr const char* kClientVersionText = "1.4.47.59851-b62cae0";
// The build's tag, set by CMake (KR_BUILD_TAG).
constexpr const char* kBuildTag = KR_BUILD_TAG;

}  // namespace kr_version
