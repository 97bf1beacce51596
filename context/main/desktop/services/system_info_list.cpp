/*
 * Keeps the pairs and a parallel array of C string pointers into them, which store_in lends to the
 * argument block.
 */
#include "system_info_list.h"

#include <algorithm>
#include <limits>

#include "logger/logger.h"

namespace desktop {

SystemInfoList::SystemInfoList(SystemInfoPairs pairs) : pairs_(std::move(pairs))
{
    pointers_.reserve(pairs_.size());
    for (const auto& [key, value] : pairs_)
        pointers_.push_back({key.c_str(), value.c_str()});
}

void SystemInfoList::store_in(kr_args& args) const
{
    // Capped before the cast, which would otherwise wrap: 70000 pairs would be announced as 4464
    // instead of 65535.
    args.system_info_count =
        static_cast<uint16_t>(std::min<size_t>(pointers_.size(), std::numeric_limits<uint16_t>::max()));
    args.system_info = pointers_.empty() ? nullptr : pointers_.data();
}

void SystemInfoList::log() const
{
    for (const auto& [key, value] : pairs_)
        KR_LOG(KR_LOG_INFO, "SYSTEMINFO capability [%s][%s]", key.c_str(), value.c_str());
}

}  // namespace desktop
