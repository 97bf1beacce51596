#pragma once
// The library's one failure type: an error kind, the raising source position and a text.

#include <cstdint>
#include <stdexcept>
#include <string>

namespace OIS {

enum OIS_ERROR : int32_t {
    E_InputDisconnected = 0,
    E_InputDeviceNonExistant = 1,
    E_InputDeviceNotSupported = 2,
    E_DeviceFull = 3,
    E_NotSupported = 4,
    E_NotImplemented = 5,
    E_Duplicate = 6,
    E_InvalidParam = 7,
    E_General = 8,
};

class Exception : public std::exception {
public:
    Exception(OIS_ERROR error, const std::string& text, int32_t line, const char* file)
        : eType(error), eLine(line), eFile(file), eText(text)
    {
    }
    const char* what() const noexcept override { return eText.c_str(); }

    const OIS_ERROR eType;
    const int32_t eLine;
    const std::string eFile;
    const std::string eText;
};

}  // namespace OIS

// Raises an OIS::Exception carrying the raising source position.
#define OIS_EXCEPT(error, text) throw OIS::Exception((error), (text), __LINE__, __FILE__)
