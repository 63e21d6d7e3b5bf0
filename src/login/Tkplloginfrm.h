// The login window: the skinned window with the platform's login page.
#pragma once

#include <exception>

#include "app/FormWindow.h"
#include "platform/Types.h"

namespace hxz::login {

class Tkplloginfrm : public app::FormWindow {
public:
    explicit Tkplloginfrm(app::Launcher& launcher);

    void FormCreate();
    // The application-wide exception handler: drops every error without a trace.
    void SwallowException(std::exception_ptr error);
    // The window is showing and target is its login browser or lies inside it.
    bool IsLoginBrowserWindow(platform::NativeWindow target) const;
};

}  // namespace hxz::login
