/*
 * Clears the cache and the page storage of WebKit's default web context without blocking the
 * caller. Clearing the cache takes two round trips, a fetch and then a removal, because the answer
 * carries the number of records; clearing page data takes one. A heap-allocated request travels
 * through the callbacks as their data pointer and is freed by the callback that ends the chain.
 * Requests hold the Owner weakly, so an answer arriving after the WebKitBrowserData is gone is
 * dropped.
 */
#include "platform/gtk/BrowserData.h"

#include <webkit2/webkit2.h>

#include <cstdint>
#include <string>
#include <utility>

#include "platform/Ui.h"

namespace hxz::platform::gtk {
namespace {

constexpr auto kCacheTypes = static_cast<WebKitWebsiteDataTypes>(WEBKIT_WEBSITE_DATA_DISK_CACHE |
                                                                 WEBKIT_WEBSITE_DATA_MEMORY_CACHE);
constexpr auto kPageDataTypes = static_cast<WebKitWebsiteDataTypes>(
    WEBKIT_WEBSITE_DATA_LOCAL_STORAGE | WEBKIT_WEBSITE_DATA_INDEXEDDB_DATABASES);

// The views are made with webkit_web_view_new: they all use the default context.
WebKitWebsiteDataManager* Manager() {
    return webkit_web_context_get_website_data_manager(webkit_web_context_get_default());
}

// One clearing in flight; owns itself until WebKit's last answer.
struct CacheClearing {
    std::weak_ptr<WebKitBrowserData::Owner> owner;
    BrowserData::ClearedAnswer done;
    GList* records = nullptr;
    std::uint32_t count = 0;

    ~CacheClearing() {
        g_list_free_full(records, reinterpret_cast<GDestroyNotify>(webkit_website_data_unref));
    }

    void Answer(BrowserData::Cleared cleared) {
        // The lock keeps the Owner alive while done runs, so done may itself destroy the
        // WebKitBrowserData.
        const auto alive = owner.lock();
        if (!alive || alive->app == nullptr || !done) {
            return;
        }
        alive->app->Dispatch([&] { done(std::move(cleared)); });
    }
};

// Takes over the error and frees it, so the caller must not touch its pointer afterwards. A null
// error gives an empty text.
std::string MessageOf(GError* error) {
    std::string text = error != nullptr && error->message != nullptr ? error->message : "";
    g_clear_error(&error);
    return text;
}

void OnCacheRemoved(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<CacheClearing> clearing(static_cast<CacheClearing*>(data));
    GError* error = nullptr;
    if (!webkit_website_data_manager_remove_finish(WEBKIT_WEBSITE_DATA_MANAGER(source), result,
                                                   &error)) {
        clearing->Answer({0, MessageOf(error)});
        return;
    }
    clearing->Answer({clearing->count, {}});
}

void OnCacheFetched(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<CacheClearing> clearing(static_cast<CacheClearing*>(data));
    GError* error = nullptr;
    auto* manager = WEBKIT_WEBSITE_DATA_MANAGER(source);
    clearing->records = webkit_website_data_manager_fetch_finish(manager, result, &error);
    // The error decides, not the list: a null GList is also the normal form of an empty result.
    if (error != nullptr) {
        clearing->Answer({0, MessageOf(error)});
        return;
    }
    clearing->count = g_list_length(clearing->records);
    if (clearing->count == 0) {
        clearing->Answer({0, {}});
        return;
    }
    // Read into a local first, since the order in which the arguments below are evaluated is
    // unspecified and release() empties the pointer.
    GList* records = clearing->records;
    webkit_website_data_manager_remove(manager, kCacheTypes, records, nullptr, &OnCacheRemoved,
                                       clearing.release());
}

struct PageDataClearing {
    std::weak_ptr<WebKitBrowserData::Owner> owner;
    std::function<void()> done;
};

void OnPageDataCleared(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<PageDataClearing> clearing(static_cast<PageDataClearing*>(data));
    GError* error = nullptr;
    // Called to collect the result and any error; done has no parameter for a failure, so it runs
    // either way.
    webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(source), result, &error);
    g_clear_error(&error);
    const auto alive = clearing->owner.lock();
    if (!alive || alive->app == nullptr || !clearing->done) {
        return;
    }
    alive->app->Dispatch(clearing->done);
}

}  // namespace

WebKitBrowserData::WebKitBrowserData(Application& app)
    : owner_(std::make_shared<Owner>(Owner{&app})) {}

WebKitBrowserData::~WebKitBrowserData() {
    owner_->app = nullptr;
}

void WebKitBrowserData::ClearCache(ClearedAnswer done) {
    auto clearing = std::make_unique<CacheClearing>();
    clearing->owner = owner_;
    clearing->done = std::move(done);
    webkit_website_data_manager_fetch(Manager(), kCacheTypes, nullptr, &OnCacheFetched,
                                      clearing.release());
}

void WebKitBrowserData::ClearPageData(std::function<void()> done) {
    auto clearing = std::make_unique<PageDataClearing>();
    clearing->owner = owner_;
    clearing->done = std::move(done);
    // A time span of 0 clears the data whatever its age.
    webkit_website_data_manager_clear(Manager(), kPageDataTypes, 0, nullptr, &OnPageDataCleared,
                                      clearing.release());
}

}  // namespace hxz::platform::gtk
