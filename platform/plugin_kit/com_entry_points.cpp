// The module's ActiveX entry points: the class object of the control and the registration.
// Any thread: a browser may ask for class objects and unloading from any of its threads.

#include <dlfcn.h>
#include <strings.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "os/registry_store.h"
#include "os/user_folders.h"
#include "plugin_kit/com_api.h"
#include "plugin_kit/module.h"
#include "plugin_kit/plugin_identity.h"

namespace {

// Reference counting and QueryInterface for an object that offers Interface besides IUnknown.
// Every live object keeps the module loaded.
template <class Interface>
class ComObject : public Interface {
public:
    HRESULT QueryInterface(const IID& iid, void** object) override
    {
        if (object == nullptr)
            return E_POINTER;
        if (!(iid == IID_IUnknown) && !offers(iid)) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        *object = static_cast<Interface*>(this);
        return S_OK;
    }
    uint32_t AddRef() override { return references_.fetch_add(1) + 1; }
    uint32_t Release() override
    {
        const uint32_t left = references_.fetch_sub(1) - 1;
        if (left == 0)
            delete this;
        return left;
    }

protected:
    virtual ~ComObject() = default;
    virtual bool offers(const IID& iid) const = 0;

    // Hands the object to the caller as the interface it asks for and drops the reference it
    // was made with.
    HRESULT hand_over(const IID& iid, void** object)
    {
        const HRESULT result = QueryInterface(iid, object);
        Release();
        return result;
    }

private:
    FB::ModuleUser user_;
    std::atomic<uint32_t> references_{1};
};

// The ActiveX control: one plug-in instance for an object that a page makes by the class id
// or a program id. No browser site hosts it here, so its host is the kit's host that offers
// nothing, and it receives no window and no events.
class Control final : public ComObject<IUnknown> {
public:
    static HRESULT create(const IID& iid, void** object)
    {
        const FB::FactoryBasePtr factory = FB::Module::initialized_factory();
        FB::PluginCorePtr plugin = factory ? factory->make_plugin(get_plugin_identity().mime_type) : nullptr;
        if (!plugin)
            return E_FAIL;
        plugin->on_ready();
        return (new Control(std::move(plugin)))->hand_over(iid, object);
    }

private:
    explicit Control(FB::PluginCorePtr plugin) : plugin_(std::move(plugin)) {}
    bool offers(const IID&) const override { return false; }

    FB::PluginCorePtr plugin_;
};

class ClassFactory final : public ComObject<IClassFactory> {
public:
    static HRESULT create(const IID& iid, void** object) { return (new ClassFactory())->hand_over(iid, object); }

    HRESULT CreateInstance(IUnknown* outer, const IID& iid, void** object) override
    {
        if (object == nullptr)
            return E_POINTER;
        *object = nullptr;
        if (outer != nullptr)
            return CLASS_E_NOAGGREGATION;
        // No exception may pass into the caller's code.
        try {
            return Control::create(iid, object);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
    }

    HRESULT LockServer(int32_t lock) override
    {
        if (lock)
            FB::Module::lock_server();
        else
            FB::Module::unlock_server();
        return S_OK;
    }

private:
    bool offers(const IID& iid) const override { return iid == IID_IClassFactory; }
};

// The full path of this module's file, for the registration.
std::optional<std::string> module_path()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&DllRegisterServer), &info) == 0 || info.dli_fname == nullptr)
        return std::nullopt;
    std::unique_ptr<char, decltype(&std::free)> resolved(realpath(info.dli_fname, nullptr), &std::free);
    if (!resolved)
        return std::nullopt;
    return std::string(resolved.get());
}

// The registry store lives in the user's application-data folder: the module registers for
// the user who installs it, never in a system-wide place.
HRESULT update_registration(bool install)
{
    std::string folder;
    const std::optional<std::string> module = module_path();
    if (!module || !kr_os::user_data_folder(folder))
        return SELFREG_E_CLASS;
    std::optional<kr_os::RegistryStore> store = kr_os::RegistryStore::open(folder);
    if (!store)
        return SELFREG_E_CLASS;
    const std::vector<FB::RegistryScriptKey> script = get_registration_script(*module);
    if (install) {
        if (!FB::register_script(*store, script))
            return SELFREG_E_CLASS;
    } else {
        FB::unregister_script(*store, script);
    }
    return store->save() ? S_OK : SELFREG_E_CLASS;
}

}  // namespace

extern "C" {

HRESULT DllGetClassObject(const CLSID* clsid, const IID* iid, void** object)
{
    if (object == nullptr)
        return E_POINTER;
    *object = nullptr;
    if (clsid == nullptr || iid == nullptr)
        return E_POINTER;
    // Class ids compare as texts without regard to case, as the registry writes them.
    if (strcasecmp(guid_to_string(*clsid).c_str(), get_plugin_identity().clsid) != 0)
        return CLASS_E_CLASSNOTAVAILABLE;
    try {
        return ClassFactory::create(*iid, object);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT DllCanUnloadNow()
{
    return FB::Module::in_use() ? S_FALSE : S_OK;
}

HRESULT DllRegisterServer()
{
    return update_registration(true);
}

HRESULT DllUnregisterServer()
{
    return update_registration(false);
}

HRESULT DllInstall(int32_t install, const char16_t*)
{
    return update_registration(install != 0);
}

}  // extern "C"
