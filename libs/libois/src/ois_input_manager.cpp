/*
 * Creates the platform's manager, hands device requests to its factories and remembers which
 * factory made which device. Creation walks the factories in order and takes the first with a free
 * match; destruction looks the device up in that record and gives it back to the same factory.
 * Listing and counting ask the factories afresh and keep nothing. Debug messages go to one
 * optional callback.
 */
#include "ois_input_manager.h"

#include <exception>

#include "ois_exception.h"
#include "ois_factory_creator.h"
#include "ois_object.h"
#include "win32/win32_input_manager.h"

namespace OIS {

InputManager::InputManager(const std::string& name) : mVersionName("1.4.0"), mInputSystemName(name) {}

InputManager::~InputManager() = default;

InputManager* InputManager::createInputSystem(ParamList& parameters, DebugCallback callback)
{
    std::unique_ptr<InputManager, Destroyer> manager(new Win32InputManager());
    // Set before initialising, so that messages logged during _initialize can already reach the
    // callback. If _initialize raises, the holder runs destroyInputSystem on the way out.
    if (callback)
        manager->setDebugCallback(callback);
    manager->_initialize(parameters);
    return manager.release();
}

void InputManager::destroyInputSystem(InputManager* manager)
{
    if (!manager)
        return;
    // Devices go first: the platform manager is their factory, so it must still be whole when
    // destroyObject is called on it.
    manager->destroyObjects();
    delete manager;
}

void InputManager::destroyObjects()
{
    for (auto& [object, factory] : mFactoryObjects)
        factory->destroyObject(object);
    mFactoryObjects.clear();
}

DeviceList InputManager::listFreeDevices()
{
    DeviceList devices;
    for (FactoryCreator* factory : mFactories) {
        DeviceList free = factory->freeDeviceList();
        devices.insert(free.begin(), free.end());
    }
    return devices;
}

int InputManager::getNumberOfDevices(Type type)
{
    int total = 0;
    for (FactoryCreator* factory : mFactories)
        total += factory->totalDevices(type);
    return total;
}

Object* InputManager::createInputObject(Type type, bool buffered, const std::string& vendor)
{
    for (FactoryCreator* factory : mFactories) {
        // An empty vendor matches any; otherwise the factory must know the vendor as well as have
        // a free device of the type.
        if (factory->freeDevices(type) <= 0 || (!vendor.empty() && !factory->vendorExist(type, vendor)))
            continue;
        Object* object = factory->createObject(this, type, buffered, vendor);
        // Recorded before _initialize, because destroyInputObject in the handler below raises for
        // a device it cannot find here.
        mFactoryObjects[object] = factory;
        try {
            object->_initialize();
        } catch (...) {
            destroyInputObject(object);
            throw;
        }
        return object;
    }
    OIS_EXCEPT(E_InputDeviceNonExistant, "No devices match requested type.");
}

void InputManager::destroyInputObject(Object* object)
{
    if (!object)
        return;
    const auto found = mFactoryObjects.find(object);
    if (found == mFactoryObjects.end())
        OIS_EXCEPT(E_General, "Object creator not known.");
    found->second->destroyObject(object);
    mFactoryObjects.erase(found);
}

void InputManager::setDebugCallback(DebugCallback callback) { debug_callback_ = callback; }

void InputManager::debugLog(int level, const char* prefix, const char* format, ...)
{
    if (!debug_callback_)
        return;
    // The prefix becomes part of the format: a per cent sign in it must not read arguments.
    std::string prefixed;
    // A prefix of "50%" becomes "50%%", which printf shows as a single sign; a null prefix counts
    // as empty.
    for (const char* c = prefix ? prefix : ""; *c; ++c)
        prefixed.append(*c == '%' ? "%%" : std::string(1, *c));
    prefixed.append(": ").append(format ? format : "");
    va_list arguments;
    va_start(arguments, format);
    try {
        debug_callback_(level, prefixed.c_str(), arguments);
    } catch (const std::exception& error) {
        va_end(arguments);
        OIS_EXCEPT(E_General, std::string("debug_callback_ failed with error: ") + error.what());
    }
    va_end(arguments);
}

}  // namespace OIS
