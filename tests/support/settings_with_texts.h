#pragma once
// The program's settings with some texts replaced: the view a test hands to the Player or its
// parts to point their service addresses at its own peers, leaving the process-wide store alone.
// Header only, for tests that link the Player's parts.

#include <map>
#include <string>
#include <utility>

#include "player/settings_view.h"

class SettingsWithTexts final : public SettingsView {
public:
    explicit SettingsWithTexts(std::map<environment_id, std::string> texts) : texts_(std::move(texts)) {}

    int integer(environment_id id) const override { return environmentSettings().integer(id); }
    std::string text(environment_id id) const override
    {
        const auto found = texts_.find(id);
        return found != texts_.end() ? found->second : environmentSettings().text(id);
    }
    void overrideInteger(environment_id id, int value) const override
    {
        environmentSettings().overrideInteger(id, value);
    }

private:
    const std::map<environment_id, std::string> texts_;
};
