/*
 * Makes sure the client's outbound connections get through the Windows firewall. CheckFirewall
 * first looks for a profile that blocks outbound traffic by default, then for missing rules, and
 * asks the user once before adding them. Reading uses an ordinary policy object; adding uses an
 * elevated one, created when the first rule is about to be added. A refusal is marked under the
 * user's key and ends the questions for later runs too.
 */
#include "firewall_check.h"

#include "logger/logger.h"

namespace desktop {

using namespace firewall;

namespace {

void log_com_failure(HRESULT result)
{
    // Cutting the code to 32 bits first avoids sign extension where long has 64 bits: -2147024894
    // is logged as 0x80070002.
    KR_LOG(KR_LOG_WARNING, "COM call failed with result 0x%lx", static_cast<unsigned long>(static_cast<uint32_t>(result)));
}

bool any_profile_blocks_outbound(INetFwPolicy2& policy)
{
    for (const NET_FW_PROFILE_TYPE2 profile : {NET_FW_PROFILE2_DOMAIN, NET_FW_PROFILE2_PRIVATE, NET_FW_PROFILE2_PUBLIC})
        if (FireWallEnabled(policy, profile) == 1)
            return true;
    return false;
}

// 1 for OK, -1 otherwise; asks only when this user never refused, and keeps only a refusal
// the user gave.
int AskFirewallException(AbstractFirewallQuestion& question, UserProgramKey& user_key)
{
    if (user_key.has_mark(kFirewallRejectedMark))
        return -1;
    switch (question.AskUser()) {
    case AbstractFirewallQuestion::Answer::Allowed:
        return 1;
    case AbstractFirewallQuestion::Answer::Refused:
        user_key.set_mark(kFirewallRejectedMark);
        return -1;
    case AbstractFirewallQuestion::Answer::NotAsked:
        // No mark is written, so a later run can ask again.
        break;
    }
    return -1;
}

int AddRule(const FirewallRule& rule, const std::string& group_name, INetFwPolicy2& elevated_policy)
{
    Rule properties;
    properties.Name = rule.name;
    properties.Description = rule.description;
    properties.Grouping = group_name;
    properties.Enabled = true;
    properties.ApplicationName = rule.application_path;
    properties.Protocol = NET_FW_IP_PROTOCOL_ANY;
    properties.Profiles = NET_FW_PROFILE2_ALL;
    // Outbound, to match the check that led here: only the default outbound action is examined.
    properties.Direction = NET_FW_RULE_DIR_OUT;
    properties.Action = NET_FW_ACTION_ALLOW;
    const HRESULT result = elevated_policy.AddRule(properties);
    if (FAILED(result)) {
        log_com_failure(result);
        return -1;
    }
    return 0;
}

}  // namespace

int FireWallEnabled(INetFwPolicy2& policy, NET_FW_PROFILE_TYPE2 profile)
{
    bool enabled = false;
    HRESULT result = policy.get_FirewallEnabled(profile, &enabled);
    if (FAILED(result)) {
        log_com_failure(result);
        return -1;
    }
    KR_LOG(KR_LOG_INFO, "Firewall is %s on profile %d", enabled ? "enabled" : "disabled", static_cast<int>(profile));
    NET_FW_ACTION action = NET_FW_ACTION_ALLOW;
    result = policy.get_DefaultOutboundAction(profile, &action);
    if (FAILED(result)) {
        log_com_failure(result);
        // An unreadable action counts as allowed, so the result is 0 and the user is not asked
        // because of a failed call.
        action = NET_FW_ACTION_ALLOW;
    }
    const bool blocked = action == NET_FW_ACTION_BLOCK;
    KR_LOG(KR_LOG_INFO, "Output connections are %s by default on profile %d", blocked ? "blocked" : "allowed",
           static_cast<int>(profile));
    // Both conditions are needed: an enabled firewall that allows outbound traffic gives 0, and so
    // does a disabled one whose default is to block.
    return enabled && blocked ? 1 : 0;
}

int RuleExists(INetFwPolicy2& policy, const std::string& name)
{
    const HRESULT result = policy.FindRule(name);
    if (!FAILED(result))
        return kRulePresent;
    if (result == HRESULT_FILE_NOT_FOUND)
        return kRuleAbsent;
    log_com_failure(result);
    return kRuleLookupFailed;
}

void CheckFirewall(const FirewallRuleGroup& group, const FirewallAccess& access, AbstractFirewallQuestion& question,
                   UserProgramKey& user_key)
{
    std::unique_ptr<INetFwPolicy2> policy;
    HRESULT result = access.create_policy(&policy);
    if (FAILED(result) || !policy) {
        log_com_failure(result);
        return;
    }
    if (!any_profile_blocks_outbound(*policy))
        return;

    int answer = 0;  // 0: not asked yet
    std::unique_ptr<INetFwPolicy2> elevated_policy;
    for (const FirewallRule& rule : group.rules) {
        // A failed lookup is skipped like a present rule, so an error neither prompts the user nor
        // adds a rule that may already exist.
        if (RuleExists(*policy, rule.name) != kRuleAbsent)
            continue;
        // One answer serves the whole group. With three rules of which the last two are missing,
        // the question comes at the second rule and its answer is reused for the third.
        if (answer == 0)
            answer = AskFirewallException(question, user_key);
        if (answer != 1)
            continue;
        if (!elevated_policy) {
            result = access.create_elevated_policy(&elevated_policy);
            if (FAILED(result) || !elevated_policy) {
                log_com_failure(result);
                // Without the elevated policy no remaining rule could be added, so the whole check
                // ends.
                return;
            }
        }
        // The result is not used: a failure is logged inside, and the next rule is still tried.
        AddRule(rule, group.name, *elevated_policy);
    }
}

}  // namespace desktop
