/*
 * Hands out process-wide message numbers by name, kept in a lower-cased map behind a mutex.
 */
#include "platform/ui/core/messages/registered_message.h"

#include <cctype>
#include <map>
#include <mutex>
#include <string>

namespace platform {

uint32_t RegisterWindowMessage(std::string_view name) {
    if (name.empty())
        return 0;
    static std::mutex mutex;
    static std::map<std::string, uint32_t> numbers;
    std::string key(name);
    for (char& c : key)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::lock_guard<std::mutex> lock(mutex);
    auto it = numbers.find(key);
    if (it != numbers.end())
        return it->second;
    // Entries are never removed, so the map's size gives the next free number: the third name gets
    // 0xC002.
    uint32_t next = kFirstRegisteredMessage + static_cast<uint32_t>(numbers.size());
    if (next > 0xFFFF)
        return 0;
    numbers.emplace(std::move(key), next);
    return next;
}

} // namespace platform
