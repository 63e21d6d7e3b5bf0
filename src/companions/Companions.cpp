#include "companions/Companions.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "app/BuildProfile.h"
#include "app/Context.h"
#include "config/LauncherSettings.h"
#include "platform/Config.h"
#include "platform/Registry.h"
#include "platform/System.h"

namespace hxz::companions {

double NetVersionOfKeyName(std::string_view name) {
    if (name.empty()) {
        return 0;
    }
    const std::string_view digits = name.substr(1, 3);
    double value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size() || !std::isfinite(value)) {
        return 0;
    }
    return value;
}

NetFramework FindNetFramework(platform::Registry& registry) {
    NetFramework found;
    for (const std::string& name :
         registry.SubKeyNames(platform::RegistryRoot::LocalMachine, kNetSetupKey)) {
        if (!name.starts_with('v')) {
            continue;
        }
        const double version = NetVersionOfKeyName(name);
        if (version >= 2.0) {
            found.present = true;
        }
        if (version > found.version) {
            found.version = version;
        }
    }
    return found;
}

bool ReplaceWithResource(platform::System& sys, const platform::Resources& resources,
                         const std::string& resourceName, const std::string& path) {
    sys.RemoveFile(path);
    if (sys.FileExists(path)) {
        return false;
    }
    const auto bytes = resources.Find(resourceName);
    if (!bytes) {
        return false;
    }
    try {
        sys.WriteBinaryFile(path, *bytes);
    } catch (...) {
    }
    return true;
}

namespace {

// The server is written and started only for the launcher-window client with a usable data
// folder and a .NET runtime it can run on.
bool ServerWanted(const app::Context& l, const CompanionState& state) {
    return l.profile.ClientKind == app::GameClient::LauncherWindow && state.NetFrameworkPresent &&
           !l.DataFolder.empty() && l.values.UseDataFolder;
}

}  // namespace

void PrepareCompanions(app::Context& context, CompanionState& state) {
    app::Context& l = context;
    state.NetFrameworkVersion = 0;
    state.NetFrameworkPresent = false;
    try {
        const NetFramework net = FindNetFramework(l.platform.registry);
        state.NetFrameworkVersion = net.version;
        state.NetFrameworkPresent = net.present;
    } catch (...) {
        return;
    }
    if (!ServerWanted(l, state)) {
        return;
    }
    // Only a file that is there after its write counts as written by this run.
    const auto replace = [&l, &state](const char* resourceName, const std::string& path) {
        const bool tried =
            ReplaceWithResource(l.platform.sys, l.platform.resources, resourceName, path);
        if (tried && l.platform.sys.FileExists(path)) {
            state.CompanionsWritten.push_back(path);
        }
        return tried;
    };
    try {
        if (replace("reshelper", l.DataFolder + kServerName)) {
            state.ResourceServerName = kServerName;
        }
        if (replace("reshelper4", l.DataFolder + kServer4Name) &&
            state.NetFrameworkVersion >= 4.0) {
            state.ResourceServerName = kServer4Name;
        }
    } catch (...) {
    }
}

void ExtractUpdaterMovie(app::Context& context) {
    app::Context& l = context;
    if (l.profile.ClientKind != app::GameClient::DesktopClient || !l.values.UseDataFolder) {
        return;
    }
    try {
        ReplaceWithResource(l.platform.sys, l.platform.resources, "resupdater",
                            config::ProgramFolder(l) + kUpdaterMovieName);
    } catch (...) {
    }
}

void StartCompanionServer(app::Context& context, const CompanionState& state) {
    if (ServerWanted(context, state)) {
        StartWrittenServer(context, state);
    }
}

bool StartWrittenServer(app::Context& context, const CompanionState& state) {
    app::Context& l = context;
    const std::string path = l.DataFolder + state.ResourceServerName;
    const std::vector<std::string>& written = state.CompanionsWritten;
    if (l.DataFolder.empty() || std::find(written.begin(), written.end(), path) == written.end()) {
        l.log.Write("companion not written by this run, not started:" + path);
        return false;
    }
    try {
        if (l.platform.sys.FileExists(path)) {
            // Not waited for, not watched and not stopped at exit: the server outlives the
            // launcher.
            return l.platform.sys.StartHidden(path, {}, l.DataFolder) != 0;
        }
    } catch (...) {
    }
    return false;
}

}  // namespace hxz::companions
