#pragma once

// Runs one libcurl transfer so that another thread can end it at once: the
// handle works inside a multi handle whose waits last at most a tenth of a
// second, and the flag is looked at between them.

#include <curl/curl.h>

#include <atomic>

namespace platform::net {

// The transfer's result; CURLE_ABORTED_BY_CALLBACK once cancel is set. The
// easy handle is back out of the multi handle on return.
CURLcode RunTransfer(CURLM* multi, CURL* easy, const std::atomic<bool>& cancel);

} // namespace platform::net
