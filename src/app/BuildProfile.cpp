#include "app/BuildProfile.h"

#include "app/Text.h"

namespace hxz::app {

BuildProfile& EditProfile() {
    static BuildProfile profile = BuiltInProfile();
    return profile;
}

const BuildProfile& Profile() {
    return EditProfile();
}

void ResetBuildProfile() {
    EditProfile() = BuiltInProfile();
}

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

void FinaliseBuildProfile(const std::function<void(BuildProfile&)>& applyEmbeddedOverrides) {
    BuildProfile& p = EditProfile();
    try {
        p.SettingsFileName = p.AgentId + "_" + p.SettingsFileName;
        p.UpdateLogNameFormat = Format(p.UpdateLogNameFormat, {p.AgentId, p.GameCode});
        p.UpdateParamNameFormat = Format(p.UpdateParamNameFormat, {p.AgentId, p.GameCode});
        p.VersionFileUrlFormat = Format(p.VersionFileUrlFormat, {p.AgentId});
        p.GameTitleFormat = Format(p.GameTitleFormat, {p.AgentLabel});
        p.ZoneTitleFormat = Format(p.ZoneTitleFormat, {p.AgentLabel});
        p.AppTitleFormat = Format(p.AppTitleFormat, {p.AgentLabel});
        if (applyEmbeddedOverrides) {
            applyEmbeddedOverrides(p);
        }
    } catch (...) {
        // A profile that cannot be completed keeps what it reached.
    }
}

}  // namespace hxz::app
