#pragma once
// AbstractComponent: the life cycle every part of the in-player GUI shares. Construct;
// initialize with the context and the ResourceManager (loads tiles and fonts); update with the
// elapsed time and draw, once per rendered frame; release with the context and the
// ResourceManager (returns every surface and font). The ResourceManager is cleaned up last.
// Player thread only.

struct kr_context;
class ResourceManager;

class AbstractComponent {
public:
    virtual ~AbstractComponent() = default;

    virtual void initialize(kr_context* context, ResourceManager& resources);
    virtual void release(kr_context* context, ResourceManager& resources);
    virtual void activate();
    virtual void deactivate();
    // Runs onUpdate only while the component is active.
    virtual void update(double dt);
    virtual void onUpdate(double dt);
    virtual void draw(kr_context* context);

    bool isActive() const { return active_; }

protected:
    bool active_ = false;
};
