/*
 * Checks how facts about the machine become the ordered key and value list that the player's core
 * reads. Hand-filled SystemFacts go through system_info_pairs to pin order, number formats and
 * quoting, and one test carries the result on through SystemInfoList and kr_args to the machine
 * profile reader. The Linux parsers get literal text and temporary folders, so their results do
 * not depend on the host. The last two tests run the whole collection, one with fixture paths and
 * one with the default sources, and check figures that vary with the host by lower bounds.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

#include "desktop/kr_args.h"
#include "player/dispatchers/video_settings.h"
#include "system_facts_linux.h"
#include "system_info.h"
#include "system_info_list.h"
#include "scoped_environment.h"
#include "temp_folder.h"

namespace {

namespace fs = std::filesystem;
using desktop::SystemFacts;
using desktop::SystemInfoPairs;

// Fields left unset, such as the video memory and the driver version, keep their defaults and
// appear as 0 in the list. The second input device has quotes in one name and a trailing backslash
// in the other, so the list test covers quoting as well as order.
SystemFacts two_monitor_machine()
{
    SystemFacts facts;
    facts.processor_name = "Intel(R) Core(TM) i5-8400 CPU @ 2.80GHz";
    facts.processor_id = "GenuineIntel Family 6 Model 158 Stepping 10";
    facts.processor_mhz = 2800;
    facts.processor_count = 6;
    facts.ram_mib = 16000;
    facts.video.description = "i915";
    facts.video.vendor_id = 0x8086;
    facts.video.device_id = 0x3E92;
    facts.video.subsys_id = 0x86941043;
    facts.video.revision = 2;
    facts.system_version = "6.1.0";
    facts.disk_free_gib = 100;
    facts.disk_total_gib = 456;
    facts.monitors = {{1920, 1080}, {1280, 1024}};
    facts.audio_device_names = {"Built-in Audio Analog Stereo"};
    facts.input_devices = {{"Keyboard", "Keyboard", 0x13}, {"Pad \"Pro\"", "Pad\\", 0x10215}};
    return facts;
}

// The whole sequence is compared, so an added, missing or moved key fails. Monitors, audio devices
// and inputs give a count first and then keys numbered from 0, while installed-program repeats one
// key per entry, which a map with unique keys could not hold.
TEST(SystemInfo, PairsFollowTheServiceOrderWithoutDecoderKeysWhenThereIsNoHardwareDecoder)
{
    SystemFacts facts = two_monitor_machine();
    facts.conflicting_programs = {"Dr.Web", "ltc_help32.so"};

    // Ids are written in decimal: 0x8086 becomes 32902 and 0x3E92 becomes 16018. The subsystem id
    // 0x86941043 is 2257850435 unsigned, above the signed 32-bit maximum, so it appears as
    // 2257850435 - 4294967296 = -2037116861.
    const SystemInfoPairs expected = {
        {"platform", "PC"},
        {"processor-name", "Intel(R) Core(TM) i5-8400 CPU @ 2.80GHz"},
        {"processor-id", "GenuineIntel Family 6 Model 158 Stepping 10"},
        {"processor-mhz", "2800"},
        {"processor-count", "6"},
        {"ram", "16000"},
        {"video-name", "i915"},
        {"video-ram", "0"},
        {"video-driver-version", "0"},
        {"video-vendor-id", "32902"},
        {"video-device-id", "16018"},
        {"video-subsys-id", "-2037116861"},  // signed 32-bit, as the service reads numbers
        {"video-revision", "2"},
        {"video-device-identifier", "00000000-0000-0000-0000-000000000000"},
        {"system", "Linux"},
        {"system-version", "6.1.0"},
        {"disk-free", "100"},
        {"disk-total", "456"},
        {"decoder-hw", "0"},
        {"monitors-count", "2"},
        {"monitor-width-0", "1920"},
        {"monitor-height-0", "1080"},
        {"monitor-width-1", "1280"},
        {"monitor-height-1", "1024"},
        {"audios-count", "1"},
        {"audio-name-0", "Built-in Audio Analog Stereo"},
        {"inputs-count", "2"},
        {"inputs-info-0", R"({ "instance_name":"Keyboard", "product_name":"Keyboard", "device_type":0x00000013 })"},
        {"inputs-info-1",
         R"({ "instance_name":"Pad \"Pro\"", "product_name":"Pad\\", "device_type":0x00010215 })"},
        {"installed-program", "Dr.Web"},
        {"installed-program", "ltc_help32.so"},
    };
    EXPECT_EQ(desktop::system_info_pairs(facts), expected);
}

// The other facts stay at their defaults, so the empty monitor list gives a count of 0 right after
// the decoder keys.
TEST(SystemInfo, AHardwareDecoderAddsItsKeysAfterDecoderHw)
{
    SystemFacts facts;
    facts.hardware_decoder = desktop::HardwareDecoderFacts{true, false, false, true};
    const SystemInfoPairs pairs = desktop::system_info_pairs(facts);
    // The search needs both the key and the value 1. A reported 0 would leave the iterator at the
    // end, and the assertion then stops the test before the range below is built from it.
    const auto first = std::find(pairs.begin(), pairs.end(), std::make_pair(std::string("decoder-hw"), std::string("1")));
    ASSERT_NE(first, pairs.end());
    const SystemInfoPairs expected = {{"decoder-hw", "1"},        {"decoder-type", "DXVA2"},
                                      {"decoder-720p", "1"},      {"decoder-1080p", "0"},
                                      {"decoder-h265-720p", "0"}, {"decoder-h265-1080p", "1"},
                                      {"monitors-count", "0"}};
    // The slice is as long as the expected list. Its last element is monitors-count, which proves
    // that no further decoder key follows the four capability flags.
    EXPECT_EQ(SystemInfoPairs(first, first + expected.size()), expected);
}

// A name ending in a backslash must not escape its own closing quote.
TEST(SystemInfo, InputDescriptionsKeepNamesInsideTheirQuotes)
{
    struct Case {
        std::string name;
        std::string quoted;
    };
    // In the last case a backslash stands directly before a quote. Each gets its own backslash, so
    // C:\"x becomes C:\\\"x. Escaping the quote alone would give C:\\"x, where the quote ends the
    // string early.
    const Case cases[] = {
        {"Pad", R"("Pad")"},
        {"Pad \"Pro\"", R"("Pad \"Pro\"")"},
        {"Pad\\", R"("Pad\\")"},
        {"C:\\\"x", R"("C:\\\"x")"},
    };
    for (const Case& test : cases) {
        // The device type is padded to eight hexadecimal digits, so 0x14 is written as 0x00000014.
        const std::string description = desktop::input_device_description({test.name, "P", 0x14});
        EXPECT_EQ(description, "{ \"instance_name\":" + test.quoted + ", \"product_name\":\"P\", \"device_type\":0x00000014 }")
            << test.name;
    }
}

TEST(SystemInfo, GuidTextHasTheRegistryLayoutWithoutBraces)
{
    // The first two of the eight trailing bytes form the fourth group, B063, and the other six
    // form the last one. Letters are upper case.
    const desktop::Guid guid{0xD7B70EE0, 0x4340, 0x11CF, {0xB0, 0x63, 0x28, 0x2A, 0xEB, 0x6C, 0xC0, 0x5A}};
    EXPECT_EQ(desktop::GuidToString(guid), "D7B70EE0-4340-11CF-B063-282AEB6CC05A");
}

// The core reads the list through the start-up block: the slow-PC detection must find the
// processor figures, and the missing hardware decoder as a reported 0.
TEST(SystemInfo, TheStartUpBlockCarriesTheListToTheSlowPcDetection)
{
    // The list is a named local so that it outlives the reads through args below.
    const desktop::SystemInfoList list(desktop::system_info_pairs(two_monitor_machine()));
    kr_args args{};
    list.store_in(args);
    ASSERT_EQ(args.system_info_count, list.pairs().size());
    EXPECT_STREQ(args.system_info[3].key, "processor-mhz");

    // The reader gets the raw array and its count, as taken from the start-up block, and looks the
    // figures up by key. Adding 10 to decoder_hw keeps a reported 0 apart from a key that is
    // absent, which leaves 0.
    const MachineProfile machine = VideoSettingsBuilder::ReadMachineProfile(args.system_info, args.system_info_count);
    EXPECT_EQ(machine.processor_mhz, 2800);
    EXPECT_EQ(machine.processor_count, 6);
    EXPECT_EQ(machine.decoder_hw, 10);  // reported 0, offset by the reader
    EXPECT_EQ(machine.decoder_720p, 0);  // not reported at all
}

// The second block has a clock of 800 MHz, which must not replace the one from the first. The
// fraction is cut off, not rounded: 3799.998 gives 3799.
TEST(LinuxSystemFacts, ProcessorFromTheFirstBlockOfCpuinfo)
{
    const std::string intel = "processor\t: 0\nvendor_id\t: GenuineIntel\ncpu family\t: 6\nmodel\t\t: 158\n"
                              "model name\t: Intel(R) Core(TM) i5-8400 CPU @ 2.80GHz\nstepping\t: 10\n"
                              "cpu MHz\t\t: 3799.998\n\nprocessor\t: 1\ncpu MHz\t\t: 800.000\n";
    const desktop::ProcessorFacts processor = desktop::parse_cpuinfo(intel);
    EXPECT_EQ(processor.name, "Intel(R) Core(TM) i5-8400 CPU @ 2.80GHz");
    EXPECT_EQ(processor.id, "GenuineIntel Family 6 Model 158 Stepping 10");
    EXPECT_EQ(processor.mhz, 3799);

    struct Case {
        std::string clock;
        int32_t mhz;
    };
    // A clock that is out of range, negative, not a number, followed by other characters or empty
    // counts as unknown and gives 0, and so does text without the clock key.
    const Case clocks[] = {{"cpu MHz : 1e99\n", 0}, {"cpu MHz : -5\n", 0}, {"cpu MHz : nan\n", 0},
                           {"cpu MHz : 12abc\n", 0}, {"cpu MHz :\n", 0},    {"BogoMIPS : 48.00\n", 0}};
    for (const Case& test : clocks)
        EXPECT_EQ(desktop::parse_cpuinfo(test.clock).mhz, test.mhz) << test.clock;
    EXPECT_EQ(desktop::parse_cpuinfo("vendor_id : ARM\n").id, "");  // incomplete identification
}

TEST(LinuxSystemFacts, KernelVersionFromTheRelease)
{
    // The first three numbers count: a fourth one and any suffix are dropped, and a missing third
    // becomes 0, so 6.7 gives 6.7.0. If the first part is no number or too large for one, the
    // whole version is 0.0.0, even when valid parts follow.
    const std::pair<std::string, std::string> cases[] = {
        {"6.1.0-13-amd64", "6.1.0"}, {"5.15.90.1-microsoft-standard-WSL2", "5.15.90"},
        {"6.7", "6.7.0"},            {"", "0.0.0"},
        {"x.1.2", "0.0.0"},          {"99999999999999999999.1.2", "0.0.0"},
    };
    for (const auto& [release, version] : cases)
        EXPECT_EQ(desktop::kernel_version(release), version) << release;
}

// card10 is created before card2 and also sorts before it as text, so the expected order holds
// only if the card numbers are compared as numbers.
TEST(LinuxSystemFacts, AdaptersAreTheDrmCardsInNumberOrder)
{
    TempFolder drm;
    const auto card = [&drm](const std::string& name, const std::map<std::string, std::string>& files) {
        fs::create_directories(drm.path() + "/" + name + "/device");
        for (const auto& [file, content] : files)
            std::ofstream(drm.path() + "/" + name + "/device/" + file) << content;
    };
    card("card10", {{"vendor", "0x1002\n"}, {"device", "0x73bf\n"}, {"mem_info_vram_total", "17163091968\n"}});
    card("card2", {{"vendor", "0x8086\n"},
                   {"device", "0x3e92\n"},
                   {"subsystem_vendor", "0x1043\n"},
                   {"subsystem_device", "0x8694\n"},
                   {"revision", "0x02\n"}});
    card("card2-HDMI-A-1", {{"vendor", "0x9999\n"}});  // a connector, not a card
    card("card3", {{"vendor", "garbage\n"}, {"device", "0x1ffffffff\n"}, {"mem_info_vram_total", "-1\n"}});
    // The description comes from the last component of the link target. The target itself need not
    // exist on the machine that runs the test.
    fs::create_directory_symlink("/sys/bus/pci/drivers/i915", drm.path() + "/card2/device/driver");

    const std::vector<desktop::VideoAdapterFacts> adapters = desktop::read_drm_adapters(drm.path());
    ASSERT_EQ(adapters.size(), 3u);
    EXPECT_EQ(adapters[0].description, "i915");
    EXPECT_EQ(adapters[0].vendor_id, 0x8086u);
    EXPECT_EQ(adapters[0].device_id, 0x3e92u);
    // The subsystem device forms the upper 16 bits and the subsystem vendor the lower ones: 0x8694
    // and 0x1043 give 0x86941043.
    EXPECT_EQ(adapters[0].subsys_id, 0x86941043u);
    EXPECT_EQ(adapters[0].revision, 2u);
    EXPECT_EQ(adapters[1].description, "card3");  // no driver bound
    EXPECT_EQ(adapters[1].vendor_id, 0u);
    // 0x1ffffffff needs 33 bits. A value that does not fit reads as 0 and is not cut down to its
    // lower 32 bits.
    EXPECT_EQ(adapters[1].device_id, 0u);
    EXPECT_EQ(adapters[1].video_ram_mib, 0u);
    // This is card10, sorted last. Its 17163091968 bytes divided by 1048576 are 16368 MiB.
    EXPECT_EQ(adapters[2].video_ram_mib, 16368u);
    EXPECT_TRUE(desktop::read_drm_adapters(drm.path() + "/missing").empty());
}

// The arguments are the wanted index and the number of adapters. An index outside the range gives
// 0, and so does an empty list, so a result of 0 does not prove that an adapter exists.
TEST(LinuxSystemFacts, TheAdapterSettingFallsBackToTheFirst)
{
    EXPECT_EQ(desktop::choose_adapter(1, 2), 1u);
    EXPECT_EQ(desktop::choose_adapter(2, 2), 0u);
    EXPECT_EQ(desktop::choose_adapter(-1, 2), 0u);
    EXPECT_EQ(desktop::choose_adapter(0, 0), 0u);
}

TEST(LinuxSystemFacts, NameListsEndAtTheEmptyName)
{
    // Each name ends with a zero byte, and an empty name ends the list, so Hidden behind the
    // double zero is not reached.
    EXPECT_EQ(desktop::split_name_list("One\0Two words\0\0Hidden\0"), (std::vector<std::string>{"One", "Two words"}));
    EXPECT_TRUE(desktop::split_name_list("").empty());
    EXPECT_TRUE(desktop::split_name_list(nullptr).empty());
}

}  // namespace

namespace {

// The real sources of this machine, with fixture files for /proc and /sys and SDL's dummy video.
TEST(LinuxSystemFacts, CollectingGivesEveryPairWithoutAHardwareDecoder)
{
    TempFolder fixtures;
    desktop::SystemFactPaths paths;
    paths.cpuinfo = fixtures.write_file("cpuinfo", "processor : 0\nmodel name : Test CPU\n");
    paths.processor_max_khz = fixtures.write_file("max_freq", "2400000\n");
    // The folder does not exist, so no adapter is found and the description falls back to the
    // software one.
    paths.drm_folder = fixtures.path() + "/no-drm";
    paths.system_volume = fixtures.path();
    const ScopedEnvironment video("SDL_VIDEODRIVER", "dummy");
    desktop::FileRegistry registry(fixtures.path());
    const std::string program = "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{1}";
    ASSERT_TRUE(registry.create_key(program));
    ASSERT_TRUE(registry.set_value(program, "DisplayName", kr_os::RegistryValue::of_text("Dr.Web Security Space")));
    // The second source of conflicts is a list of module names supplied by the lambda. Only the
    // exact name ltc_help32.so is reported; the similar ltc_help32_b.so is not.
    const desktop::ConflictingSoftware conflicts(
        registry, [] { return std::vector<std::string>{"korvane", "ltc_help32.so", "ltc_help32_b.so"}; });

    const SystemFacts facts = desktop::collect_system_facts(paths, conflicts);

    EXPECT_EQ(facts.processor_name, "Test CPU");
    EXPECT_EQ(facts.processor_mhz, 2400);  // no clock in cpuinfo: the highest one
    EXPECT_GT(facts.processor_count, 0);
    EXPECT_GT(facts.ram_mib, 0u);
    // The sum is tested so that a full disk, with nothing free, still passes.
    EXPECT_GT(facts.disk_total_gib + facts.disk_free_gib, 0u);
    EXPECT_EQ(facts.video.description, "software");
    EXPECT_FALSE(facts.hardware_decoder);
    EXPECT_FALSE(facts.monitors.empty());
    ASSERT_GE(facts.input_devices.size(), 2u);
    EXPECT_EQ(facts.input_devices[0].product_name, "Keyboard");
    // The registry match comes before the module match, and it is reported under a shorter name
    // than the display name stored above.
    EXPECT_EQ(facts.conflicting_programs, (std::vector<std::string>{"Dr.Web", "ltc_help32.so"}));
    const SystemInfoPairs pairs = desktop::system_info_pairs(facts);
    // The prefix test counts the decoder keys. The single match is decoder-hw itself, so no
    // capability key is sent without a decoder.
    EXPECT_EQ(std::count_if(pairs.begin(), pairs.end(), [](const auto& pair) { return pair.first.rfind("decoder-", 0) == 0; }),
              1);
}

}  // namespace

namespace {

TEST(LinuxSystemFacts, GatheringThisMachineGivesThePairsInOrder)
{
    TempFolder config;
    // The configuration folder is redirected so that the settings of the user who runs the tests
    // do not affect the result. The variable is declared after the folder and therefore destroyed
    // before it.
    const ScopedEnvironment config_home("XDG_CONFIG_HOME", config.path().c_str());
    const ScopedEnvironment video("SDL_VIDEODRIVER", "dummy");
    const SystemInfoPairs pairs = desktop::gather_desktop_info();
    // Stops the test before the fixed positions below are read from a list that is too short.
    ASSERT_GT(pairs.size(), 20u);
    EXPECT_EQ(pairs[0], std::make_pair(std::string("platform"), std::string("PC")));
    EXPECT_EQ(pairs[14], std::make_pair(std::string("system"), std::string("Linux")));
    EXPECT_EQ(pairs[18], std::make_pair(std::string("decoder-hw"), std::string("0")));
    EXPECT_EQ(pairs[19].first, "monitors-count");
}

}  // namespace
