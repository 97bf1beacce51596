/*
 * Runs CheckFirewall against an in-memory policy and checks what it asked, elevated, added and
 * logged. The fixture starts with one blocking profile. A test changes the fake or the answer,
 * runs the check, then reads the recorded lookups, rules and counters. Policies made through
 * access() share the state of one FakeFirewall, so plain and elevated ones see the same rules. A
 * refusal is kept in a file registry in a temporary folder, so it carries over between checks that
 * use the same key.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "firewall_check.h"
#include "log_capture.h"
#include "registry.h"
#include "temp_folder.h"

namespace {

using namespace desktop;
using namespace firewall;

// A policy whose profiles, rules and failures the test sets; it records the rules added.
struct FakeFirewall {
    struct Profile {
        bool enabled = true;
        NET_FW_ACTION outbound = NET_FW_ACTION_ALLOW;
    };
    // The getters read this map with at(), which throws for a profile that has no entry, so all
    // three must stay listed.
    std::map<NET_FW_PROFILE_TYPE2, Profile> profiles = {
        {NET_FW_PROFILE2_DOMAIN, {}}, {NET_FW_PROFILE2_PRIVATE, {}}, {NET_FW_PROFILE2_PUBLIC, {}}};
    // Filled by the tests alone. AddRule does not insert here, so a second check on the same fake
    // still finds the added rules missing.
    std::set<std::string> existing_rules;
    HRESULT lookup_failure = S_OK;  // returned by every lookup when set
    HRESULT elevation_result = S_OK;
    // Written before the failure branch in FindRule, so lookups that fail are recorded too.
    std::vector<std::string> lookups;
    std::vector<Rule> added;
    int elevations = 0;

    // Holds a reference and no state of its own, so the FakeFirewall must outlive every policy
    // made from it.
    class Policy : public INetFwPolicy2 {
    public:
        explicit Policy(FakeFirewall& firewall) : firewall_(firewall) {}
        HRESULT get_FirewallEnabled(NET_FW_PROFILE_TYPE2 profile, bool* enabled) override
        {
            *enabled = firewall_.profiles.at(profile).enabled;
            return S_OK;
        }
        HRESULT get_DefaultOutboundAction(NET_FW_PROFILE_TYPE2 profile, NET_FW_ACTION* action) override
        {
            *action = firewall_.profiles.at(profile).outbound;
            return S_OK;
        }
        HRESULT FindRule(const std::string& name) override
        {
            firewall_.lookups.push_back(name);
            if (firewall_.lookup_failure != S_OK)
                return firewall_.lookup_failure;
            // "Not there" has its own result, apart from lookup_failure, so that a test can tell a
            // missing rule from a lookup that gave no answer.
            return firewall_.existing_rules.count(name) ? S_OK : HRESULT_FILE_NOT_FOUND;
        }
        HRESULT AddRule(const Rule& rule) override
        {
            firewall_.added.push_back(rule);
            return S_OK;
        }

    private:
        FakeFirewall& firewall_;
    };

    // Both lambdas capture this: the result must not outlive the fake, and a copy of the fake
    // would not receive what the policies record.
    FirewallAccess access()
    {
        FirewallAccess access;
        access.create_policy = [this](std::unique_ptr<INetFwPolicy2>* created) {
            *created = std::make_unique<Policy>(*this);
            return S_OK;
        };
        access.create_elevated_policy = [this](std::unique_ptr<INetFwPolicy2>* created) {
            // Counted before the result is looked at, so a refused elevation is an attempt as
            // well. On refusal the caller's pointer is left as it was.
            ++elevations;
            if (FAILED(elevation_result))
                return elevation_result;
            *created = std::make_unique<Policy>(*this);
            return S_OK;
        };
        return access;
    }
};

class CountingQuestion : public AbstractFirewallQuestion {
public:
    Answer AskUser() override
    {
        ++asked;
        return answer;
    }
    Answer answer = Answer::Allowed;
    int asked = 0;
};

class FirewallCheckTest : public ::testing::Test {
protected:
    FirewallCheckTest() { firewall_.profiles[NET_FW_PROFILE2_PUBLIC].outbound = NET_FW_ACTION_BLOCK; }

    void check() { CheckFirewall(group_, firewall_.access(), question_, user_key_); }

    // Spells out the whole rule with literal values, so a change to any compared field of an added
    // rule makes the comparison fail.
    static Rule expected_rule(const FirewallRule& rule)
    {
        Rule expected;
        expected.Name = rule.name;
        expected.Description = rule.description;
        expected.Grouping = "Korvane";
        expected.Enabled = true;
        expected.ApplicationName = rule.application_path;
        expected.Protocol = 256;
        expected.Profiles = 0x7FFFFFFF;
        expected.Direction = NET_FW_RULE_DIR_OUT;
        expected.Action = NET_FW_ACTION_ALLOW;
        return expected;
    }

    const FirewallRule client_{"KorvaneClient", "/opt/korvane/korvane", "Allow output connections to Korvane client"};
    const FirewallRule updater_{"KorvaneUpdater", "/opt/korvane/KorvaneUpdater",
                                "Allow output connections to Korvane updater"};
    // Built from client_ and updater_, so it has to be declared after them.
    const FirewallRuleGroup group_{"Korvane", {client_, updater_}};
    FakeFirewall firewall_;
    CountingQuestion question_;
    TempFolder folder_;
    // The folder, the registry and the key are each built from the one before. Reordering them
    // would use a member before its construction.
    FileRegistry registry_{folder_.path()};
    UserProgramKey user_key_{registry_};
};

TEST_F(FirewallCheckTest, OutboundAllowedOnEveryProfileNeedsNoRule)
{
    // Lifts the block set by the fixture, so all three profiles allow output: three log lines and
    // not one FindRule call.
    firewall_.profiles[NET_FW_PROFILE2_PUBLIC].outbound = NET_FW_ACTION_ALLOW;
    LogCapture log;
    check();
    log.flush();
    EXPECT_TRUE(firewall_.lookups.empty());
    EXPECT_EQ(question_.asked, 0);
    EXPECT_EQ(log.matching("Output connections are allowed by default on profile ").size(), 3u);
}

TEST_F(FirewallCheckTest, ABlockingFirewallWithoutRulesAsksOnceAndAddsBoth)
{
    check();
    // Two rules are missing, yet one question and one elevation cover both. The vector comparison
    // also fixes the order, client first as in the group.
    EXPECT_EQ(question_.asked, 1);
    EXPECT_EQ(firewall_.elevations, 1);
    EXPECT_EQ(firewall_.added, (std::vector<Rule>{expected_rule(client_), expected_rule(updater_)}));
}

TEST_F(FirewallCheckTest, OnlyTheMissingRuleIsAdded)
{
    firewall_.existing_rules = {"KorvaneClient"};
    check();
    EXPECT_EQ(firewall_.added, std::vector<Rule>{expected_rule(updater_)});
}

// Only a refusal the user gave is kept: a question that could not be put is asked again at the
// next start.
TEST_F(FirewallCheckTest, ARefusalIsKeptAndNeverAskedAgainButAQuestionNeverPutIsAskedAgain)
{
    const struct {
        const char* name;
        CountingQuestion::Answer answer;
        bool refusal_kept;
    } cases[] = {{"refused", CountingQuestion::Answer::Refused, true},
                 {"not asked", CountingQuestion::Answer::NotAsked, false}};
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // Each case has its own store. With a shared one, the mark left by "refused" would silence
        // the question that "not asked" expects.
        TempFolder folder;
        FileRegistry registry{folder.path()};
        UserProgramKey user_key{registry};
        FakeFirewall firewall;
        firewall.profiles[NET_FW_PROFILE2_PUBLIC].outbound = NET_FW_ACTION_BLOCK;
        CountingQuestion question;
        question.answer = test.answer;
        CheckFirewall(group_, firewall.access(), question, user_key);
        EXPECT_EQ(question.asked, 1);
        EXPECT_TRUE(firewall.added.empty());
        EXPECT_EQ(firewall.elevations, 0);
        EXPECT_EQ(user_key.has_mark("FirewallExceptionRejectedByUser"), test.refusal_kept);

        CheckFirewall(group_, firewall.access(), question, user_key);  // the next start
        // After a refusal the mark keeps the count at 1. Without a mark the second check asks
        // again, which makes 2.
        EXPECT_EQ(question.asked, test.refusal_kept ? 1 : 2);
        EXPECT_TRUE(firewall.added.empty());
    }
}

TEST_F(FirewallCheckTest, FailuresAddNoRuleOnAGuess)
{
    struct Case {
        const char* name;
        HRESULT lookup_failure;
        HRESULT elevation_result;
        int expected_questions;
    };
    // A failed lookup must not pass for a missing rule, so nothing is asked. In the second case
    // both rules are really missing and the default answer is Allowed, so the one question comes
    // before the elevation fails.
    const Case cases[] = {
        {"lookup fails", make_hresult(0x80004005), S_OK, 0},
        {"elevation refused", S_OK, make_hresult(0x800704C7), 1},
    };
    for (const Case& test : cases) {
        FakeFirewall firewall;
        firewall.profiles[NET_FW_PROFILE2_DOMAIN].outbound = NET_FW_ACTION_BLOCK;
        firewall.lookup_failure = test.lookup_failure;
        firewall.elevation_result = test.elevation_result;
        CountingQuestion question;
        LogCapture log;
        CheckFirewall(group_, firewall.access(), question, user_key_);
        log.flush();
        EXPECT_TRUE(firewall.added.empty()) << test.name;
        EXPECT_EQ(question.asked, test.expected_questions) << test.name;
        EXPECT_LE(firewall.elevations, 1) << test.name;
        // Both failure codes begin with 0x80, so one prefix matches either case.
        EXPECT_FALSE(log.matching("COM call failed with result 0x80").empty()) << test.name;
    }
}

TEST_F(FirewallCheckTest, ThisMachinesFirewallNeedsNoRuleAndAsksNothing)
{
    // A default-made FirewallAccess has none of the fake's creators, so the block set in firewall_
    // plays no part here.
    CheckFirewall(group_, FirewallAccess(), question_, user_key_);
    EXPECT_EQ(question_.asked, 0);
    EXPECT_FALSE(user_key_.has_mark("FirewallExceptionRejectedByUser"));
}

}  // namespace
