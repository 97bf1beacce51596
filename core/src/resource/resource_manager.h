#pragma once
// ResourceManager: hands out the program's embedded resources and keeps one surface per PNG
// resource name, shared by reference count, so that each atlas is decoded and uploaded once
// however many tiles use it. The Player owns one for its lifetime, hands it to every
// component's initialize and release, and calls cleanup last.
// Player thread only; no locks.

#include <cstdint>
#include <map>
#include <string>

#include "helpers/resource.h"
#include "kr_context.h"

class ResourceManager {
public:
    ResourceManager() = default;
    // Warns about surfaces and resources still out; destroys nothing (the context is gone).
    virtual ~ResourceManager();
    ResourceManager(const ResourceManager&) = delete;
    ResourceManager& operator=(const ResourceManager&) = delete;

    // The raw resource, or null when the program has none of that name (ignoring case).
    kr_resource* loadResource(kr_context* context, const char* name);
    // Returns the resource and clears the caller's pointer; false (with a warning) for null.
    bool free(kr_context* context, kr_resource*& resource);

    // The surface of the PNG resource, one more reference to it; null (logged) when the
    // resource is missing, does not decode or cannot become a surface.
    AbstractSurface* getSurface(kr_context* context, const std::string& name);
    // The same for PNG bytes the caller holds, cached under the given name; the picture's size
    // goes to width and height (also when the surface comes from the cache).
    AbstractSurface* getSurface(kr_context* context, const std::string& name, const std::string& png, int& width,
                                int& height);
    // Drops one reference (the last destroys the surface) and clears the caller's pointer;
    // false and nothing changed for a surface the cache does not know.
    bool releaseSurface(kr_context* context, AbstractSurface*& surface);
    // Destroys every cached surface, referenced or not (with a warning for each that is), and
    // forgets unreturned resources (with a warning).
    void cleanup(kr_context* context);

    int32_t loadedResources() const { return loaded_resources_; }
    size_t cachedSurfaces() const { return surfaces_.size(); }

private:
    struct CachedSurface {
        AbstractSurface* surface;
        int32_t references;
        int width;
        int height;
    };

    // One more reference to the cached surface of that name, with its size; null when none.
    AbstractSurface* findCached(const std::string& name, int* width, int* height);
    // Decodes, creates and fills a surface; null (logged) on failure. Adds nothing to the cache.
    AbstractSurface* makeSurface(kr_context* context, const uint8_t* png, size_t size, int* width, int* height);

    int32_t loaded_resources_ = 0;
    std::map<std::string, CachedSurface> surfaces_;
};
