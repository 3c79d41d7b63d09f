/*
 * Turns numbered string resources and a typed argument list into finished message text, then shows
 * it in a box or hands it to registered callbacks. A format call loads the first resource, parses
 * its descriptor list into the shared gTable, and expands that text and the resources after it,
 * fetching arguments through the table. Each parse replaces the table, so MsgArgKind and
 * MsgFormatArg answer for the latest text parsed and must follow the parse they belong to. The
 * callback slots are the other shared state, filtered by process id on delivery. Both are plain
 * globals without a lock, so calls must not overlap between threads.
 */
#include "studio/cd/cdr/messages.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "resources/studio/cdr_ids.h"
#include "resources/studio/resource.h"
#include "studio/engine/program/studio_shell.h"
#include "studio/engine/program/studio_strings.h"

namespace studio {
namespace {

constexpr char kMarker = static_cast<char>(0xFF);
constexpr int kMaxPathWidth = 260;

struct Descriptor {
    int kind = 0;
    int size = 0; // argument bytes in the library's list: 4, or 0 for a string object
    std::string format;
    int width = kMaxPathWidth;
};

// One table a process, rebuilt for every message, as the convention has it.
struct DescriptorTable {
    int count = 0;
    Descriptor entries[kMsgMaxDescriptors];
} gTable;

// A slot is free while process is 0. Within one process the slots run from the newest registration
// to the oldest, an order that MsgRegisterCallback keeps and that delivery and unregistering
// follow.
struct Registration {
    pid_t process = 0;
    MsgCallback callback = nullptr;
    char name[64] = {};
};
Registration gCallbacks[10];
int gCallbackCount = 0;

// A '+', a space or a '*' is not accepted, and one of them makes the whole list malformed.
bool IsFlag(char c) {
    return c == '#' || c == '-' || c == '.' || (c >= '0' && c <= '9');
}

// Runs the text of one resource into out, the table applying.
void Expand(const std::string& text, std::string& out, const MsgArgs& args,
            const std::string* object) {
    size_t i = 0;
    while (i < text.size() && text[i] == kMarker)
        ++i;
    for (; i < text.size() && out.size() < kMsgWorkArea - 1; ++i) {
        const char c = text[i];
        if (c != '%') {
            out += c;
            continue;
        }
        // A '%' pairs with the next character: "%%" gives "%", "%a" gives "a", and a lone '%' at
        // the very end is dropped.
        if (++i >= text.size())
            break;
        const char n = text[i];
        if (n >= '0' && n <= '9') {
            const int index = n - '0';
            // Kinds start at 1 and an index outside the table has kind 0, so "%5" with three
            // descriptors prints nothing.
            if (MsgArgKind(index) >= kMsgPlain)
                MsgFormatArg(out, index, args, object);
        } else {
            out += n;
        }
    }
    // The loop checks the length before each character, but one argument can add many at once, so
    // the excess is cut here.
    if (out.size() > kMsgWorkArea - 1)
        out.resize(kMsgWorkArea - 1);
}

std::string Resource(int id) {
    return LoadResString(id);
}

// Reads a box style's icon bits back into a message type. Type 3 never comes from here, because
// MsgPrint gives it the same 0x10 icon as type 2.
int BoxType(uint32_t style) {
    const uint32_t icon = style & 0xF0;
    return icon == 0x10 ? 2 : icon == 0x30 ? 1 : 0;
}

// The message lives on this stack and points into text, so a callback must copy what it wants to
// keep.
void Deliver(int32_t type, const std::string& text) {
    const MsgPiece piece{0, text.c_str()};
    const MsgStruct message{type, 1, &piece};
    const pid_t me = ::getpid();
    for (const Registration& r : gCallbacks)
        if (r.process == me && r.callback != nullptr)
            r.callback(&message);
}

} // namespace

// Collects everything in locals and commits at "%z", so a failure before it leaves text unchanged
// and the table empty. For "%u%.32p%z" the table gets two entries and nine characters become 0xFF.
bool MsgParseDescriptors(std::string& text) {
    gTable.count = 0;
    std::vector<std::pair<size_t, size_t>> spans;
    Descriptor found[kMsgMaxDescriptors];
    int count = 0;
    size_t pos = 0;
    while (true) {
        if (pos >= text.size() || text[pos] != '%')
            return false;
        size_t i = pos + 1;
        while (i < text.size() && IsFlag(text[i]))
            ++i;
        bool longFlag = false;
        if (i < text.size() && text[i] == 'l') {
            longFlag = true;
            ++i;
        }
        if (i >= text.size())
            return false;
        const char type = text[i];
        const size_t length = i - pos + 1;
        if (length < 2 || length > 13)
            return false;
        if (type == 'z') {
            if (longFlag || length != 2)
                return false;
            spans.emplace_back(pos, length);
            break;
        }
        // Checked after the "%z" branch, so a list of exactly ten descriptors can still close.
        if (count == kMsgMaxDescriptors)
            return false;
        Descriptor d;
        std::string format = text.substr(pos, length);
        switch (type) {
        case 'd':
        case 'i':
        case 'u':
        case 'x':
        case 'X':
            d.kind = kMsgPlain;
            d.size = 4;
            break;
        case 'c':
        case 's':
        case 'p':
            if (longFlag)
                return false;
            d.kind = type == 'p' ? kMsgPath : kMsgPlain;
            d.size = 4;
            break;
        case 'N':
            d.kind = kMsgObject;
            d.size = 0;
            break;
        default:
            return false;
        }
        // printf would take 'p' for a pointer and has no 'N', so both are stored as 's'; the kind
        // still tells them apart.
        if (type == 'p' || type == 'N')
            format.back() = 's';
        // The precision doubles as the shortening width: "%.32p" gives 32, "%.900p" is held to
        // 260, and without a dot 260 stays.
        if (type == 'p') {
            const size_t dot = format.find('.');
            if (dot != std::string::npos)
                d.width = std::min(kMaxPathWidth, std::atoi(format.c_str() + dot + 1));
        }
        d.format = format;
        found[count++] = d;
        spans.emplace_back(pos, length);
        pos = i + 1;
    }
    for (const auto& [at, n] : spans)
        std::fill_n(text.begin() + static_cast<std::ptrdiff_t>(at), n, kMarker);
    gTable.count = count;
    std::copy_n(found, count, gTable.entries);
    return true;
}

int MsgArgKind(int index) {
    return index >= 0 && index < gTable.count ? gTable.entries[index].kind : 0;
}

int MsgFormatArg(std::string& out, int index, const MsgArgs& args, const std::string* object) {
    if (index < 0 || index >= gTable.count)
        return 0;
    const Descriptor& d = gTable.entries[index];
    const size_t before = out.size();
    if (d.kind == kMsgObject) {
        if (object == nullptr)
            return 0;
        out += *object;
        return static_cast<int>(out.size() - before);
    }
    // The argument's place: the descriptors before it that take one.
    size_t place = 0;
    // For "%N%u%z", index 1 has only the string object before it, so place stays 0 and it takes
    // args[0].
    for (int k = 0; k < index; ++k)
        if (gTable.entries[k].size > 0)
            ++place;
    if (place >= args.size())
        return 0;
    const MsgArg& a = args[place];
    char text[kMsgWorkArea];
    const char type = d.format.back();
    if (d.kind == kMsgPath) {
        const std::string path = MsgShortenPath(a.text, d.width);
        std::snprintf(text, sizeof text, d.format.c_str(), path.c_str());
    } else if (type == 's') {
        std::snprintf(text, sizeof text, d.format.c_str(), a.text.c_str());
    } else if (type == 'c') {
        std::snprintf(text, sizeof text, d.format.c_str(), a.kind == MsgArg::Kind::Char ? a.ch : 0);
    } else {
        std::string format = d.format;
        // The number is 32 bits wide, but "%lu" reads a long, which is 64 bits on LP64 systems, so
        // the 'l' is taken out.
        format.erase(std::remove(format.begin(), format.end(), 'l'), format.end());
        std::snprintf(text, sizeof text, format.c_str(), a.number);
    }
    out += text;
    return static_cast<int>(out.size() - before);
}

// Width 20 allows 19 characters. For "C:\Music\Albums\Track01.wav" the prefix "C:\" leaves room
// for 16, the dots take 3, and the 13-character tail would begin at the "s" of "Albums". It moves
// on to the next separator, giving "C:\...\Track01.wav", 18 characters.
std::string MsgShortenPath(const std::string& path, int width) {
    if (width < 7)
        return {};
    const size_t limit = static_cast<size_t>(width - 1);
    if (path.size() <= limit)
        return path;
    auto separator = [](char c) { return c == '\\' || c == '/'; };
    std::string prefix;
    if (path.size() > 2 && path[1] == ':') {
        prefix = path.substr(0, 2);
        if (separator(path[2]))
            prefix += path[2];
    }
    const std::string rest = path.substr(prefix.size());
    const size_t room = limit > prefix.size() ? limit - prefix.size() : 0;
    if (room <= 3)
        return prefix.substr(0, limit);
    size_t start = rest.size() - std::min(rest.size(), room - 3);
    // A tail that begins inside a name starts at the next separator.
    if (start > 0 && !separator(rest[start - 1]) && !separator(rest[start])) {
        // When no separator follows, the cut stays inside the last name.
        const size_t next = rest.find_first_of("\\/", start);
        if (next != std::string::npos)
            start = next;
    }
    return prefix + "..." + rest.substr(start);
}

int MsgFormatResString(char* buffer, size_t size, int firstId, int strings, const MsgArgs& args,
                       const std::string* object) {
    if (buffer == nullptr)
        return 0;
    if (strings <= 0 || size == 0) {
        if (size > 0)
            buffer[0] = 0;
        return 0;
    }
    // The whole resource: longer texts were cut mid-sentence at 256.
    std::string first = Resource(firstId);
    // The result can be ignored: without a valid list the text is unchanged and the table empty,
    // so argument places print nothing.
    MsgParseDescriptors(first);
    std::string out;
    Expand(first, out, args, object);
    // Later resources are expanded without a parse, which would replace the table their "%0" to
    // "%9" depend on.
    for (int k = 1; k < strings && out.size() < kMsgWorkArea - 1; ++k)
        Expand(Resource(firstId + k), out, args, object);
    const size_t n = std::min(out.size(), size - 1);
    std::memcpy(buffer, out.data(), n);
    buffer[n] = 0;
    return static_cast<int>(n);
}

std::string MsgLoadString(int firstId, int strings, const MsgArgs& args,
                          const std::string* object) {
    char buffer[kMsgWorkArea];
    const int n = MsgFormatResString(buffer, sizeof buffer, firstId, strings, args, object);
    return std::string(buffer, static_cast<size_t>(n));
}

std::string MsgLoadResString(int id, int strings, const MsgArgs& args, const std::string* object) {
    return MsgLoadString(id, strings, args, object);
}

int MsgBoxRes(uint32_t style, int titleId, int textId, int strings, const MsgArgs& args,
              const std::string* object) {
    std::string title = Resource(titleId);
    // A successful parse overwrites its argument, so the test runs on a copy. A title without
    // descriptors is shown as loaded, its '%' characters untouched.
    std::string parsed = title;
    if (MsgParseDescriptors(parsed)) {
        const std::string program = Resource(IDS_APP_TITLE);
        // The argument list is empty, so only an "%N" descriptor brings in the program's name; a
        // "%s" prints nothing.
        title = MsgLoadString(titleId, 1, {}, &program);
    }
    const std::string text = MsgLoadResString(textId, strings, args, object);
    return MessageBoxStyled(text, title, style);
}

int MsgRegisterCallback(MsgCallback callback, const char* name) {
    const pid_t me = ::getpid();
    constexpr int kSlots = static_cast<int>(std::size(gCallbacks));
    if (callback != nullptr) {
        if (gCallbackCount >= kSlots)
            return 0;
        int free = 0;
        while (free < kSlots && gCallbacks[free].process != 0)
            ++free;
        if (free == kSlots)
            return 0;
        // The new registration stands in front of this process's earlier
        // ones: each moves one place back.
        int to = free;
        // With slots A, me2, B, me1, free, counted from 0, me1 moves to slot 4 and me2 to slot 3.
        // B stays where it is and the new entry takes slot 1.
        for (int i = free - 1; i >= 0; --i) {
            if (gCallbacks[i].process != me)
                continue;
            gCallbacks[to] = gCallbacks[i];
            to = i;
        }
        Registration& r = gCallbacks[to];
        r.process = me;
        r.callback = callback;
        std::snprintf(r.name, sizeof r.name, "%s", name != nullptr ? name : "");
        ++gCallbackCount;
        return 1;
    }
    // Clears this process's newest registration, whatever name was given. The gap stays open until
    // a later registration fills it.
    for (Registration& r : gCallbacks) {
        if (r.process == me) {
            r = Registration{};
            --gCallbackCount;
            return 1;
        }
    }
    return 0;
}

void MsgPrint(int32_t type, int textId, int strings, const MsgArgs& args,
              const std::string* object) {
    const std::string text = MsgLoadResString(textId, strings, args, object);
    // Callbacks replace the box here, whereas MsgBox uses both. They receive type as passed; the
    // box clamps it because it indexes the two arrays.
    if (gCallbackCount > 0) {
        Deliver(type, text);
        return;
    }
    static const int kTitles[] = {IDS_CDR_NOTICE, IDS_CDR_WARNING, IDS_CDR_ERROR, IDS_CDR_FATAL};
    static const uint32_t kIcons[] = {0x40, 0x30, 0x10, 0x10};
    const int t = std::clamp(type, 0, 3);
    MessageBoxStyled(text, Resource(kTitles[t]), kIcons[t]);
}

int MsgBox(uint32_t style, int titleId, int textId, int strings, const MsgArgs& args,
           const std::string* object) {
    // The return values of the callbacks are dropped; the answer comes from the box, for which the
    // text is formatted again.
    if (gCallbackCount > 0)
        Deliver(BoxType(style), MsgLoadResString(textId, strings, args, object));
    return MsgBoxRes(style, titleId, textId, strings, args, object);
}

} // namespace studio
