#pragma once
// Every line of an update run, also those of its steps in other files, shows the run's name.

#include "logger/logger.h"

constexpr const char* kRunLogName = "Updater::update";
#define KR_LOG_RUN(level, ...) KR_LOG_AS(level, kRunLogName, __VA_ARGS__)
