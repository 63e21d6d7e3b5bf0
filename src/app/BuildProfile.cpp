/*
 * Completes the built-in profile with the agent's values and the overrides, then copies the
 * entries that may change at run time; From needs an already finished profile, or its copies lack
 * both.
 */
#include "app/BuildProfile.h"

#include "app/Text.h"

namespace hxz::app {

RunTimeValues RunTimeValues::From(const BuildProfile& profile) {
    RunTimeValues v;
    v.LoginPageUrl = profile.LoginPageUrl;
    v.AirLoginPageUrl = profile.AirLoginPageUrl;
    v.AdReportUrl = profile.AdReportUrl;
    v.PromoterId = profile.PromoterId;
    v.ZoneTitleFormat = profile.ZoneTitleFormat;
    v.UseDataFolder = profile.UseDataFolder;
    return v;
}

BuildProfile FinishBuildProfile(BuildProfile p, const ProfileOverrides& overrides) {
    try {
        // With agent id "ab", "pm_config.ini" becomes "ab_pm_config.ini"; finishing a profile
        // twice would add the prefix twice.
        p.SettingsFileName = p.AgentId + "_" + p.SettingsFileName;
        p.UpdateLogNameFormat = Format(p.UpdateLogNameFormat, {p.AgentId, p.GameCode});
        p.UpdateParamNameFormat = Format(p.UpdateParamNameFormat, {p.AgentId, p.GameCode});
        p.VersionFileUrlFormat = Format(p.VersionFileUrlFormat, {p.AgentId});
        p.GameTitleFormat = Format(p.GameTitleFormat, {p.AgentLabel});
        p.ZoneTitleFormat = Format(p.ZoneTitleFormat, {p.AgentLabel});
        p.AppTitleFormat = Format(p.AppTitleFormat, {p.AgentLabel});
        for (const ReplaceableEntry& r : kReplaceableEntries) {
            const auto found = overrides.find(r.key);
            if (found != overrides.end() && !found->second.empty()) {
                // The member pointer selects the field, so "pm" sets LoginPageUrl; override keys
                // outside the table are ignored.
                p.*r.entry = found->second;
            }
        }
    } catch (...) {
        // A profile that cannot be completed keeps what it reached.
    }
    return p;
}

}  // namespace hxz::app
