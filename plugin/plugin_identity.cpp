// The module's identity: its names, MIME type and ActiveX identifiers, and the keys its
// registration writes.

#include <sstream>
#include <string>
#include <vector>

#include "plugin_kit/plugin_identity.h"

namespace {

using FB::RegistryScriptKey;
using kr_os::RegistryValue;

constexpr const char* kDescription = "Korvane 1.0.5";
constexpr const char* kMimeType = "application/x-korvaneplugin";
// The hub of the registration: both ProgIDs, the MIME type and the Ext keys refer to the control
// by this id, and the identity carries it too, so they must all change together.
constexpr const char* kClsid = "{8be8aa63-d7ea-54df-9e39-ff673a43b3a8}";
constexpr const char* kProgId = "Korvane.KorvanePluginApp.1";
// Its CurVer entry names the versioned ProgID, so a new version number in kProgId reaches callers
// that use this name.
constexpr const char* kVersionIndependentProgId = "Korvane.KorvanePluginApp";
constexpr const char* kTypeLibraryId = "{e15927a6-4f69-40a8-8a09-d99819d32cd4}";
// The kit's application id, under which its controls run.
constexpr const char* kAppId = "{B415CD14-B45D-4BCA-B552-B06175C38606}";
constexpr const char* kAppIdName = "FireBreathWin";
// COM then keeps calls to an instance on the thread of the apartment that created it.
constexpr const char* kThreadingModel = "Apartment";
// The control's OLE status bits for its drawing aspect.
constexpr const char* kMiscStatusContent = "131473";

// Build settings: the vendor's web domain that names the plug-in's key for other browsers, and
// the domains whose pages may create the control without asking the user.
constexpr const char* kVendorDomain = KR_PLUGIN_VENDOR_DOMAIN;
constexpr const char* kAllowedDomains = KR_PLUGIN_ALLOWED_DOMAINS;  // separated by blanks

// An ordinary key with both flags off; a key that needs replace sets it afterwards, as class_key
// does.
RegistryScriptKey key(std::string name, std::vector<std::pair<std::string, RegistryValue>> values = {},
                      std::vector<RegistryScriptKey> subkeys = {})
{
    return RegistryScriptKey{std::move(name), false, false, std::move(values), std::move(subkeys)};
}

// For the roots and parent keys under which other software has entries too. It takes no values, so
// the script puts none of its own on such a key.
RegistryScriptKey shared_key(std::string name, std::vector<RegistryScriptKey> subkeys)
{
    return RegistryScriptKey{std::move(name), true, false, {}, std::move(subkeys)};
}

std::pair<std::string, RegistryValue> text(std::string name, std::string value)
{
    return {std::move(name), RegistryValue::of_text(std::move(value))};
}

std::pair<std::string, RegistryValue> default_text(std::string value)
{
    return text("", std::move(value));
}

// Only a forward slash separates: /opt/app/plugin.so gives plugin.so, and a path without one comes
// back whole.
std::string file_name_of(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::vector<RegistryScriptKey> allowed_domain_keys()
{
    std::vector<RegistryScriptKey> keys;
    // Extraction skips runs of blanks, so extra spaces make no empty key names: "a.example
    // b.example" gives two keys, and a blank list gives none.
    std::istringstream domains(kAllowedDomains);
    for (std::string domain; domains >> domain;)
        keys.push_back(key(domain));
    return keys;
}

// The COM class entry. InprocServer32 is where COM finds the module to load for the class id, so
// module_path has to be the module's final place.
RegistryScriptKey class_key(const std::string& module_path)
{
    RegistryScriptKey clsid = key(kClsid, {default_text(kDescription), text("AppID", kAppId)},
                                  {
                                      key("ProgID", {default_text(kProgId)}),
                                      key("VersionIndependentProgID", {default_text(kVersionIndependentProgId)}),
                                      key("Programmable"),
                                      key("InprocServer32", {default_text(module_path), text("ThreadingModel", kThreadingModel)}),
                                      key("Control"),
                                      key("MiscStatus", {default_text("0")}, {key("1", {default_text(kMiscStatusContent)})}),
                                      key("TypeLib", {default_text(kTypeLibraryId)}),
                                      key("Version", {default_text("1")}),
                                  });
    // Set on the class key alone, not on the shared CLSID parent, which holds the classes of other
    // software as well.
    clsid.replace = true;
    return clsid;
}

}  // namespace

const FB::PluginIdentity& get_plugin_identity()
{
    // Built once, on the first call; the returned reference stays good for later callers.
    static const FB::PluginIdentity identity = {"KorvanePluginApp_x86_64", kDescription, kMimeType, "", kClsid};
    return identity;
}

// Only describes the keys; nothing is written to the registry here. The module path enters in
// three places: the class's InprocServer32, the AppID entry named after the module's file, and the
// Path value under MozillaPlugins. A moved module therefore needs a newly built script.
std::vector<RegistryScriptKey> get_registration_script(const std::string& module_path)
{
    const std::string ext = "Software\\Microsoft\\Windows\\CurrentVersion\\Ext";
    // Lookups chain through these entries: a ProgID or the MIME type leads to the class id, and
    // the class key leads to the module. A name with backslashes stands for a path of several
    // levels, such as MIME\Database\Content Type.
    return {
        shared_key("HKEY_CLASSES_ROOT",
                   {
                       key(kProgId, {default_text(kDescription)}, {key("CLSID", {default_text(kClsid)})}),
                       key(kVersionIndependentProgId, {default_text(kDescription)},
                           {key("CLSID", {default_text(kClsid)}), key("CurVer", {default_text(kProgId)})}),
                       shared_key("CLSID", {class_key(module_path)}),
                       shared_key("MIME\\Database\\Content Type",
                                  {key(kMimeType, {default_text(kDescription), text("Extension", ""), text("CLSID", kClsid)})}),
                       shared_key("AppID",
                                  {key(kAppId, {default_text(kAppIdName)}),
                                   key(file_name_of(module_path), {text("AppID", kAppId)})}),
                   }),
        shared_key("HKEY_LOCAL_MACHINE",
                   {
                       shared_key(ext + "\\PreApproved", {key(kClsid)}),
                       shared_key(ext + "\\Stats",
                                  {key(kClsid, {},
                                       {key("iexplore", {{"Count", RegistryValue::of_number(0)}},
                                            {key("AllowedDomains", {}, allowed_domain_keys())})})}),
                       shared_key("Software\\MozillaPlugins",
                                  {key(std::string(kVendorDomain) + "/KorvanePlugin", {text("Path", module_path)})}),
                   }),
    };
}
