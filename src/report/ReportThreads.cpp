/*
 * One mutex guards the worker list and the stopped flag; bodies run outside it. Start joins
 * finished workers before adding one, while Wait and StopAndWait take the whole list and join it
 * unlocked. All bodies share one stop source.
 */
#include "report/ReportThreads.h"

#include <system_error>
#include <utility>

namespace hxz::report {

ReportThreads::~ReportThreads() {
    StopAndWait();
}

void ReportThreads::Start(std::function<void(std::stop_token)> body) {
    std::lock_guard lock(mutex_);
    if (stopped_) {
        return;
    }
    Reap();
    auto done = std::make_shared<std::atomic<bool>>(false);
    // Room is made before the thread exists: a push_back that threw while growing would destroy a
    // joinable std::thread, which terminates the process.
    workers_.reserve(workers_.size() + 1);
    try {
        std::thread thread([body = std::move(body), stop = stop_.get_token(), done] {
            try {
                body(stop);
            } catch (...) {
            }
            *done = true;
        });
        workers_.push_back({std::move(thread), std::move(done)});
    } catch (const std::system_error&) {
    }
}

void ReportThreads::StopAndWait() {
    {
        // Start tests stopped_ under this same lock, so no worker can enter the list after
        // TakeWorkers has emptied it.
        std::lock_guard lock(mutex_);
        stopped_ = true;
        stop_.request_stop();
    }
    for (Worker& worker : TakeWorkers()) {
        worker.thread.join();
    }
}

void ReportThreads::Wait() {
    for (Worker& worker : TakeWorkers()) {
        worker.thread.join();
    }
}

std::vector<ReportThreads::Worker> ReportThreads::TakeWorkers() {
    std::lock_guard lock(mutex_);
    std::vector<Worker> workers = std::move(workers_);
    workers_.clear();
    return workers;
}

void ReportThreads::Reap() {
    std::erase_if(workers_, [](Worker& worker) {
        if (!*worker.done) {
            return false;
        }
        // The flag is set after the body, so this join under the lock waits only for the thread's
        // wind-down.
        worker.thread.join();
        return true;
    });
}

}  // namespace hxz::report
