#pragma once
// TextureTileExt: a TextureTile bound once to the context and the ResourceManager, so that its
// owner can load and release it without passing them (the GUI's modal picture). Both
// operations are skipped, with a debug line, while the binding is missing.
// Player thread only.

#include <string>

#include "resource/texture_tile.h"

class TextureTileExt : public TextureTile {
public:
    void bind(kr_context* context, ResourceManager* resources);

    // As TextureTile::release; false when unbound.
    bool release();
    // As TextureTile::loadFromMemory; false when unbound.
    bool loadFromMemory(const std::string& name, const std::string& png);

private:
    bool check_members() const;

    kr_context* context_ = nullptr;
    ResourceManager* res_manager_ = nullptr;
};
