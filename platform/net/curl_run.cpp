/*
 * Drives one transfer to its end on the calling thread, alternating non-blocking progress with
 * short waits, and hands back libcurl's own result code.
 */
#include "platform/net/curl_run.h"

namespace platform::net {

CURLcode RunTransfer(CURLM* multi, CURL* easy, const std::atomic<bool>& cancel) {
    if (cancel)
        return CURLE_ABORTED_BY_CALLBACK;
    if (!multi || curl_multi_add_handle(multi, easy) != CURLM_OK)
        return CURLE_FAILED_INIT;
    CURLcode code = CURLE_FAILED_INIT;
    for (;;) {
        int running = 0;
        if (curl_multi_perform(multi, &running) != CURLM_OK)
            break;
        // Completion is handled before cancel is read again, so a transfer that has just finished
        // keeps its real result.
        if (running == 0) {
            int left = 0;
            while (CURLMsg* msg = curl_multi_info_read(multi, &left))
                if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy)
                    code = msg->data.result;
            break;
        }
        if (cancel) {
            code = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        curl_multi_poll(multi, nullptr, 0, 100, nullptr);
    }
    curl_multi_remove_handle(multi, easy);
    return code;
}

} // namespace platform::net
