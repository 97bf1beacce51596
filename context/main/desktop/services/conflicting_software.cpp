/*
 * Looks for two programs that disturb the client, one through the registry's uninstall entries and
 * one through the loaded modules, and decides whether the user still has to be warned. Both
 * warnings take the same path through NeedWarning, which joins a detection method with a mark kept
 * under the user's program key. The detection methods neither read nor write the marks, so they
 * can be called on their own at any time.
 */
#include "conflicting_software.h"

#include "registry_key.h"

namespace desktop {

namespace {

constexpr const char* kUninstallKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
constexpr const char* kDisplayName = "DisplayName";
constexpr const char* kRaptrModulePart = "ltc_help32";

}  // namespace

ConflictingSoftware::ConflictingSoftware(AbstractRegistry& registry, ModuleListSource modules)
    : registry_(registry), user_key_(registry), modules_(std::move(modules))
{
}

bool ConflictingSoftware::NeedWarning(const char* value_name, bool (ConflictingSoftware::*found)() const)
{
    // The mark is tested first, so once a warning was shown the modules or uninstall entries are
    // not searched again. A program that is not found leaves no mark and is looked for again next
    // time.
    if (WarningWasShown(value_name) || !(this->*found)())
        return false;
    MarkWarningShown(value_name);
    return true;
}

bool ConflictingSoftware::NeedDrWebWarning()
{
    return NeedWarning(kDrWebWarningShown, &ConflictingSoftware::IsDrWebInstalled);
}

bool ConflictingSoftware::NeedRaptrWarning()
{
    return NeedWarning(kRaptrWarningShown, &ConflictingSoftware::IsRaptrLoaded);
}

bool ConflictingSoftware::IsDrWebInstalled() const
{
    return IsProgramInstalled(kDrWebName);
}

bool ConflictingSoftware::IsRaptrLoaded() const
{
    return !FindRaptrModule().empty();
}

std::string ConflictingSoftware::FindRaptrModule() const
{
    for (const std::string& name : modules_())
        if (name.find(kRaptrModulePart) != std::string::npos)
            return name;
    return std::string();
}

bool ConflictingSoftware::IsProgramInstalled(const std::string& text) const
{
    const RegistryKey uninstall = RegistryKey::root(registry_, HKEY_LOCAL_MACHINE, KEY_READ).open(kUninstallKey);
    RegistrySubkeyIterator programs(uninstall);
    for (RegistryKey program = programs.next(); program.is_open(); program = programs.next()) {
        // Declared inside the loop so that one entry's name cannot be taken for that of the next
        // entry.
        std::string display_name;
        program.read_string(kDisplayName, display_name);
        if (display_name.find(text) != std::string::npos)
            return true;
    }
    return false;
}

bool ConflictingSoftware::WarningWasShown(const std::string& value_name) const
{
    return user_key_.has_mark(value_name);
}

void ConflictingSoftware::MarkWarningShown(const std::string& value_name)
{
    user_key_.set_mark(value_name);
}

}  // namespace desktop
