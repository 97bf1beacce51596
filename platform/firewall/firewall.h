#pragma once
// The firewall policy subset the client uses to let itself and its updater connect out. Linux has
// no per-program firewall interface: the policy made here reports the firewall off on every
// profile, so the client never needs a rule, and honestly fails the calls that would change one.
//
// Ownership: the creators hand out the policy by unique pointer.
// Threads: a policy is used by the thread that created it.

#include <cstdint>
#include <memory>
#include <string>

namespace firewall {

using HRESULT = int32_t;
constexpr HRESULT make_hresult(uint32_t code) { return static_cast<HRESULT>(code); }
constexpr bool FAILED(HRESULT result) { return result < 0; }

constexpr HRESULT S_OK = 0;
constexpr HRESULT E_NOTIMPL = make_hresult(0x80004001);
// The result of a rule lookup for a name that no rule has.
constexpr HRESULT HRESULT_FILE_NOT_FOUND = make_hresult(0x80070002);

enum NET_FW_PROFILE_TYPE2 : int32_t {
    NET_FW_PROFILE2_DOMAIN = 1,
    NET_FW_PROFILE2_PRIVATE = 2,
    NET_FW_PROFILE2_PUBLIC = 4,
    NET_FW_PROFILE2_ALL = 0x7FFFFFFF,
};
enum NET_FW_ACTION : int32_t { NET_FW_ACTION_BLOCK = 0, NET_FW_ACTION_ALLOW = 1 };
enum NET_FW_RULE_DIRECTION : int32_t { NET_FW_RULE_DIR_IN = 1, NET_FW_RULE_DIR_OUT = 2 };
constexpr int32_t NET_FW_IP_PROTOCOL_ANY = 256;

// A firewall rule as the rule object's properties describe it.
struct Rule {
    std::string Name;
    std::string Description;
    std::string Grouping;
    bool Enabled = false;
    std::string ApplicationName;
    int32_t Protocol = NET_FW_IP_PROTOCOL_ANY;
    int32_t Profiles = 0;
    NET_FW_RULE_DIRECTION Direction = NET_FW_RULE_DIR_IN;
    NET_FW_ACTION Action = NET_FW_ACTION_BLOCK;

    bool operator==(const Rule& other) const
    {
        return Name == other.Name && Description == other.Description && Grouping == other.Grouping &&
               Enabled == other.Enabled && ApplicationName == other.ApplicationName && Protocol == other.Protocol &&
               Profiles == other.Profiles && Direction == other.Direction && Action == other.Action;
    }
};

class INetFwPolicy2 {
public:
    virtual ~INetFwPolicy2() = default;
    virtual HRESULT get_FirewallEnabled(NET_FW_PROFILE_TYPE2 profile, bool* enabled) = 0;
    virtual HRESULT get_DefaultOutboundAction(NET_FW_PROFILE_TYPE2 profile, NET_FW_ACTION* action) = 0;
    // The rule collection's lookup: S_OK when a rule has the name, HRESULT_FILE_NOT_FOUND when
    // none has, another failure when the rules cannot be read.
    virtual HRESULT FindRule(const std::string& name) = 0;
    // Creates the rule object with these properties and adds it to the rule collection.
    virtual HRESULT AddRule(const Rule& rule) = 0;
};

// The policy with the caller's rights.
HRESULT CreatePolicy(std::unique_ptr<INetFwPolicy2>* created);
// The policy with administrator rights, for adding rules (the system may ask the user first).
HRESULT CreateElevatedPolicy(std::unique_ptr<INetFwPolicy2>* created);

}  // namespace firewall
