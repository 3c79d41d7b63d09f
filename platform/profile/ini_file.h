#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// A settings file of sections and "key=value" lines. The file's lines are
// kept as read (order, comments, blank lines, spacing); only changed keys
// are rewritten. Sections and keys are found without regard to ASCII case,
// through an index, so a lookup costs the same in a file of a million keys;
// the first of duplicate sections or keys is the one found. Reads trim
// blanks around a value and one pair of enclosing quotes.
// Names and values are the program's Windows-1252 texts; the file is UTF-8
// (a file written in Windows-1252 reads right too).
class IniFile {
public:
    // Reads path (a file-system path). A missing file is an empty profile;
    // false (and error()) only when the file exists but cannot be read.
    [[nodiscard]] bool load(const std::string& path);
    // Writes the file through a temporary in the same folder renamed over
    // it, so a reader sees the old file or the new one. The folder must
    // exist. False with error() on failure; the old file is then untouched.
    // Temporaries left beside the file by saves whose process is gone are
    // removed first.
    [[nodiscard]] bool save();
    [[nodiscard]] bool saveAs(const std::string& path);

    // The file's content (UTF-8), as read or as save() writes it.
    void parse(std::string_view text);
    std::string text() const;

    const std::string& path() const { return path_; }
    const std::string& error() const { return error_; }
    bool modified() const { return modified_; }

    bool hasSection(std::string_view section) const;
    // Section names and a section's key names as written, in file order.
    std::vector<std::string> sections() const;
    std::vector<std::string> keys(std::string_view section) const;

    // The value, or nullopt when the section or key is missing.
    std::optional<std::string> get(std::string_view section, std::string_view key) const;
    std::string getString(std::string_view section, std::string_view key,
                          std::string_view defaultValue) const;
    // The leading decimal number of the value (an optional sign, then digits;
    // "12abc" gives 12, a value without digits 0); a missing key or an empty
    // value gives the default.
    long getInt(std::string_view section, std::string_view key, long defaultValue) const;

    // An existing key gets the new value in its own line; a new key goes
    // after the last key of its section; a new section goes at the end.
    // Refused (false, nothing changed) when the names or the value cannot be
    // held in a line: an empty key, a key with '=', a section with ']', or
    // a line break in any of them.
    bool setString(std::string_view section, std::string_view key, std::string_view value);
    bool setInt(std::string_view section, std::string_view key, long value);
    // True when something was removed. Removing a section removes its
    // header and every line up to the next section.
    bool removeKey(std::string_view section, std::string_view key);
    bool removeSection(std::string_view section);

    // The temporary name a save by process pid uses; a save's temporaries
    // are this name with a counter and ".tmp" appended.
    static std::string TemporaryPrefix(const std::string& target, long pid);

private:
    struct Line {
        enum Kind : uint8_t { Other, Section, Key };
        Line() = default;
        // A line whose name (section or key, trimmed, as in the file) is
        // the part of its text at nameAt.
        Line(std::string t, Kind k, size_t at, size_t size)
            : text(std::move(t)), nameAt(static_cast<uint32_t>(at)),
              nameSize(static_cast<uint32_t>(size)), kind(k) {}
        std::string_view name() const { return std::string_view(text).substr(nameAt, nameSize); }

        std::string text;
        uint32_t nameAt = 0, nameSize = 0;
        Kind kind = Other;
        bool first = false; // the first key of its name in its section
    };
    // Names to the index of their first holder, without regard to case: an
    // open-addressed table of hash and index, the names staying where they
    // are written (nameOf(i) gives holder i's name).
    class NameIndex {
    public:
        template <class NameOf> int find(std::string_view name, NameOf nameOf) const;
        // Keeps the first holder of a name: false when the name has one.
        template <class NameOf> bool insert(std::string_view name, uint32_t i, NameOf nameOf);
        void clear(size_t expected = 0);

    private:
        std::vector<uint64_t> slots_; // hash << 32 | index + 1; 0 is free
        size_t count_ = 0;
    };
    // A section header and the lines up to the next one; the first block
    // holds the lines before any header and has no header.
    struct Block {
        Line header;
        std::vector<Line> lines;
        NameIndex keys;
        size_t afterLastKey = 0;
        // Where the next lookup looks first: keys are mostly read in the
        // order they are written ("Song0", "Song1", ...).
        struct Hint {
            mutable std::atomic<uint32_t> at{0};
            Hint() = default;
            Hint(const Hint& o) noexcept : at(o.at.load(std::memory_order_relaxed)) {}
            Hint& operator=(const Hint& o) noexcept {
                at.store(o.at.load(std::memory_order_relaxed), std::memory_order_relaxed);
                return *this;
            }
        } hint;
        void index();
        int find(std::string_view key) const;
    };

    // Index of the first block of the section, or -1. Names here are in the
    // file's encoding.
    int findSection(std::string_view section) const;
    void indexSections();
    Block& newBlock(std::string_view name);

    std::vector<Block> blocks_;
    NameIndex sectionIndex_;
    std::string path_;
    std::string error_;
    bool crlf_ = false;
    bool modified_ = false;
};

// Writes text as path's whole content the way IniFile::save does: a
// temporary in the same folder renamed over it, a link kept. False with
// error set on failure; the old file is then untouched.
[[nodiscard]] bool SaveFileSafely(const std::string& path, std::string_view text,
                                  std::string& error);

} // namespace platform
