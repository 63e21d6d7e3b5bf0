#include "update/TThreadUpdateSelf.h"

#include <utility>

namespace hxz::update {

TThreadUpdateSelf::TThreadUpdateSelf(std::string versionRequestUrl, std::int32_t updateMode,
                                     std::string tempPath)
    : versionRequestUrl_(std::move(versionRequestUrl)),
      updateMode_(updateMode),
      tempPath_(std::move(tempPath)) {}

TThreadUpdateSelf::~TThreadUpdateSelf() {
    StopAndWait();
}

void TThreadUpdateSelf::Start() {
    if (thread_.joinable()) {
        return;
    }
    thread_ = std::thread([this] { Execute(); });
}

void TThreadUpdateSelf::StopAndWait() {
    stopRequested_ = true;
    if (thread_.joinable()) {
        thread_.join();
    }
}

void TThreadUpdateSelf::Execute() {
    // The version check and download run here once the update work lands; until then the
    // worker stays in its starting state.
}

}  // namespace hxz::update
