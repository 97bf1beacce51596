#pragma once
// The client's version as the service, the crash collector and the logs see it.

namespace kr_version {

// The build's version number.
constexpr const char* kVersionNumber = "1.4.47.59851";
// The version number followed by the checkout's revision and the build configuration,
// "1.4.47.59851-<revision>-<configuration>"; the revision is "unknown" for sources outside a
// git checkout.
extern const char* const kClientVersionText;
// The checkout's short revision the build was made from.
extern const char* const kSourceRevision;
// The build's tag, set by CMake (KR_BUILD_TAG).
constexpr const char* kBuildTag = KR_BUILD_TAG;

}  // namespace kr_version
