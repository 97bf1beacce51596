#pragma once
// Software known to disturb the client: the Dr.Web antivirus (found among the installed programs)
// and the Plays.TV overlay (whose module is loaded into the client). The user is warned once
// about each; the same findings go into the system information.
//
// Threads: the player thread (warnings) or the UI thread before the player thread starts
// (system information); one at a time.

#include <functional>
#include <string>
#include <vector>

#include "registry.h"
#include "user_program_key.h"

namespace desktop {

// The name searched among the installed programs, also how the system information names it.
constexpr const char* kDrWebName = "Dr.Web";
constexpr const char* kDrWebWarningShown = "DrWebInstalledWarningWasShown";
constexpr const char* kRaptrWarningShown = "RaptrInstalledWarningWasShown";

class ConflictingSoftware {
public:
    using ModuleListSource = std::function<std::vector<std::string>()>;

    // modules lists the file names of the modules loaded into this process
    // (kr_os::loaded_module_names outside tests).
    ConflictingSoftware(AbstractRegistry& registry, ModuleListSource modules);

    // True the first time for this user that the program is found; the mark is written before
    // the caller shows the warning, so a crash while it is shown does not repeat it.
    bool NeedDrWebWarning();
    bool NeedRaptrWarning();

    bool IsDrWebInstalled() const;
    bool IsRaptrLoaded() const;
    // The name of the first loaded module whose name contains "ltc_help32"; empty when none.
    std::string FindRaptrModule() const;
    // True when the display name of an entry under the machine's uninstall key contains the text
    // (case-sensitive).
    bool IsProgramInstalled(const std::string& text) const;

    bool WarningWasShown(const std::string& value_name) const;
    void MarkWarningShown(const std::string& value_name);

private:
    // Detects only when the warning was not shown yet.
    bool NeedWarning(const char* value_name, bool (ConflictingSoftware::*found)() const);

    AbstractRegistry& registry_;
    UserProgramKey user_key_;
    ModuleListSource modules_;
};

}  // namespace desktop
