/*
 * Turns PNG pictures, from embedded resources or from bytes in memory, into surfaces shared by
 * name. Both getSurface operations ask findCached first; on a miss makeSurface decodes and uploads
 * the picture, and the result enters the map with one reference. Every surface handed out is to be
 * paired with one releaseSurface. Raw resources are tracked apart from surfaces, by a plain
 * counter that loadResource raises and free lowers. cleanup needs a live context and empties both
 * records, so a destructor that runs after it has nothing to report.
 */
#include "resource/resource_manager.h"

#include "logger/logger.h"
#include "resource/image_png.h"

ResourceManager::~ResourceManager()
{
    if (!surfaces_.empty())
        KR_LOG(KR_LOG_WARNING, "There are unreleased surfaces left in resource manager on destruct [%d]",
               static_cast<int>(surfaces_.size()));
    if (loaded_resources_ != 0)
        KR_LOG(KR_LOG_WARNING, "There are unloaded resources left in resource manager on destruct [%d]",
               loaded_resources_);
}

kr_resource* ResourceManager::loadResource(kr_context* context, const char* name)
{
    kr_resource* resource = kr_resource_load(context, name);
    if (resource != nullptr)
        ++loaded_resources_;
    return resource;
}

bool ResourceManager::free(kr_context* context, kr_resource*& resource)
{
    --loaded_resources_;
    if (kr_resource_free(context, &resource) != 0) {
        KR_LOG(KR_LOG_WARNING, "failed to free resource");
        return false;
    }
    return true;
}

AbstractSurface* ResourceManager::findCached(const std::string& name, int* width, int* height)
{
    auto found = surfaces_.find(name);
    if (found == surfaces_.end())
        return nullptr;
    // The new reference belongs to the caller, so a cache hit needs its own releaseSurface just as
    // a first load does.
    ++found->second.references;
    *width = found->second.width;
    *height = found->second.height;
    return found->second.surface;
}

// A step of both getSurface operations: its lines carry their name.
constexpr const char* kGetSurfaceLogName = "ResourceManager::getSurface";

AbstractSurface* ResourceManager::makeSurface(kr_context* context, const uint8_t* png, size_t size, int* width,
                                              int* height)
{
    ImagePng image;
    if (image.decode(png, size) != 0) {
        KR_LOG_AS(KR_LOG_ERROR, kGetSurfaceLogName, "Failed to parse png data");
        return nullptr;
    }
    AbstractSurface* surface = kr_context_create_surface(context);
    if (surface == nullptr) {
        KR_LOG_AS(KR_LOG_ERROR, kGetSurfaceLogName, "Failed to create surface");
        return nullptr;
    }
    // The decoder bounds both sides well below INT_MAX.
    const int image_width = static_cast<int>(image.width());
    const int image_height = static_cast<int>(image.height());
    // No row stride is passed. That fits the decoder's buffer, where the rows lie back to back in
    // one block.
    if (kr_context_update_surface(context, surface, image.pixels(), image_width, image_height, image.format()) !=
        KR_CONTEXT_OK) {
        KR_LOG_AS(KR_LOG_ERROR, kGetSurfaceLogName, "Failed to update surface from memory");
        // The surface is not in the cache yet, so neither releaseSurface nor cleanup could reach
        // it; it has to be destroyed here.
        kr_context_destroy_surface(context, &surface);
        return nullptr;
    }
    *width = image_width;
    *height = image_height;
    return surface;
}

AbstractSurface* ResourceManager::getSurface(kr_context* context, const std::string& name)
{
    // This caller does not get the size, but it is stored in the cache entry, where a later
    // getSurface with PNG bytes under the same name reads it.
    int width = 0;
    int height = 0;
    if (AbstractSurface* cached = findCached(name, &width, &height))
        return cached;
    kr_resource* resource = loadResource(context, name.c_str());
    if (resource == nullptr) {
        KR_LOG(KR_LOG_ERROR, "Failed to load resource");
        return nullptr;
    }
    AbstractSurface* surface = makeSurface(context, resource->data, resource->size, &width, &height);
    // The PNG bytes belong to the resource, so it is given back only after makeSurface has read
    // them, and on failure too.
    free(context, resource);
    // A failure is not cached: the next call with this name tries again.
    if (surface != nullptr)
        surfaces_[name] = CachedSurface{surface, 1, width, height};
    return surface;
}

// A hit is decided by the name alone and the given bytes are then not looked at, so different
// pictures need different names. On failure width and height keep the caller's values.
AbstractSurface* ResourceManager::getSurface(kr_context* context, const std::string& name, const std::string& png,
                                             int& width, int& height)
{
    // A cache hit reports the cached picture's size too, so that a second tile of the same
    // picture does not get a frame of 0 x 0.
    if (AbstractSurface* cached = findCached(name, &width, &height))
        return cached;
    AbstractSurface* surface =
        makeSurface(context, reinterpret_cast<const uint8_t*>(png.data()), png.size(), &width, &height);
    if (surface != nullptr)
        surfaces_[name] = CachedSurface{surface, 1, width, height};
    return surface;
}

bool ResourceManager::releaseSurface(kr_context* context, AbstractSurface*& surface)
{
    // The map is keyed by name while the caller holds only the surface, hence the linear search. A
    // null surface matches no entry, because only non-null ones are stored.
    for (auto entry = surfaces_.begin(); entry != surfaces_.end(); ++entry) {
        if (entry->second.surface != surface)
            continue;
        // With two references the first release leaves one and keeps the surface; the second
        // reaches zero, destroys it and erases the entry. The erased iterator is not advanced,
        // since the function returns from this branch.
        if (--entry->second.references <= 0) {
            kr_context_destroy_surface(context, &entry->second.surface);
            surfaces_.erase(entry);
        }
        surface = nullptr;
        return true;
    }
    return false;
}

void ResourceManager::cleanup(kr_context* context)
{
    // Surfaces go even while referenced, so whoever still holds one is left with a dangling
    // pointer: tiles must be released before this.
    for (auto& entry : surfaces_) {
        if (entry.second.references != 0)
            KR_LOG(KR_LOG_WARNING, "Surface \"%s\" not released!", entry.first.c_str());
        kr_context_destroy_surface(context, &entry.second.surface);
    }
    surfaces_.clear();
    if (loaded_resources_ != 0) {
        KR_LOG(KR_LOG_WARNING, "There are unloaded resources left in resource manager [%d]", loaded_resources_);
        loaded_resources_ = 0;
    }
}
