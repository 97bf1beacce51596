#pragma once
// An optional capability of a device, handed out by Object::queryInterface.

namespace OIS {

class Interface {
public:
    enum IType { ForceFeedback = 0 };
    virtual ~Interface() = default;
};

}  // namespace OIS
