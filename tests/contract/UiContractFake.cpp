// The contract suite on the fake backend the unit tests drive, with its loop of its own.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "FakePlatform.h"
#include "UiContract.h"

namespace hxz::contract {

namespace {

// The clock lives as long as the application that reads it.
struct ClockHolder {
    fake::FakeClock clock;
};

// The base order matters: ClockHolder comes first, so the clock is built before FakeApplication
// receives it and destroyed only after it.
class LoopingFakeApplication : private ClockHolder, public fake::FakeApplication {
public:
    LoopingFakeApplication() : FakeApplication(clock) { ownLoop = true; }
};

class FakeBackend : public UiBackend {
public:
    std::unique_ptr<platform::Application> NewApplication() override {
        auto app = std::make_unique<LoopingFakeApplication>();
        // The caller owns the application; this plain pointer is for Pump alone, and a second call
        // turns Pump to the newer one.
        current_ = app.get();
        return app;
    }
    // Needs an earlier NewApplication whose result is still alive, since current_ starts null and
    // is not cleared.
    void Pump() override { current_->RunPosted(); }
    void PressTab(platform::Application&, platform::Form&, bool) override {}
    void Click(platform::Application&, platform::Form& form, int button, int x, int y) override {
        // The cast is unchecked, so the form must be a FakeForm.
        static_cast<fake::FakeForm&>(form).UserPress(button, x, y);
        Pump();
    }
    void DoubleClick(platform::Application&, platform::Form& form, int x, int y) override {
        static_cast<fake::FakeForm&>(form).UserDoubleClick(x, y);
        Pump();
    }
    void Drag(platform::Application&, platform::Form& form, int x, int y, int dx, int dy) override {
        // The same call as in Click, with the movement added.
        static_cast<fake::FakeForm&>(form).UserPress(platform::kLeftButton, x, y, dx, dy);
        Pump();
    }
    void KnowPicture(platform::Application& app, const std::string& bytes, int width,
                     int height) override {
        // Keyed by the full bytes; giving the same bytes again replaces their size.
        static_cast<fake::FakeApplication&>(app).pictureSizes[bytes] = {width, height};
    }
    const char* NotApplicable(const std::string& test) const override {
        // Keys must equal the test's name exactly; a name not found gives nullptr, which means the
        // case applies.
        static const std::map<std::string, const char*> cases = {
            {"TabGoesThroughTheControlsInTheOrderTheyWereCreated",
             "the fake keeps no focus order and takes no keys"},
            {"PicturesGiveTheirFramesAndDelays",
             "the fake decodes only the pictures a test gives it sizes and frames for"},
        };
        const auto found = cases.find(test);
        return found == cases.end() ? nullptr : found->second;
    }

private:
    fake::FakeApplication* current_ = nullptr;
};

}  // namespace

UiBackend& Backend() {
    // Built on the first call and shared by later ones, so current_ carries over between tests.
    static FakeBackend backend;
    return backend;
}

}  // namespace hxz::contract
