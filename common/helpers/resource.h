#pragma once
// Binary resources compiled into the program (see kr_add_resources in cmake/KrResources.cmake).
// Any thread.

#include <cstdint>

struct kr_context;

// One loaded resource, owned by the caller of kr_resource_load until kr_resource_free.
struct kr_resource {
    uint32_t size;
    const uint8_t* data;  // read-only, part of the program image
    const void* handle;   // the embedded entry the record was loaded from
};

// Finds the resource by name, ignoring the case of ASCII letters; null when no resource bears
// the name. The context is not used.
kr_resource* kr_resource_load(kr_context* context, const char* name);

// Releases *resource and sets it to null: 0, or 1 when it was null already.
int kr_resource_free(kr_context* context, kr_resource** resource);
