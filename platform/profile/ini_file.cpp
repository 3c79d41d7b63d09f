/*
 * Holds an INI file as blocks of raw lines, so comments, blank lines and unknown text survive a
 * save. parse() fills the blocks, with block 0 for lines ahead of the first header, and builds
 * hash indexes from names to positions. Lookups and edits convert their arguments to UTF-8, find
 * the section's block and then the key's line, and edits keep both indexes in step with the lines.
 * text() joins the lines again, and SaveFileSafely() replaces the file through a temporary one.
 * save() needs a path from an earlier load() or saveAs().
 */
#include "platform/profile/ini_file.h"

#include "platform/core/codepage.h"
#include "platform/core/text_line.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// Folds only ASCII letters: "Volume" equals "VOLUME", but the UTF-8 bytes of é and É stay
// different. HashNoCase must fold the same way, or equal names would land in different slots.
bool SameNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z')
            x = static_cast<char>(x - 32);
        if (y >= 'a' && y <= 'z')
            y = static_cast<char>(y - 32);
        if (x != y)
            return false;
    }
    return true;
}

// FNV-1a over the name with ASCII letters in upper case; never 0.
// FNV-1a over the name with ASCII letters in upper case, then mixed so that
// names that differ only in their last digits ("Song17", "Song18") spread
// over the low bits the table is indexed by; never 0.
uint32_t HashNoCase(std::string_view name) {
    uint32_t h = 2166136261u;
    for (char c : name) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 32);
        h = (h ^ static_cast<uint8_t>(c)) * 16777619u;
    }
    h ^= h >> 16;
    h *= 0x85EBCA6Bu;
    h ^= h >> 13;
    h *= 0xC2B2AE35u;
    h ^= h >> 16;
    return h ? h : 1;
}

// A key line as the file holds it.
std::string KeyLine(std::string_view key, std::string_view value) {
    std::string line;
    line.reserve(key.size() + 1 + value.size());
    line += key;
    line += '=';
    line += value;
    return line;
}

bool IsAscii(std::string_view s) {
    for (char c : s)
        if (static_cast<uint8_t>(c) >= 0x80)
            return false;
    return true;
}

// Names and values as the file holds them; ASCII texts, nearly all of
// them, pass unconverted.
std::string_view InFile(std::string_view program, std::string& buffer) {
    // The result points into the argument or into buffer, so both must outlive it. Callers
    // therefore use a separate buffer for each name they hold at the same time.
    if (IsAscii(program))
        return program;
    buffer = Utf8FromCp1252(program);
    return buffer;
}

std::string FromFile(std::string_view file) {
    return IsAscii(file) ? std::string(file) : Cp1252FromUtf8(file);
}

bool HasLineBreak(std::string_view s) {
    for (char c : s)
        if (c == '\r' || c == '\n')
            return true;
    return false;
}

// The value part of a key line: after the first '=', trimmed, without one
// pair of enclosing quotes.
std::string_view ValueOf(std::string_view line) {
    std::string_view v = Trim(line.substr(line.find('=') + 1));
    // The size check keeps a lone quote as a value. The line Name = "A B" gives A B, while a value
    // opened with one kind of quote and closed with the other keeps both.
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        v = v.substr(1, v.size() - 2);
    return v;
}

// Reads errno, so it must run right after the failing call, before close() or another system call
// can change it.
std::string SystemError(const std::string& what, const std::string& path) {
    return what + " " + path + ": " + std::strerror(errno);
}

bool WriteAll(int fd, std::string_view data) {
    size_t done = 0;
    while (done < data.size()) {
        // write() may take fewer bytes than offered; done moves on by what was taken and the loop
        // offers the rest. A signal that interrupts the call only repeats it.
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool ProcessRuns(long pid) {
    // Signal 0 delivers nothing and only tests for the process. EPERM means that it exists but
    // belongs to another user, so it counts as running.
    return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

// Deletes NAME.PID.N.tmp files beside the target whose process no longer
// runs: a save killed between writing and renaming leaves one.
void RemoveStaleTemporaries(const std::string& target) {
    const size_t slash = target.find_last_of('/');
    // The added (slash == 0) keeps the root: for "/a.ini" the folder is "/" rather than an empty
    // name.
    const std::string folder =
        slash == std::string::npos ? std::string(".") : target.substr(0, slash + (slash == 0));
    const std::string prefix =
        (slash == std::string::npos ? target : target.substr(slash + 1)) + ".";
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name.size() <= prefix.size() + 4 || name.compare(0, prefix.size(), prefix) != 0 ||
            name.substr(name.size() - 4) != ".tmp")
            continue;
        const std::string rest(name.substr(prefix.size()));
        char* end = nullptr;
        // For target cfg.ini and entry cfg.ini.123.4.tmp, rest is "123.4.tmp": pid becomes 123 and
        // end stops at ".4.tmp". This process's own files are skipped, since another thread may be
        // in the middle of a save.
        const long pid = std::strtol(rest.c_str(), &end, 10);
        if (end == rest.c_str() || *end != '.' || pid <= 0 || pid == ::getpid())
            continue;
        // The counter must have at least one digit and be followed by exactly ".tmp"; other files
        // that merely share the prefix are left alone.
        char* counterEnd = nullptr;
        std::strtoul(end + 1, &counterEnd, 10);
        if (counterEnd == end + 1 || std::string_view(counterEnd) != ".tmp" || ProcessRuns(pid))
            continue;
        ::unlinkat(::dirfd(dir), entry->d_name, 0);
    }
    ::closedir(dir);
}

} // namespace

// RemoveStaleTemporaries takes names of this shape apart, so the two must change together.
std::string IniFile::TemporaryPrefix(const std::string& target, long pid) {
    return target + "." + std::to_string(pid) + ".";
}

// Forgets the old contents before touching the disk, so a failed load leaves the object empty
// rather than with the previous file's settings.
bool IniFile::load(const std::string& path) {
    path_ = path;
    error_.clear();
    blocks_.clear();
    sectionIndex_.clear();
    crlf_ = false;
    modified_ = false;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        // A missing file counts as an empty one. path_ is already set, so a later save() creates
        // it.
        if (errno == ENOENT)
            return true;
        error_ = SystemError("cannot read", path);
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        error_ = "cannot read " + path + ": it is a folder";
        return false;
    }
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error_ = SystemError("cannot read", path);
        return false;
    }
    std::string text;
    char buf[16384];
    while (true) {
        // Reads until read() returns 0 rather than trusting the size from stat(), so a file that
        // changes length meanwhile is still read to its end.
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error_ = SystemError("cannot read", path);
            ::close(fd);
            return false;
        }
        if (n == 0)
            break;
        text.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    parse(text);
    return true;
}

void IniFile::parse(std::string_view text) {
    blocks_.clear();
    // Block 0 has no header and takes the lines before the first section; real sections therefore
    // start at 1.
    blocks_.emplace_back();
    modified_ = false;
    size_t firstBreak = text.find('\n');
    // The first line break decides for the whole file: "a=1\r\nb=2\n" is written back with \r\n
    // after both lines.
    crlf_ = firstBreak != std::string_view::npos && firstBreak > 0 && text[firstBreak - 1] == '\r';
    size_t p = 0;
    while (p < text.size()) {
        size_t e = text.find('\n', p);
        std::string_view raw = text.substr(p, e == std::string_view::npos ? e : e - p);
        // After a final line break p equals the size and the loop ends, so "a=1\n" yields one line
        // and no empty second one.
        p = e == std::string_view::npos ? text.size() : e + 1;
        if (!raw.empty() && raw.back() == '\r')
            raw.remove_suffix(1);
        std::string_view t = Trim(raw);
        if (!t.empty() && t.front() == '[') {
            size_t close = t.find(']');
            blocks_.emplace_back();
            // For "[Main]" the bracket is at 5 and the name takes 4 characters. Without a closing
            // bracket the rest of the line is the name.
            const std::string_view name =
                Trim(t.substr(1, close == std::string_view::npos ? close : close - 1));
            // The name is kept as an offset and a length within the line, not as a view into text,
            // which need not outlive this call. "[ Main ]" gives offset 2 and length 4.
            blocks_.back().header =
                Line(std::string(raw), Line::Section, static_cast<size_t>(name.data() - raw.data()),
                     name.size());
            continue;
        }
        std::vector<Line>& lines = blocks_.back().lines;
        // Only ';' marks a comment here, so "#a=1" is a key named "#a". A line without '=', or
        // with nothing before it, is kept as plain text that lookups do not see.
        const size_t equals = t.empty() || t.front() == ';' ? std::string_view::npos : t.find('=');
        const std::string_view name =
            equals == std::string_view::npos ? std::string_view() : Trim(t.substr(0, equals));
        if (!name.empty())
            lines.emplace_back(std::string(raw), Line::Key,
                               static_cast<size_t>(name.data() - raw.data()), name.size());
        else
            lines.emplace_back(std::string(raw), Line::Other, 0, 0);
    }
    // Indexed only now, because the entries are positions in lines that must be complete first.
    for (Block& b : blocks_)
        b.index();
    indexSections();
}

// Open addressing with linear probing. A slot holds the hash in its upper 32 bits and the position
// plus 1 in its lower 32, so 0 can mean free. insert() keeps at least half of the slots free,
// which guarantees that the probe meets a free slot and ends.
template <class NameOf> int IniFile::NameIndex::find(std::string_view name, NameOf nameOf) const {
    if (slots_.empty())
        return -1;
    const uint64_t hash = HashNoCase(name);
    const size_t mask = slots_.size() - 1;
    for (size_t at = hash & mask;; at = (at + 1) & mask) {
        const uint64_t slot = slots_[at];
        if (slot == 0)
            return -1;
        if (slot >> 32 == hash) {
            const uint32_t i = static_cast<uint32_t>(slot) - 1;
            // Different names can share a hash, so the name itself decides.
            if (SameNoCase(nameOf(i), name))
                return static_cast<int>(i);
        }
    }
}

template <class NameOf>
bool IniFile::NameIndex::insert(std::string_view name, uint32_t i, NameOf nameOf) {
    // Doubles the table before it would be more than half full: 16 slots hold 8 names, and the
    // ninth makes it 32. The size stays a power of two, which hash & mask relies on.
    if ((count_ + 1) * 2 > slots_.size()) {
        // Grows by rehashing the slots it has; the names are not needed.
        std::vector<uint64_t> old = std::move(slots_);
        slots_.assign(std::max<size_t>(16, old.size() * 2), 0);
        const size_t mask = slots_.size() - 1;
        for (uint64_t slot : old) {
            if (slot == 0)
                continue;
            size_t at = (slot >> 32) & mask;
            while (slots_[at] != 0)
                at = (at + 1) & mask;
            slots_[at] = slot;
        }
    }
    // One probe finds a holder of the name or the free slot to take.
    const uint64_t hash = HashNoCase(name);
    const size_t mask = slots_.size() - 1;
    size_t at = hash & mask;
    // A name that is already present keeps its earlier position and the new one is refused, so the
    // first of several duplicates is the one found.
    for (; slots_[at] != 0; at = (at + 1) & mask)
        if (slots_[at] >> 32 == hash &&
            SameNoCase(nameOf(static_cast<uint32_t>(slots_[at]) - 1), name))
            return false;
    slots_[at] = hash << 32 | (uint64_t{i} + 1);
    ++count_;
    return true;
}

// Picks the smallest power of two, from 16 up, that leaves half the slots free: 20 names get 64
// slots. With none expected the table has no slots, and find() answers at once.
void IniFile::NameIndex::clear(size_t expected) {
    size_t size = 16;
    while (size < expected * 2)
        size *= 2;
    slots_.assign(expected ? size : 0, 0);
    count_ = 0;
}

// Must run after any change that moves key lines. Later duplicates of a key stay in the text with
// first false, but still push afterLastKey past them.
void IniFile::Block::index() {
    size_t count = 0;
    for (const Line& line : lines)
        count += line.kind == Line::Key;
    keys.clear(count);
    afterLastKey = 0;
    auto nameOf = [this](uint32_t i) -> std::string_view { return lines[i].name(); };
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].kind != Line::Key)
            continue;
        lines[i].first = keys.insert(lines[i].name(), static_cast<uint32_t>(i), nameOf);
        afterLastKey = i + 1;
    }
}

// Tries the line after the last hit first, so keys read in file order need no hashing. The hint is
// only a guess: it is checked against the line count, the first flag and the name each time, so a
// stale value or relaxed ordering costs at most a hash lookup.
int IniFile::Block::find(std::string_view key) const {
    const uint32_t h = hint.at.load(std::memory_order_relaxed);
    if (h < lines.size() && lines[h].first && SameNoCase(lines[h].name(), key)) {
        hint.at.store(h + 1, std::memory_order_relaxed);
        return static_cast<int>(h);
    }
    const int i =
        keys.find(key, [this](uint32_t n) -> std::string_view { return lines[n].name(); });
    if (i >= 0)
        hint.at.store(static_cast<uint32_t>(i) + 1, std::memory_order_relaxed);
    return i;
}

void IniFile::indexSections() {
    sectionIndex_.clear(blocks_.size());
    auto nameOf = [this](uint32_t i) -> std::string_view { return blocks_[i].header.name(); };
    // Starts at 1 to leave out the headerless block. With two sections of one name only the first
    // is indexed.
    for (size_t i = 1; i < blocks_.size(); ++i)
        sectionIndex_.insert(blocks_[i].header.name(), static_cast<uint32_t>(i), nameOf);
}

std::string IniFile::text() const {
    std::string out;
    const char* eol = crlf_ ? "\r\n" : "\n";
    for (size_t b = 0; b < blocks_.size(); ++b) {
        if (b > 0) {
            out += blocks_[b].header.text;
            out += eol;
        }
        for (const Line& line : blocks_[b].lines) {
            // Every line gets an ending, so a file whose last line had none gains one when saved.
            out += line.text;
            out += eol;
        }
    }
    return out;
}

bool IniFile::save() {
    if (path_.empty()) {
        error_ = "the settings file has no name";
        return false;
    }
    return saveAs(path_);
}

// Writes a temporary file beside the target, flushes it and renames it over the target. Readers
// see either the old or the new contents in full, and the shared folder keeps the rename within
// one file system.
bool SaveFileSafely(const std::string& path, std::string_view text, std::string& error) {
    error.clear();
    // A file reached through a link keeps the link.
    std::string target = path;
    struct stat st;
    bool exists = ::lstat(path.c_str(), &st) == 0;
    if (exists && S_ISLNK(st.st_mode)) {
        // realpath() with a null buffer allocates the result, which is freed here. The stat()
        // below then reads the mode of the linked file instead of the link's own.
        if (char* real = ::realpath(path.c_str(), nullptr)) {
            target = real;
            std::free(real);
        }
        exists = ::stat(target.c_str(), &st) == 0;
    }

    RemoveStaleTemporaries(target);
    // Shared by all saves in the process, so two threads writing the same target use different
    // temporary names.
    static std::atomic<unsigned> counter{0};
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = IniFile::TemporaryPrefix(target, ::getpid()) + std::to_string(counter++) + ".tmp";
        // O_EXCL refuses an existing file, and the next turn tries the next number. Any error
        // other than EEXIST would only repeat, so it ends the loop.
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        error = SystemError("cannot write", path);
        return false;
    }
    // Carries over the permissions of the file being replaced; a new file keeps 0666 less the
    // umask.
    if (exists)
        ::fchmod(fd, st.st_mode & 07777);
    // The data must reach the disk before the rename, or a crash could leave the new name on an
    // incomplete file.
    bool ok = WriteAll(fd, text) && ::fsync(fd) == 0;
    if (!ok)
        error = SystemError("cannot write", path);
    // Closed in either case, but its error is recorded only when no earlier one would be
    // overwritten.
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = SystemError("cannot write", path);
    }
    if (ok && ::rename(temp.c_str(), target.c_str()) != 0) {
        ok = false;
        error = SystemError("cannot replace", path);
    }
    if (!ok)
        ::unlink(temp.c_str());
    return ok;
}

// The path and the modified flag change only after a successful write, so a failed save under a
// new name leaves the object tied to its old file with its changes still pending.
bool IniFile::saveAs(const std::string& path) {
    if (!SaveFileSafely(path, text(), error_))
        return false;
    path_ = path;
    modified_ = false;
    return true;
}

// Gives a block number of 1 or more, or -1; block 0 is not in the index, so its lines cannot be
// reached by section name.
int IniFile::findSection(std::string_view section) const {
    return sectionIndex_.find(
        section, [this](uint32_t i) -> std::string_view { return blocks_[i].header.name(); });
}

bool IniFile::hasSection(std::string_view section) const {
    std::string buffer;
    return findSection(InFile(section, buffer)) >= 0;
}

std::vector<std::string> IniFile::sections() const {
    std::vector<std::string> names;
    // Lists a repeated section once: with [A] and later [a], only the first is what findSection()
    // returns for either.
    for (size_t i = 1; i < blocks_.size(); ++i)
        if (findSection(blocks_[i].header.name()) == static_cast<int>(i))
            names.push_back(FromFile(blocks_[i].header.name()));
    return names;
}

std::vector<std::string> IniFile::keys(std::string_view section) const {
    std::vector<std::string> names;
    std::string buffer;
    int h = findSection(InFile(section, buffer));
    if (h < 0)
        return names;
    const Block& b = blocks_[static_cast<size_t>(h)];
    for (size_t i = 0; i < b.lines.size(); ++i)
        if (b.lines[i].kind == Line::Key && b.find(b.lines[i].name()) == static_cast<int>(i))
            names.push_back(FromFile(b.lines[i].name()));
    return names;
}

// Looks only in the first section of that name; keys in a later section with the same name are not
// found.
std::optional<std::string> IniFile::get(std::string_view section, std::string_view key) const {
    std::string sectionBuffer, keyBuffer;
    int h = findSection(InFile(section, sectionBuffer));
    if (h < 0)
        return std::nullopt;
    const Block& b = blocks_[static_cast<size_t>(h)];
    int k = b.find(InFile(key, keyBuffer));
    if (k < 0)
        return std::nullopt;
    return FromFile(ValueOf(b.lines[static_cast<size_t>(k)].text));
}

std::string IniFile::getString(std::string_view section, std::string_view key,
                               std::string_view defaultValue) const {
    std::optional<std::string> v = get(section, key);
    return v ? *v : std::string(defaultValue);
}

// Only a missing or empty value gives the default. "12px" gives 12 and "abc" gives 0, since
// reading stops at the first character that is no digit.
long IniFile::getInt(std::string_view section, std::string_view key, long defaultValue) const {
    std::optional<std::string> v = get(section, key);
    if (!v || v->empty())
        return defaultValue;
    const char* p = v->c_str();
    bool negative = *p == '-';
    if (*p == '-' || *p == '+')
        ++p;
    // Checked before each step, so no count of digits overflows.
    unsigned long n = 0;
    const unsigned long limit =
        negative ? static_cast<unsigned long>(LONG_MAX) + 1 : static_cast<unsigned long>(LONG_MAX);
    while (*p >= '0' && *p <= '9') {
        const unsigned digit = static_cast<unsigned>(*p++ - '0');
        // With a 64-bit long and n at 922337203685477580, a next digit of 7 still fits a positive
        // value, while 8 makes the bound one less than n and returns LONG_MAX.
        if (n > (limit - digit) / 10)
            return negative ? LONG_MIN : LONG_MAX;
        n = n * 10 + digit;
    }
    // The size of LONG_MIN is one more than LONG_MAX and does not fit a long, so it cannot be made
    // by negating.
    if (negative)
        return n == static_cast<unsigned long>(LONG_MAX) + 1 ? LONG_MIN : -static_cast<long>(n);
    return static_cast<long>(n);
}

bool IniFile::setString(std::string_view programSection, std::string_view programKey,
                        std::string_view programValue) {
    std::string sectionBuffer, keyBuffer, valueBuffer;
    const std::string_view section = InFile(programSection, sectionBuffer);
    const std::string_view key = InFile(programKey, keyBuffer);
    const std::string_view value = InFile(programValue, valueBuffer);
    std::string_view k = Trim(key);
    std::string_view s = Trim(section);
    // Refuses, before anything is changed, names and values that parse() would read back
    // differently, such as a key with '=' or outer blanks, or a value with a line break. Blanks
    // around the section name are trimmed instead.
    if (k.empty() || k != key || k.find('=') != std::string_view::npos || k.front() == '[' ||
        k.front() == ';' || s.find(']') != std::string_view::npos || HasLineBreak(section) ||
        HasLineBreak(key) || HasLineBreak(value))
        return false;
    int h = findSection(s);
    if (h < 0) {
        // After load() of a missing file there are no blocks at all, so the headerless one is made
        // first.
        Block& last = blocks_.empty() ? (blocks_.emplace_back(), blocks_.back()) : blocks_.back();
        const std::string& lastText =
            last.lines.empty() ? last.header.text : last.lines.back().text;
        // Sets a new section off with a blank line, unless the file is still empty or already ends
        // in one.
        if (!(blocks_.size() == 1 && last.lines.empty()) && !Trim(lastText).empty())
            last.lines.push_back(Line{});
        Block& b = newBlock(s);
        b.lines.push_back(Line(KeyLine(k, value), Line::Key, 0, k.size()));
        b.index();
        modified_ = true;
        return true;
    }
    Block& b = blocks_[static_cast<size_t>(h)];
    int at = b.find(k);
    if (at >= 0) {
        // Keep the key as written and the spacing around '='.
        std::string& text = b.lines[static_cast<size_t>(at)].text;
        // "Volume = 5" set to 7 becomes "Volume = 7". Everything after the blanks is replaced, old
        // quotes included, and an identical line does not mark the file as modified.
        size_t valueStart = text.find('=') + 1;
        while (valueStart < text.size() && IsBlank(text[valueStart]))
            ++valueStart;
        std::string replaced = text.substr(0, valueStart);
        replaced += value;
        if (replaced != text) {
            text = std::move(replaced);
            modified_ = true;
        }
        return true;
    }
    // After the section's last key: no key line moves, so the index holds.
    const size_t insertAt = b.afterLastKey;
    b.lines.insert(b.lines.begin() + static_cast<std::ptrdiff_t>(insertAt),
                   Line(KeyLine(k, value), Line::Key, 0, k.size()));
    b.lines[insertAt].first = true;
    b.keys.insert(k, static_cast<uint32_t>(insertAt),
                  [&b](uint32_t i) -> std::string_view { return b.lines[i].name(); });
    b.afterLastKey = insertAt + 1;
    modified_ = true;
    return true;
}

// Adds the section at the end, so existing block numbers hold and one insert updates the index.
// The name starts at 1, after the bracket.
IniFile::Block& IniFile::newBlock(std::string_view name) {
    if (blocks_.empty())
        blocks_.emplace_back();
    blocks_.emplace_back();
    Block& b = blocks_.back();
    std::string header;
    header.reserve(name.size() + 2);
    header += '[';
    header += name;
    header += ']';
    b.header = Line(std::move(header), Line::Section, 1, name.size());
    sectionIndex_.insert(
        b.header.name(), static_cast<uint32_t>(blocks_.size() - 1),
        [this](uint32_t i) -> std::string_view { return blocks_[i].header.name(); });
    return b;
}

bool IniFile::setInt(std::string_view section, std::string_view key, long value) {
    return setString(section, key, std::to_string(value));
}

bool IniFile::removeKey(std::string_view section, std::string_view key) {
    std::string sectionBuffer, keyBuffer;
    int h = findSection(InFile(section, sectionBuffer));
    if (h < 0)
        return false;
    Block& b = blocks_[static_cast<size_t>(h)];
    int k = b.find(InFile(key, keyBuffer));
    if (k < 0)
        return false;
    b.lines.erase(b.lines.begin() + k);
    // Lines below the removed one have moved up, so all positions are rebuilt. A later duplicate
    // of the key now becomes the one get() finds.
    b.index();
    modified_ = true;
    return true;
}

bool IniFile::removeSection(std::string_view section) {
    std::string buffer;
    int h = findSection(InFile(section, buffer));
    if (h < 0)
        return false;
    blocks_.erase(blocks_.begin() + h);
    // The blocks after the erased one have new numbers. If a second section had the same name, it
    // takes over in lookups.
    indexSections();
    modified_ = true;
    return true;
}

} // namespace platform
