#pragma once
// A source of devices: what it has free and how it makes and frees them.

#include <string>

#include "ois_prereqs.h"

namespace OIS {

class FactoryCreator {
public:
    virtual ~FactoryCreator() = default;
    virtual DeviceList freeDeviceList() = 0;
    virtual int totalDevices(Type type) = 0;
    virtual int freeDevices(Type type) = 0;
    virtual bool vendorExist(Type type, const std::string& vendor) = 0;
    // A new, not yet initialised device; raises E_InputDeviceNonExistant when none is free.
    virtual Object* createObject(InputManager* creator, Type type, bool buffered, const std::string& vendor) = 0;
    virtual void destroyObject(Object* object) = 0;
};

}  // namespace OIS
