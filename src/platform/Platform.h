// What a backend hands to the launcher: every seam object, owned by the backend.
#pragma once

#include "platform/Config.h"
#include "platform/System.h"
#include "platform/Ui.h"

namespace hxz::platform {

struct Platform {
    Application& app;
    System& sys;
    ProfileFiles& profiles;
    Resources& resources;
    Machine& machine;
};

}  // namespace hxz::platform
