#pragma once
// Sets one value of the process-wide settings store for the life of the object and puts the
// earlier value back when it goes, whatever way the test leaves the scope.

#include <string>

#include "environment_system/environment_system.h"

namespace kr_test {

class ScopedSetting {
public:
    ScopedSetting(environment_id id, const std::string& text)
        : id_(id), previous_(environment_system::instance()->string_value(id))
    {
        environment_system::instance()->set_override_string(id, text);
    }
    ScopedSetting(environment_id id, int value) : ScopedSetting(id, std::to_string(value)) {}
    ~ScopedSetting() { environment_system::instance()->set_override_string(id_, previous_); }
    ScopedSetting(const ScopedSetting&) = delete;
    ScopedSetting& operator=(const ScopedSetting&) = delete;

private:
    const environment_id id_;
    const std::string previous_;
};

}  // namespace kr_test
