// What a backend hands to the launcher: every seam object, owned by the backend.
#pragma once

#include "platform/BrowserData.h"
#include "platform/Config.h"
#include "platform/Crypto.h"
#include "platform/Http.h"
#include "platform/Registry.h"
#include "platform/Shell.h"
#include "platform/System.h"
#include "platform/Ui.h"
#include "platform/Xml.h"

namespace hxz::platform {

struct Platform {
    Application& app;
    System& sys;
    ProfileFiles& profiles;
    Resources& resources;
    Machine& machine;
    Crypto& crypto;
    XmlParser& xml;
    Registry& registry;
    HttpClient& http;
    BrowserData& browserData;
    Shell& shell;
};

}  // namespace hxz::platform
