#include "firewall/firewall.h"

namespace firewall {

namespace {

// What a Linux machine answers: no profile of a per-program firewall is on, outbound traffic is
// allowed, no rule exists, and none can be added.
class NoProgramFirewall : public INetFwPolicy2 {
public:
    HRESULT get_FirewallEnabled(NET_FW_PROFILE_TYPE2, bool* enabled) override
    {
        *enabled = false;
        return S_OK;
    }
    HRESULT get_DefaultOutboundAction(NET_FW_PROFILE_TYPE2, NET_FW_ACTION* action) override
    {
        *action = NET_FW_ACTION_ALLOW;
        return S_OK;
    }
    HRESULT FindRule(const std::string&) override { return HRESULT_FILE_NOT_FOUND; }
    HRESULT AddRule(const Rule&) override { return E_NOTIMPL; }
};

}  // namespace

HRESULT CreatePolicy(std::unique_ptr<INetFwPolicy2>* created)
{
    *created = std::make_unique<NoProgramFirewall>();
    return S_OK;
}

HRESULT CreateElevatedPolicy(std::unique_ptr<INetFwPolicy2>* created)
{
    created->reset();
    return E_NOTIMPL;
}

}  // namespace firewall
