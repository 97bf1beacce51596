#pragma once
// The base of every device. A device belongs to the manager that created it and is destroyed
// through that manager.

#include <string>

#include "ois_interface.h"
#include "ois_prereqs.h"

namespace OIS {

class Object {
public:
    virtual ~Object() = default;
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    // Events reach the device's listener only in buffered mode.
    virtual bool buffered() const { return mBuffered; }
    virtual void setBuffered(bool buffered) = 0;
    // Reads what the device reported since the previous capture; never raises for the devices
    // of this library.
    virtual void capture() = 0;
    virtual int getID() const { return mDevID; }
    // The capability of that kind, or null; the device keeps it.
    virtual Interface* queryInterface(Interface::IType) { return nullptr; }
    // Binds the device; raises OIS::Exception when it cannot be used.
    virtual void _initialize() = 0;

    Type type() const { return mType; }
    const std::string& vendor() const { return mVendor; }
    InputManager* getCreator() const { return mCreator; }

protected:
    Object(const std::string& vendor, Type type, bool buffered, int devID, InputManager* creator)
        : mVendor(vendor), mType(type), mBuffered(buffered), mDevID(devID), mCreator(creator)
    {
    }

    std::string mVendor;
    Type mType;
    bool mBuffered;
    int mDevID;
    InputManager* mCreator;  // the manager that owns this device
};

// What every device event carries: the device that raised it.
class EventArg {
public:
    explicit EventArg(Object* device) : device(device) {}
    virtual ~EventArg() = default;
    Object* const device;
};

}  // namespace OIS
