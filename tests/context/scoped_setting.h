#pragma once
// Sets an integer setting for one test and puts the previous value back afterwards, so tests that
// share a process do not see each other's settings.

#include "environment_system/environment_system.h"

class scoped_setting {
public:
    scoped_setting(environment_id id, int value) : id_(id), previous_(environment_system::get_int(id))
    {
        environment_system::set_int(id, value);
    }
    ~scoped_setting() { environment_system::set_int(id_, previous_); }
    scoped_setting(const scoped_setting&) = delete;
    scoped_setting& operator=(const scoped_setting&) = delete;

private:
    environment_id id_;
    int previous_;
};
