#pragma once
// The plug-in's scripting object. The page only needs to find the plug-in, so it offers just
// the kit's built-in members. Browser thread only.

#include "plugin_kit/js_api_auto.h"

class FBTestPluginAPI : public FB::JSAPIAuto {
public:
    ~FBTestPluginAPI() override = default;
};
