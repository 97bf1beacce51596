/*
 * Gives GUI components a default life cycle: the hooks do nothing, and update() reaches onUpdate()
 * only between activate() and deactivate().
 */
#include "ui/components/abstract_component.h"

void AbstractComponent::initialize(kr_context*, ResourceManager&) {}

void AbstractComponent::release(kr_context*, ResourceManager&) {}

void AbstractComponent::activate()
{
    active_ = true;
}

void AbstractComponent::deactivate()
{
    active_ = false;
}

void AbstractComponent::update(double dt)
{
    if (active_)
        onUpdate(dt);
}

void AbstractComponent::onUpdate(double) {}

void AbstractComponent::draw(kr_context*) {}
