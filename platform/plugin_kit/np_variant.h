#pragma once
// Script values between the browser's form and the kit's. Browser thread only.

#include <optional>
#include <string>

#include "plugin_kit/js_api.h"
#include "plugin_kit/np_api.h"

namespace FB::npapi {

// False for an object (objects do not cross into the kit) or a malformed text.
bool from_browser(const NPVariant& value, variant& result);
// Texts are copied into memory from the browser's memalloc, which the browser frees; false
// when that fails.
bool to_browser(const NPNetscapeFuncs& browser, const variant& value, NPVariant& result);
// A browser variant that borrows the text (for arguments the browser only reads).
NPVariant borrowed_text(const std::string& text);
// The name of a text identifier; nullopt for a number identifier.
std::optional<std::string> identifier_name(const NPNetscapeFuncs& browser, NPIdentifier identifier);

}  // namespace FB::npapi
