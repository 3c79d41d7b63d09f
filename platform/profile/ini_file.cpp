#include "platform/profile/ini_file.h"

#include "platform/core/codepage.h"
#include "platform/core/text_line.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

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

bool HasLineBreak(std::string_view s) {
    return s.find_first_of("\r\n") != std::string_view::npos;
}

// The value part of a key line: after the first '=', trimmed, without one
// pair of enclosing quotes.
std::string_view ValueOf(std::string_view line) {
    std::string_view v = Trim(line.substr(line.find('=') + 1));
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        v = v.substr(1, v.size() - 2);
    return v;
}

std::string SystemError(const std::string& what, const std::string& path) {
    return what + " " + path + ": " + std::strerror(errno);
}

bool WriteAll(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

} // namespace

bool IniFile::load(const std::string& path) {
    path_ = path;
    error_.clear();
    lines_.clear();
    crlf_ = false;
    modified_ = false;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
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
    lines_.clear();
    modified_ = false;
    size_t firstBreak = text.find('\n');
    crlf_ = firstBreak != std::string_view::npos && firstBreak > 0 && text[firstBreak - 1] == '\r';
    size_t p = 0;
    while (p < text.size()) {
        size_t e = text.find('\n', p);
        std::string_view raw = text.substr(p, e == std::string_view::npos ? e : e - p);
        p = e == std::string_view::npos ? text.size() : e + 1;
        if (!raw.empty() && raw.back() == '\r')
            raw.remove_suffix(1);
        Line line;
        line.text = std::string(raw);
        std::string_view t = Trim(raw);
        if (!t.empty() && t.front() == '[') {
            size_t close = t.find(']');
            line.kind = Line::Section;
            line.name =
                std::string(Trim(t.substr(1, close == std::string_view::npos ? close : close - 1)));
        } else if (!t.empty() && t.front() != ';' && t.find('=') != std::string_view::npos) {
            std::string_view name = Trim(t.substr(0, t.find('=')));
            if (!name.empty()) {
                line.kind = Line::Key;
                line.name = std::string(name);
            }
        }
        lines_.push_back(std::move(line));
    }
}

std::string IniFile::text() const {
    std::string out;
    const char* eol = crlf_ ? "\r\n" : "\n";
    for (const Line& line : lines_) {
        out += line.text;
        out += eol;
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

bool IniFile::saveAs(const std::string& path) {
    error_.clear();
    // A settings file reached through a link keeps the link.
    std::string target = path;
    struct stat st;
    bool exists = ::lstat(path.c_str(), &st) == 0;
    if (exists && S_ISLNK(st.st_mode)) {
        if (char* real = ::realpath(path.c_str(), nullptr)) {
            target = real;
            std::free(real);
        }
        exists = ::stat(target.c_str(), &st) == 0;
    }

    static std::atomic<unsigned> counter{0};
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = target + "." + std::to_string(::getpid()) + "." + std::to_string(counter++) + ".tmp";
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        error_ = SystemError("cannot write", path);
        return false;
    }
    if (exists)
        ::fchmod(fd, st.st_mode & 07777);
    bool ok = WriteAll(fd, text()) && ::fsync(fd) == 0;
    if (!ok)
        error_ = SystemError("cannot write", path);
    if (::close(fd) != 0 && ok) {
        ok = false;
        error_ = SystemError("cannot write", path);
    }
    if (ok && ::rename(temp.c_str(), target.c_str()) != 0) {
        ok = false;
        error_ = SystemError("cannot replace", path);
    }
    if (!ok) {
        ::unlink(temp.c_str());
        return false;
    }
    path_ = path;
    modified_ = false;
    return true;
}

int IniFile::findSection(std::string_view section) const {
    for (size_t i = 0; i < lines_.size(); ++i)
        if (lines_[i].kind == Line::Section && SameNoCase(lines_[i].name, section))
            return static_cast<int>(i);
    return -1;
}

int IniFile::sectionEnd(int h) const {
    size_t i = static_cast<size_t>(h) + 1;
    while (i < lines_.size() && lines_[i].kind != Line::Section)
        ++i;
    return static_cast<int>(i);
}

int IniFile::findKey(int h, std::string_view key) const {
    int end = sectionEnd(h);
    for (int i = h + 1; i < end; ++i)
        if (lines_[i].kind == Line::Key && SameNoCase(lines_[i].name, key))
            return i;
    return -1;
}

bool IniFile::hasSection(std::string_view section) const {
    return findSection(Utf8FromCp1252(section)) >= 0;
}

std::vector<std::string> IniFile::sections() const {
    std::vector<std::string> names;
    for (const Line& line : lines_)
        if (line.kind == Line::Section && findSection(line.name) == &line - lines_.data())
            names.push_back(Cp1252FromUtf8(line.name));
    return names;
}

std::vector<std::string> IniFile::keys(std::string_view section) const {
    std::vector<std::string> names;
    int h = findSection(Utf8FromCp1252(section));
    if (h < 0)
        return names;
    int end = sectionEnd(h);
    for (int i = h + 1; i < end; ++i)
        if (lines_[i].kind == Line::Key && findKey(h, lines_[i].name) == i)
            names.push_back(Cp1252FromUtf8(lines_[i].name));
    return names;
}

std::optional<std::string> IniFile::get(std::string_view section, std::string_view key) const {
    int h = findSection(Utf8FromCp1252(section));
    if (h < 0)
        return std::nullopt;
    int k = findKey(h, Utf8FromCp1252(key));
    if (k < 0)
        return std::nullopt;
    return Cp1252FromUtf8(ValueOf(lines_[k].text));
}

std::string IniFile::getString(std::string_view section, std::string_view key,
                               std::string_view defaultValue) const {
    std::optional<std::string> v = get(section, key);
    return v ? *v : std::string(defaultValue);
}

long IniFile::getInt(std::string_view section, std::string_view key, long defaultValue) const {
    std::optional<std::string> v = get(section, key);
    if (!v || v->empty())
        return defaultValue;
    const char* p = v->c_str();
    bool negative = *p == '-';
    if (*p == '-' || *p == '+')
        ++p;
    long long n = 0;
    while (*p >= '0' && *p <= '9') {
        n = n * 10 + (*p++ - '0');
        if (n > static_cast<long long>(LONG_MAX))
            return negative ? LONG_MIN : LONG_MAX;
    }
    return static_cast<long>(negative ? -n : n);
}

bool IniFile::setString(std::string_view programSection, std::string_view programKey,
                        std::string_view programValue) {
    std::string section = Utf8FromCp1252(programSection);
    std::string key = Utf8FromCp1252(programKey);
    std::string value = Utf8FromCp1252(programValue);
    std::string_view k = Trim(key);
    std::string_view s = Trim(section);
    if (k.empty() || k != key || k.find('=') != std::string_view::npos || k.front() == '[' ||
        k.front() == ';' || s.find(']') != std::string_view::npos || HasLineBreak(section) ||
        HasLineBreak(key) || HasLineBreak(value))
        return false;
    int h = findSection(s);
    if (h < 0) {
        if (!lines_.empty() && !Trim(lines_.back().text).empty())
            lines_.push_back(Line{});
        lines_.push_back(Line{"[" + std::string(s) + "]", Line::Section, std::string(s)});
        lines_.push_back(Line{std::string(k) + "=" + value, Line::Key, std::string(k)});
        modified_ = true;
        return true;
    }
    int at = findKey(h, k);
    if (at >= 0) {
        // Keep the key as written and the spacing around '='.
        std::string& text = lines_[at].text;
        size_t valueStart = text.find('=') + 1;
        while (valueStart < text.size() && IsBlank(text[valueStart]))
            ++valueStart;
        std::string replaced = text.substr(0, valueStart) + value;
        if (replaced != text) {
            text = std::move(replaced);
            modified_ = true;
        }
        return true;
    }
    int insertAt = h + 1;
    int end = sectionEnd(h);
    for (int i = h + 1; i < end; ++i)
        if (lines_[i].kind == Line::Key)
            insertAt = i + 1;
    lines_.insert(lines_.begin() + insertAt,
                  Line{std::string(k) + "=" + value, Line::Key, std::string(k)});
    modified_ = true;
    return true;
}

bool IniFile::setInt(std::string_view section, std::string_view key, long value) {
    return setString(section, key, std::to_string(value));
}

bool IniFile::removeKey(std::string_view section, std::string_view key) {
    int h = findSection(Utf8FromCp1252(section));
    int k = h < 0 ? -1 : findKey(h, Utf8FromCp1252(key));
    if (k < 0)
        return false;
    lines_.erase(lines_.begin() + k);
    modified_ = true;
    return true;
}

bool IniFile::removeSection(std::string_view section) {
    int h = findSection(Utf8FromCp1252(section));
    if (h < 0)
        return false;
    lines_.erase(lines_.begin() + h, lines_.begin() + sectionEnd(h));
    modified_ = true;
    return true;
}

} // namespace platform
