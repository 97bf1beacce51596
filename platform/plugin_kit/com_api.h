#pragma once
// The in-process server interface that the ActiveX side of the module offers: result codes,
// class ids, the two interfaces a client of a class object needs and the module's registration
// entry points. Our own minimal declarations; the interfaces keep their method order, since a
// caller reaches the methods through the table of virtual functions.

#include <cstdint>
#include <string>

using HRESULT = int32_t;
constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110u);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = static_cast<HRESULT>(0x80040111u);
constexpr HRESULT SELFREG_E_CLASS = static_cast<HRESULT>(0x80040201u);

struct GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};
using CLSID = GUID;
using IID = GUID;

bool operator==(const GUID& a, const GUID& b);
// "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}" in lower case.
std::string guid_to_string(const GUID& guid);

extern const IID IID_IUnknown;
extern const IID IID_IClassFactory;

struct IUnknown {
    virtual HRESULT QueryInterface(const IID& iid, void** object) = 0;
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;

protected:
    ~IUnknown() = default;  // objects go by Release
};

struct IClassFactory : IUnknown {
    virtual HRESULT CreateInstance(IUnknown* outer, const IID& iid, void** object) = 0;
    virtual HRESULT LockServer(int32_t lock) = 0;

protected:
    ~IClassFactory() = default;
};

// The module's entry points, exported by name.
#define COM_EXPORT __attribute__((visibility("default")))
extern "C" {
COM_EXPORT HRESULT DllGetClassObject(const CLSID* clsid, const IID* iid, void** object);
// S_OK when no object of the module and no server lock remains, else S_FALSE.
COM_EXPORT HRESULT DllCanUnloadNow();
// Write and remove the module's keys in the user's registry store.
COM_EXPORT HRESULT DllRegisterServer();
COM_EXPORT HRESULT DllUnregisterServer();
// install non-zero registers, zero unregisters; the command line (UTF-16) is not read.
COM_EXPORT HRESULT DllInstall(int32_t install, const char16_t* command_line);
}
