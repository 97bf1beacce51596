#pragma once
// The settings as the Player and its parts read them: handed to each at construction, so that
// what they read is visible in their constructors and a test can hand in its own values.
// EnvironmentSettingsView reads the process-wide settings store (the file, the build's texts
// and the run-time overrides).
//
// Threading: the view itself holds nothing; any thread may read through it when the store
// behind it allows that (environment_system does).

#include <string>

#include "environment_system/environment_system.h"

class SettingsView {
public:
    virtual ~SettingsView() = default;

    virtual int integer(environment_id id) const = 0;
    virtual std::string text(environment_id id) const = 0;
    // Replaces the value in the store behind the view for the rest of the process (never saved):
    // every later reader sees it. The view itself holds nothing, so this is a const operation.
    virtual void overrideInteger(environment_id id, int value) const = 0;

    // The integer, except that `to` replaces a value equal to `from` (a reader passes 0 as
    // `from` to put its own default in place of an unset value).
    int integerMapped(environment_id id, int from, int to) const
    {
        const int value = integer(id);
        return value == from ? to : value;
    }
};

class EnvironmentSettingsView final : public SettingsView {
public:
    int integer(environment_id id) const override { return environment_system::get_int(id); }
    std::string text(environment_id id) const override { return environment_system::get_string(id); }
    void overrideInteger(environment_id id, int value) const override { environment_system::set_int(id, value); }
};

// The program's view of the settings store; lives as long as the process.
const SettingsView& environmentSettings();
