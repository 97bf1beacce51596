#pragma once
// Resources that a test adds to the program's embedded ones while the object lives. They are
// found before the program's own, so a test can also stand in for a resource of the program.
// Users link kr_helpers. Create and destroy on the test's thread while no other thread loads.

#include <deque>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "helpers/embedded_resources.h"

class EmbeddedTestResources {
public:
    // (name, bytes) pairs.
    EmbeddedTestResources(std::initializer_list<std::pair<std::string, std::string>> resources)
        : resources_(resources.begin(), resources.end())
    {
        for (const auto& resource : resources_)
            entries_.push_back(kr_embedded_resource{resource.first.c_str(),
                                                    reinterpret_cast<const unsigned char*>(resource.second.data()),
                                                    static_cast<uint32_t>(resource.second.size())});
        table_ = std::make_unique<EmbeddedResourceTable>(entries_.data(), entries_.size());
    }
    EmbeddedTestResources(const EmbeddedTestResources&) = delete;
    EmbeddedTestResources& operator=(const EmbeddedTestResources&) = delete;

private:
    std::deque<std::pair<std::string, std::string>> resources_;
    std::vector<kr_embedded_resource> entries_;
    std::unique_ptr<EmbeddedResourceTable> table_;
};
