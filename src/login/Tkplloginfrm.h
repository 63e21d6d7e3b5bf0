// The login window: the skinned window with the platform's login page.
#pragma once

#include <exception>
#include <memory>

#include "app/FormWindow.h"
#include "config/LauncherSettings.h"
#include "platform/Types.h"
#include "platform/Ui.h"

namespace hxz::login {

class Tkplloginfrm : public app::FormWindow {
public:
    explicit Tkplloginfrm(app::Launcher& launcher);

    void FormCreate();
    // The application-wide exception handler: drops every error without a trace.
    void SwallowException(std::exception_ptr error);
    // The window is showing and target is its login browser or lies inside it.
    bool IsLoginBrowserWindow(platform::NativeWindow target) const;

    platform::Control& wbrwsrwth1() const { return *wbrwsrwth1_; }
    platform::Control& lblVer() const { return *lblVer_; }
    platform::Control& smgbtnclose() const { return *smgbtnclose_; }
    platform::Control& smgbtnmini() const { return *smgbtnmini_; }

    const config::SettingsState& Settings() const { return settings_; }

private:
    std::unique_ptr<platform::Control> wbrwsrwth1_;
    std::unique_ptr<platform::Control> lblVer_;
    std::unique_ptr<platform::Control> smgbtnclose_;
    std::unique_ptr<platform::Control> smgbtnmini_;
    config::SettingsState settings_;
};

}  // namespace hxz::login
