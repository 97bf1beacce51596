#include "player/dispatchers/zone_pings.h"

#include "logger/logger.h"

namespace {

class UnmeasuredZonePings : public AbstractZonePings {
public:
    void Start(ListVersion version, const ProtobufMessage& /*list*/) override
    {
        KR_LOG(KR_LOG_WARNING, "M: %s not answered: zone-server pings are not available in this build",
               version == ListVersion::V1 ? "MC_ZONE_SERVER_LIST" : "MC_ZONE_SERVER_LIST_V2");
    }
};

}  // namespace

std::unique_ptr<AbstractZonePings> make_zone_pings(AbstractPlayerConnection& /*connection*/)
{
    return std::make_unique<UnmeasuredZonePings>();
}
