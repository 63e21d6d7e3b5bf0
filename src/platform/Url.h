// Address rules both browser controls share.
#pragma once

#include <string>

namespace hxz::platform {

// The address as a browser opens it: one without a scheme is opened as http. A host with a
// port ("localhost:8072/x") looks like a scheme, so only "scheme://" or a scheme that never
// has a host ("about:", "javascript:" ...) counts as one.
std::string WithDefaultScheme(const std::string& url);

}  // namespace hxz::platform
