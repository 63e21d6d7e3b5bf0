#include "app/BuildProfile.h"

#include "app/Text.h"

namespace hxz::app {

BuildProfile& Profile() {
    static BuildProfile profile = BuiltInProfile();
    return profile;
}

void ResetBuildProfile() {
    Profile() = BuiltInProfile();
}

void FinaliseBuildProfile(const std::function<void(BuildProfile&)>& applyEmbeddedOverrides) {
    BuildProfile& p = Profile();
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
