#pragma once
// Makes sure the firewall lets the client and its updater connect out: when a firewall profile
// blocks outbound traffic by default, the user is asked once whether rules may be added, and the
// missing rules are added through the policy with administrator rights. A refusal is kept under
// the user's program key, so the question is never asked again; a question that could not be
// put to the user adds no rule and keeps nothing, so it is asked at a later start.
//
// Threads: the player thread, before the platform context exists. The question blocks it.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "firewall/firewall.h"
#include "user_program_key.h"

namespace desktop {

constexpr const char* kFirewallRejectedMark = "FirewallExceptionRejectedByUser";

struct FirewallRule {
    std::string name;
    std::string application_path;
    std::string description;
};

struct FirewallRuleGroup {
    std::string name;
    std::vector<FirewallRule> rules;
};

// The question whether rules may be added (OK or Cancel); the shell shows it with its texts.
class AbstractFirewallQuestion {
public:
    enum class Answer {
        Allowed,   // the user answered OK
        Refused,   // the user answered anything else
        NotAsked,  // there was no way to ask: the user refused nothing
    };
    virtual ~AbstractFirewallQuestion() = default;
    // Blocks until answered.
    virtual Answer AskUser() = 0;
};

// How the policies are reached: the platform's creators outside tests.
struct FirewallAccess {
    using Creator = std::function<firewall::HRESULT(std::unique_ptr<firewall::INetFwPolicy2>*)>;
    Creator create_policy = firewall::CreatePolicy;
    Creator create_elevated_policy = firewall::CreateElevatedPolicy;
};

// Results of RuleExists.
enum : int { kRuleAbsent = 0, kRulePresent = 1, kRuleLookupFailed = 255 };

void CheckFirewall(const FirewallRuleGroup& group, const FirewallAccess& access, AbstractFirewallQuestion& question,
                   UserProgramKey& user_key);

// 1 when the firewall is on for the profile and blocks outbound connections by default, 0 when
// not, -1 when its state cannot be read.
int FireWallEnabled(firewall::INetFwPolicy2& policy, firewall::NET_FW_PROFILE_TYPE2 profile);
// A failed lookup counts as present, so no rule is added on a guess.
int RuleExists(firewall::INetFwPolicy2& policy, const std::string& name);

}  // namespace desktop
