#pragma once
// The draw cache's vertex and index buffers. Player thread only.

#include <cstdint>

struct GraphicsVertex;

class AbstractVertexBuffer {
public:
    virtual ~AbstractVertexBuffer() = default;
    virtual bool Create(uint32_t max_vertices, uint32_t max_indices) = 0;
    virtual void Bind() = 0;
    // Both pointers are set only when both buffers locked.
    virtual bool Lock(GraphicsVertex** vertices, uint16_t** indices) = 0;
    virtual void Unlock() = 0;
};
