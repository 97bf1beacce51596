/*
 * Forwards release and load calls to TextureTile with the context and resource manager stored by
 * bind, so bind has to come first. Until both pointers are set, check_members stops each call
 * before it reaches the base class.
 */
#include "resource/texture_tile_ext.h"

#include "logger/logger.h"

void TextureTileExt::bind(kr_context* context, ResourceManager* resources)
{
    // Both objects are borrowed, so they must outlive the later calls.
    context_ = context;
    res_manager_ = resources;
}

bool TextureTileExt::check_members() const
{
    if (res_manager_ == nullptr) {
        KR_LOG(KR_LOG_DEBUG, "res_manager_ is null");
        return false;
    }
    if (context_ == nullptr) {
        KR_LOG(KR_LOG_DEBUG, "context_ is null");
        return false;
    }
    return true;
}

bool TextureTileExt::release()
{
    if (!check_members())
        return false;
    return TextureTile::release(context_, *res_manager_);
}

bool TextureTileExt::loadFromMemory(const std::string& name, const std::string& png)
{
    if (!check_members())
        return false;
    return TextureTile::loadFromMemory(context_, *res_manager_, name, png);
}
