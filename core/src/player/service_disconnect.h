#pragma once
// One step of closing the session's services and links: a step that fails is logged and never
// keeps the steps after it from running, so one socket that will not close leaves nothing else
// open. Any thread that closes services (the player thread; the media services' own closing).

#include <functional>

void disconnect_logged(const std::function<void()>& disconnect);
