#pragma once
// The browser plug-in interface as this kit and its hosts use it: the entry points a browser
// looks up in the module, the function tables the two sides exchange, and the scripting types.
// Our own declarations, laid out member for member as the browsers' plug-in interface lays them
// out (same order, sizes and C calling convention), since a browser reads and fills these
// tables by position. Slots the kit neither calls nor offers keep their place as NPUnusedFunc.
// Each function table starts with its size, so that either side can refuse a table too short
// for the slots it needs.

#include <cstddef>
#include <cstdint>

using NPError = int16_t;
constexpr NPError NPERR_NO_ERROR = 0;
constexpr NPError NPERR_GENERIC_ERROR = 1;
constexpr NPError NPERR_INVALID_INSTANCE_ERROR = 2;
constexpr NPError NPERR_INVALID_FUNCTABLE_ERROR = 3;
constexpr NPError NPERR_OUT_OF_MEMORY_ERROR = 5;
constexpr NPError NPERR_INVALID_PARAM_ERROR = 9;

using NPMIMEType = char*;

// One plug-in instance as the browser knows it; pdata belongs to the plug-in.
struct NPP_t {
    void* pdata;
    void* ndata;
};
using NPP = NPP_t*;

struct NPRect {
    uint16_t top;
    uint16_t left;
    uint16_t bottom;
    uint16_t right;
};
enum NPWindowType : int32_t { NPWindowTypeWindow = 1, NPWindowTypeDrawable = 2 };

// The instance's window: a native handle, its position and size in the page (and what the kit
// does not read: the visible part, the display's details and the kind of handle).
struct NPWindow {
    void* window;
    int32_t x;
    int32_t y;
    uint32_t width;
    uint32_t height;
    NPRect clipRect;
    void* ws_info;
    NPWindowType type;
};

// A slot of a function table that the kit neither calls nor fills: only its place matters.
using NPUnusedFunc = void (*)();

// The events the browser passes to NPP_HandleEvent (as its void* argument).
enum NPEventType : uint32_t {
    NPEventMouseDown = 1,
    NPEventMouseUp = 2,
    NPEventMouseMove = 3,
    NPEventPaint = 4,
};
struct NPEvent {
    NPEventType type;
    int32_t x;  // in the plug-in's area, for the mouse events
    int32_t y;
};

// What the browser asks of the plug-in (NP_GetValue, NPP_GetValue).
enum NPPVariable : int32_t {
    NPPVpluginNameString = 1,         // const char*
    NPPVpluginDescriptionString = 2,  // const char*
    NPPVpluginScriptableNPObject = 15,  // NPObject*, retained for the caller
};
// What the plug-in asks of the browser (NPN getvalue).
enum NPNVariable : int32_t {
    NPNVWindowNPObject = 15,  // NPObject* of the page's window, retained for the caller
};

// Scripting: objects, identifiers and values crossing between the page's scripts and the
// plug-in. Texts are UTF-8 with a length; a text the browser receives is allocated with its
// memalloc.
using NPIdentifier = void*;
struct NPObject;
struct NPString {
    const char* UTF8Characters;
    uint32_t UTF8Length;
};
enum class NPVariantType : int32_t { Void, Null, Bool, Int32, Double, String, Object };
struct NPVariant {
    NPVariantType type;
    union {
        bool boolValue;
        int32_t intValue;
        double doubleValue;
        NPString stringValue;
        NPObject* objectValue;
    } value;
};

struct NPClass {
    uint32_t structVersion;
    NPObject* (*allocate)(NPP npp, NPClass* object_class);
    void (*deallocate)(NPObject* object);
    void (*invalidate)(NPObject* object);
    bool (*hasMethod)(NPObject* object, NPIdentifier name);
    bool (*invoke)(NPObject* object, NPIdentifier name, const NPVariant* args, uint32_t arg_count, NPVariant* result);
    bool (*invokeDefault)(NPObject* object, const NPVariant* args, uint32_t arg_count, NPVariant* result);
    bool (*hasProperty)(NPObject* object, NPIdentifier name);
    bool (*getProperty)(NPObject* object, NPIdentifier name, NPVariant* result);
    bool (*setProperty)(NPObject* object, NPIdentifier name, const NPVariant* value);
    bool (*removeProperty)(NPObject* object, NPIdentifier name);
    bool (*enumerate)(NPObject* object, NPIdentifier** names, uint32_t* count);
    bool (*construct)(NPObject* object, const NPVariant* args, uint32_t arg_count, NPVariant* result);
};
// The class version whose classes have every member above.
constexpr uint32_t NP_CLASS_STRUCT_VERSION = 3;

// A scriptable object: its class and the reference count that the browser keeps.
struct NPObject {
    NPClass* _class;
    uint32_t referenceCount;
};

// The browser's functions, handed to NP_Initialize.
struct NPNetscapeFuncs {
    uint16_t size;
    uint16_t version;
    NPUnusedFunc geturl;
    NPUnusedFunc posturl;
    NPUnusedFunc requestread;
    NPUnusedFunc newstream;
    NPUnusedFunc write;
    NPUnusedFunc destroystream;
    NPUnusedFunc status;
    NPUnusedFunc uagent;
    void* (*memalloc)(uint32_t size);
    void (*memfree)(void* memory);
    NPUnusedFunc memflush;
    NPUnusedFunc reloadplugins;
    NPUnusedFunc getJavaEnv;
    NPUnusedFunc getJavaPeer;
    NPUnusedFunc geturlnotify;
    NPUnusedFunc posturlnotify;
    NPError (*getvalue)(NPP npp, NPNVariable variable, void* value);
    NPUnusedFunc setvalue;
    NPUnusedFunc invalidaterect;
    NPUnusedFunc invalidateregion;
    NPUnusedFunc forceredraw;
    NPIdentifier (*getstringidentifier)(const char* name);
    NPUnusedFunc getstringidentifiers;
    NPUnusedFunc getintidentifier;
    bool (*identifierisstring)(NPIdentifier identifier);
    char* (*utf8fromidentifier)(NPIdentifier identifier);  // freed with memfree
    NPUnusedFunc intfromidentifier;
    NPObject* (*createobject)(NPP npp, NPClass* object_class);
    NPObject* (*retainobject)(NPObject* object);
    void (*releaseobject)(NPObject* object);
    bool (*invoke)(NPP npp, NPObject* object, NPIdentifier name, const NPVariant* args, uint32_t arg_count,
                   NPVariant* result);
    NPUnusedFunc invokeDefault;
    NPUnusedFunc evaluate;
    bool (*getproperty)(NPP npp, NPObject* object, NPIdentifier name, NPVariant* result);
    NPUnusedFunc setproperty;
    NPUnusedFunc removeproperty;
    NPUnusedFunc hasproperty;
    NPUnusedFunc hasmethod;
    void (*releasevariantvalue)(NPVariant* variant);
    NPUnusedFunc setexception;
    NPUnusedFunc pushpopupsenabledstate;
    NPUnusedFunc poppopupsenabledstate;
    NPUnusedFunc enumerate;
    NPUnusedFunc pluginthreadasynccall;
    NPUnusedFunc construct;
    NPUnusedFunc getvalueforurl;
    NPUnusedFunc setvalueforurl;
    NPUnusedFunc getauthenticationinfo;
    NPUnusedFunc scheduletimer;
    NPUnusedFunc unscheduletimer;
    NPUnusedFunc popupcontextmenu;
    NPUnusedFunc convertpoint;
    NPUnusedFunc handleevent;
    NPUnusedFunc unfocusinstance;
    NPUnusedFunc urlredirectresponse;
};
// A browser's table reaches at least as far as the last slot the kit calls.
constexpr size_t kNPNetscapeFuncsNeeded = offsetof(NPNetscapeFuncs, releasevariantvalue) + sizeof(void*);

// The plug-in's functions, filled by NP_GetEntryPoints (and NP_Initialize).
struct NPPluginFuncs {
    uint16_t size;
    uint16_t version;
    NPError (*newp)(NPMIMEType mime_type, NPP npp, uint16_t mode, int16_t argc, char* argn[], char* argv[],
                    void* saved);
    NPError (*destroy)(NPP npp, void** save);
    NPError (*setwindow)(NPP npp, NPWindow* window);
    NPUnusedFunc newstream;
    NPUnusedFunc destroystream;
    NPUnusedFunc asfile;
    NPUnusedFunc writeready;
    NPUnusedFunc write;
    NPUnusedFunc print;
    int16_t (*event)(NPP npp, void* event);  // an NPEvent*; 1 handled, 0 not
    NPUnusedFunc urlnotify;
    void* javaClass;
    NPError (*getvalue)(NPP npp, NPPVariable variable, void* value);
    NPUnusedFunc setvalue;
    NPUnusedFunc gotfocus;
    NPUnusedFunc lostfocus;
    NPUnusedFunc urlredirectnotify;
    NPUnusedFunc clearsitedata;
    NPUnusedFunc getsiteswithdata;
    NPUnusedFunc didComposite;
};
// A browser's table for the plug-in's functions reaches at least as far as the last slot the
// kit fills.
constexpr size_t kNPPluginFuncsNeeded = offsetof(NPPluginFuncs, getvalue) + sizeof(void*);

constexpr uint16_t NP_VERSION = 1;

// The module's entry points, looked up by name: the only names the module exports.
#define NP_EXPORT __attribute__((visibility("default")))
extern "C" {
NP_EXPORT NPError NP_GetEntryPoints(NPPluginFuncs* plugin_functions);
// The browser's table is copied; the plug-in's table, when given, is filled as by
// NP_GetEntryPoints.
NP_EXPORT NPError NP_Initialize(NPNetscapeFuncs* browser_functions, NPPluginFuncs* plugin_functions);
NP_EXPORT NPError NP_Shutdown();
// "type:extensions:description", several types joined by ';'.
NP_EXPORT const char* NP_GetMIMEDescription();
// The plug-in's name and description, asked before any instance exists.
NP_EXPORT NPError NP_GetValue(void* future, NPPVariable variable, void* value);
}
