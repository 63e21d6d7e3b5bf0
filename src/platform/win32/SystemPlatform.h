// The Windows program's whole platform: every service of the seam, made once and owned together.
#pragma once

#include <memory>

#include "platform/Config.h"
#include "platform/Crypto.h"
#include "platform/Platform.h"
#include "platform/Xml.h"
#include "platform/win32/Application.h"
#include "platform/win32/BrowserData.h"
#include "platform/win32/HttpClient.h"
#include "platform/win32/Machine.h"
#include "platform/win32/Registry.h"
#include "platform/win32/Resources.h"
#include "platform/win32/Shell.h"
#include "platform/win32/System.h"

namespace hxz::platform::win32 {

// Members are built in the order they stand and destroyed in reverse, so a service has to be
// declared above whatever is built from it. Win32System's mutex makes the struct neither copyable
// nor movable, which keeps the references inside shell valid for its whole life.
struct SystemPlatform {
    Win32Application app;
    Win32System sys;
    std::unique_ptr<ProfileFiles> profiles = CreateSystemProfileFiles();
    Win32Resources resources;
    Win32Machine machine;
    std::unique_ptr<Crypto> crypto = CreateSystemCrypto();
    std::unique_ptr<XmlParser> xml = CreateSystemXmlParser();
    Win32Registry registry;
    WinInetHttpClient http;
    WinInetBrowserData browserData;
    Win32Shell shell{sys, registry};
    // Stands last because it dereferences profiles, crypto and xml, which must already be made.
    Platform platform{app,  sys,      *profiles, resources,   machine, *crypto,
                      *xml, registry, http,      browserData, shell};
};

}  // namespace hxz::platform::win32
