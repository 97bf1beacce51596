#pragma once
// The manager: created from a parameter list, it makes and owns the devices of its factories
// until they are destroyed through it or it is destroyed itself.
//
// Threads: one thread at a time (the player thread in this client).

#include <cstdarg>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ois_prereqs.h"

namespace OIS {

// Receives the library's debug messages: a level, a printf format and its arguments.
using DebugCallback = void (*)(int level, const char* format, va_list arguments);

class InputManager {
public:
    // The platform's manager, initialised with the parameters; raises OIS::Exception (and leaves
    // nothing behind) when it cannot be created.
    static InputManager* createInputSystem(ParamList& parameters, DebugCallback callback = nullptr);
    // Destroys every device the manager made, then the manager; null does nothing.
    static void destroyInputSystem(InputManager* manager);
    // Holds a manager and destroys it with destroyInputSystem.
    struct Destroyer {
        void operator()(InputManager* manager) const { destroyInputSystem(manager); }
    };

    const std::string& getVersionName() const { return mVersionName; }
    const std::string& inputSystemName() const { return mInputSystemName; }

    DeviceList listFreeDevices();
    int getNumberOfDevices(Type type);
    // A new device of the type (of the vendor, when not empty), initialised and owned by the
    // manager; raises E_InputDeviceNonExistant when none matches.
    Object* createInputObject(Type type, bool buffered, const std::string& vendor = "");
    // Null does nothing; a device the manager did not make raises E_General.
    void destroyInputObject(Object* object);

    virtual void setDebugCallback(DebugCallback callback);
    // Hands prefix + ": " + format and the arguments to the debug callback, when one is set. A
    // standard exception from the callback comes back as E_General.
    virtual void debugLog(int level, const char* prefix, const char* format, ...)
        __attribute__((format(printf, 4, 5)));

protected:
    explicit InputManager(const std::string& name);
    virtual void _initialize(ParamList& parameters) = 0;
    virtual ~InputManager();

    std::vector<FactoryCreator*> mFactories;  // not owned: the platform manager is its own factory

private:
    void destroyObjects();

    const std::string mVersionName;
    std::map<Object*, FactoryCreator*> mFactoryObjects;  // created device to its factory
    const std::string mInputSystemName;
    DebugCallback debug_callback_ = nullptr;
};

using InputManagerPtr = std::unique_ptr<InputManager, InputManager::Destroyer>;

}  // namespace OIS
