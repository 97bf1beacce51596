#pragma once
// Holds the gathered system information for the whole run and lends it to the start-up argument
// block as the array of text pointers the core reads.
//
// Threads: built on the UI thread before the player thread starts; read-only afterwards.

#include <vector>

#include "desktop/kr_args.h"
#include "system_info.h"

namespace desktop {

class SystemInfoList {
public:
    explicit SystemInfoList(SystemInfoPairs pairs);
    // The pointers point into the held texts, so the list stays where it was built.
    SystemInfoList(const SystemInfoList&) = delete;
    SystemInfoList& operator=(const SystemInfoList&) = delete;

    const SystemInfoPairs& pairs() const { return pairs_; }
    // Stores the count and the array in args; args must not outlive this list. A list longer than
    // the block's 16-bit count can say is cut at that count.
    void store_in(kr_args& args) const;
    // Logs every pair at level 5, in list order.
    void log() const;

private:
    SystemInfoPairs pairs_;
    std::vector<kr_system_info_pair> pointers_;
};

}  // namespace desktop
