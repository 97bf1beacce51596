#include "dxva2/dxva2.h"

namespace dxva2 {

// Linux has no hardware decoding service of this kind; the client takes its software path.
std::unique_ptr<Module> LoadLibrary(const char*)
{
    return nullptr;
}

}  // namespace dxva2
