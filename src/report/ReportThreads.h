// The reporting threads of one launcher: each runs once and is never waited for while the
// launcher runs; teardown stops their transfers and joins them, so none outlives the launcher.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

namespace hxz::report {

// Any reply of either endpoint is a few hundred bytes; nothing near this.
inline constexpr std::uint64_t kReplyLimit = 64 * 1024;

class ReportThreads {
public:
    ReportThreads() = default;
    ~ReportThreads();
    ReportThreads(const ReportThreads&) = delete;
    ReportThreads& operator=(const ReportThreads&) = delete;

    // Runs body once on a thread of its own. The token is triggered by StopAndWait. Errors
    // escaping body are dropped; a thread that cannot be made, or a start after StopAndWait,
    // runs nothing.
    void Start(std::function<void(std::stop_token)> body);
    // Asks every running body to stop and waits for all threads; later starts run nothing.
    void StopAndWait();
    // Waits for every started thread to end on its own.
    void Wait();

private:
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    // Takes the workers out of the list, to be joined outside the lock.
    std::vector<Worker> TakeWorkers();
    // Joins the workers whose body has ended.
    void Reap();

    std::mutex mutex_;
    std::stop_source stop_;
    std::vector<Worker> workers_;
    bool stopped_ = false;
};

}  // namespace hxz::report
