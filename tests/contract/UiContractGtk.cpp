// The contract suite on the GTK backend (run under Xvfb).
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "UiContract.h"
#include "platform/gtk/Application.h"

namespace hxz::contract {

namespace {

class GtkBackend : public UiBackend {
public:
    std::unique_ptr<platform::Application> NewApplication() override {
        return std::make_unique<platform::gtk::GtkApp>();
    }
    void Pump() override {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
    }
};

}  // namespace

UiBackend& Backend() {
    static GtkBackend backend;
    return backend;
}

}  // namespace hxz::contract

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "no display\n");
        return 1;
    }
    return RUN_ALL_TESTS();
}
