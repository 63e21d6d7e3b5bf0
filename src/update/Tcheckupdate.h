// The update progress window, polling the worker from its timer.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/FormWindow.h"
#include "platform/Controls.h"
#include "update/UpdateShared.h"

namespace hxz::update {

struct UpdateShared;

// What the worker showed in one poll.
struct ProgressInput {
    bool started = false;
    UpdateState state = UpdateState::Starting;
    std::string statusText;
    std::int64_t total = -1;
    std::int64_t done = -1;
};

enum class Question { None, Ready, Pending };

// What one poll does with the window.
struct ProgressStep {
    std::optional<std::string> label;
    std::optional<std::int64_t> barMaximum;  // set together with barPosition while downloading
    std::int64_t barPosition = 0;
    bool barAtMaximum = false;
    bool refreshVersion = false;  // the login window's version label follows ProgramVersion
    bool showCentred = false;     // shown over the login window, which is disabled meanwhile
    Question ask = Question::None;
    bool stopTimer = false;
    bool finish = false;  // the login window is enabled again and this window closes
};

ProgressStep DecideProgress(const ProgressInput& input);

class Tcheckupdate : public app::FormWindow {
public:
    Tcheckupdate(app::Context& context, app::WindowHost& host, UpdateShared& shared);

    void FormCreate();
    void FormShow();
    void tmr1Timer();

    platform::Timer& tmr1() const { return *tmr1_; }
    platform::Label& lbl1() const { return *lbl1_; }
    platform::ProgressBar& pb1() const { return *pb1_; }
    std::int64_t BarMaximum() const { return pb1_->Maximum(); }
    std::int64_t BarPosition() const { return pb1_->Position(); }
    // The login window is disabled while this window shows a download or a question.
    bool LoginDisabled() const { return loginDisabled_; }

private:
    void ShowOverLogin();
    void Finish();
    void SetLoginEnabled(bool enabled);

    UpdateShared& shared_;

    std::unique_ptr<platform::Timer> tmr1_;
    std::unique_ptr<platform::Label> lbl1_;
    std::unique_ptr<platform::ProgressBar> pb1_;
    bool loginDisabled_ = false;
};

}  // namespace hxz::update
