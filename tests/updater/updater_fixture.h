#pragma once
// An installation folder, the loopback update service and an Updater that records its events.

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <unistd.h>

#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Updater/updater.h"
#include "temp_folder.h"
#include "update_service_peer.h"

class UpdaterFixture : public ::testing::Test {
protected:
    // The environment entry that makes a started KorvaneUpdater wait for clients of this test
    // only (none unless the test starts a process of that name), not for any korvane of the
    // user on the machine.
    static std::string own_client_name() { return "krtest" + std::to_string(getpid()); }
    static std::string awaited_client_environment() { return "KR_TEST_UPDATER_CLIENT_NAME=" + own_client_name(); }

    // Time-outs short enough that a stalled transfer fails within the test's patience.
    static TransferSettings fast_transfers()
    {
        TransferSettings settings;
        settings.connect_timeout_seconds = 5;
        settings.total_timeout_seconds = 10;
        settings.low_speed_time_seconds = 1;
        return settings;
    }

    template <typename UpdaterType = Updater>
    std::unique_ptr<UpdaterType> make_updater(const std::string& host, const TransferSettings& settings = fast_transfers())
    {
        const Updater::server_info_s server{host, UpdateServicePeer::kSoftware, "5"};
        return std::make_unique<UpdaterType>(server, install.path(),
                                             [this](const event_update& event) { events.push_back(event); }, settings);
    }

    boost::filesystem::path at(const std::string& name) const { return boost::filesystem::path(install.path()) / name; }

    std::string read(const std::string& name) const
    {
        std::ifstream file(install.path() + "/" + name, std::ios::binary);
        std::stringstream content;
        content << file.rdbuf();
        return content.str();
    }

    void write(const std::string& name, const std::string& content) const
    {
        const boost::filesystem::path path = boost::filesystem::path(install.path()) / name;
        boost::filesystem::create_directories(path.parent_path());
        std::ofstream(path.string(), std::ios::binary) << content;
    }

    // Every file below the folder with its bytes, every link with "-> " and where it points, and
    // every empty folder with "/" (relative names); links are not followed. What a run must
    // leave as it found it, down to the byte, and with nothing added.
    static std::map<std::string, std::string> tree(const std::string& root)
    {
        namespace fs = boost::filesystem;
        std::map<std::string, std::string> found;
        for (fs::recursive_directory_iterator it(root), end; it != end; ++it) {
            const std::string name = fs::relative(it->path(), root).generic_string();
            const fs::file_status status = it->symlink_status();
            if (fs::is_symlink(status)) {
                found[name] = "-> " + fs::read_symlink(it->path()).generic_string();
            } else if (fs::is_directory(status)) {
                if (fs::is_empty(it->path()))
                    found[name] = "/";
            } else {
                std::ifstream file(it->path().string(), std::ios::binary);
                found[name] = std::string(std::istreambuf_iterator<char>(file), {});
            }
        }
        return found;
    }

    // The names directly inside the installation folder (a leftover backup folder shows here).
    std::set<std::string> top_level() const
    {
        std::set<std::string> names;
        for (const auto& entry : boost::filesystem::directory_iterator(install.path()))
            names.insert(entry.path().filename().string());
        return names;
    }

    // The kinds of the events, without the progress reports (their number depends on timing).
    std::vector<int> milestones() const
    {
        std::vector<int> kinds;
        for (const event_update& event : events) {
            if (event.kind != UPDATER_EVENT_PROGRESS)
                kinds.push_back(event.kind);
        }
        return kinds;
    }

    TempFolder install;
    std::vector<event_update> events;
};
