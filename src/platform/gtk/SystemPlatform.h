// The Linux program's whole platform: every service of the seam, made once and owned together.
#pragma once

#include <memory>

#include "platform/EmbeddedResources.h"
#include "platform/Platform.h"
#include "platform/gtk/Application.h"
#include "platform/gtk/BrowserData.h"
#include "platform/gtk/HttpClient.h"
#include "platform/gtk/Machine.h"
#include "platform/gtk/Shell.h"
#include "platform/gtk/System.h"

namespace hxz::platform::gtk {

// Members are initialised in the order declared and destroyed in reverse, so each one must stand
// below whatever its initialiser names: browserData below app, shell below sys, and platform below
// them all.
struct SystemPlatform {
    GtkApp app;
    LinuxSystem sys;
    std::unique_ptr<ProfileFiles> profiles = CreateSystemProfileFiles();
    GeneratedResources resources;
    LinuxMachine machine;
    std::unique_ptr<Crypto> crypto = CreateSystemCrypto();
    std::unique_ptr<XmlParser> xml = CreateSystemXmlParser();
    NoRegistry registry;
    CurlHttpClient http;
    WebKitBrowserData browserData{app};
    LinuxShell shell{sys};
    // Dereferences the three pointers while the struct is being built, so their factories must
    // already have run and returned an object.
    Platform platform{app,  sys,      *profiles, resources,   machine, *crypto,
                      *xml, registry, http,      browserData, shell};
};

}  // namespace hxz::platform::gtk
