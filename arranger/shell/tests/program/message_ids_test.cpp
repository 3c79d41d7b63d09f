// Every string id that the arranger's code hands to a message box, a
// question, a progress display or the status field has a text in both
// languages, and none of them is the id of a command, whose prompt would
// stand in for the message.

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/rc/resource_script.h"

namespace {

namespace fs = std::filesystem;

// The functions that take string ids, with the positions of those ids.
struct Taker {
    const char* name;
    // Counted from zero. AskOkCancel starts at 1 because its first argument is no string id.
    std::vector<size_t> positions;
};
// Only calls of the functions named here are scanned, so a new function that takes string ids
// needs a row.
const Taker kTakers[] = {
    {"LoadResString", {0}},  {"MessageBoxId", {0}},          {"AskOkCancelId", {0, 1, 2}},
    {"AskOkCancel", {1, 2}}, {"AskThreeButtons", {1, 2, 3}}, {"BeginStatusProgress", {0}},
    {"StartProgress", {2}},  {"StartVPointerProgress", {3}}, {"ShowFormatted", {0}},
};

std::string Trim(std::string s) {
    // The cast matters: isspace is undefined for negative values, which a plain char can hold for
    // accented letters.
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())))
        s.erase(s.begin());
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
        s.pop_back();
    return s;
}

// The arguments of the call whose '(' is at open; empty when unbalanced.
std::vector<std::string> Arguments(const std::string& text, size_t open) {
    std::vector<std::string> args;
    std::string current;
    // Depth is 1 between the call's own brackets and higher inside nested ones. For f(a, g(b, c))
    // the comma after b is met at depth 2, so the result is "a" and "g(b, c)".
    int depth = 0;
    for (size_t i = open; i < text.size(); ++i) {
        const char c = text[i];
        // A literal is copied whole, so commas and brackets inside it neither split an argument
        // nor change the depth.
        if (c == '"' || c == '\'') {
            const size_t end = text.find(c, i + 1);
            if (end == std::string::npos)
                return {};
            current += text.substr(i, end - i + 1);
            i = end;
            continue;
        }
        // Every opening bracket raises the depth, but only the outermost is left out of the text;
        // nested ones fall through and are kept.
        if (c == '(' && depth++ == 0)
            continue;
        // The matching end of the call. An empty argument list still yields one empty string,
        // which Resolve turns into no ids.
        if (c == ')' && --depth == 0) {
            args.push_back(Trim(current));
            return args;
        }
        if (c == ',' && depth == 1) {
            args.push_back(Trim(current));
            current.clear();
            continue;
        }
        current += c;
    }
    return {};
}

struct Use {
    int id;
    std::string where;
};

class MessageIds : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        platform::ResourceError error;
        ASSERT_TRUE(french.load(BRIVIO_SOURCE_DIR "/resources/arranger/Briv40.rc", &error))
            << error.text();
        ASSERT_TRUE(english.load(BRIVIO_SOURCE_DIR "/resources/arranger/english/Briv40.rc", &error))
            << error.text();
    }

    // A literal, a constant of the file, a define of the scripts, or both
    // sides of a choice; nothing for a variable.
    static std::vector<int> Resolve(const std::string& arg,
                                    const std::map<std::string, std::string>& constants) {
        // For "wide ? 100 : 200" both 100 and 200 are returned, since either text may be shown.
        // Each side is resolved again, so a further choice after the colon works too.
        const size_t q = arg.find('?');
        if (q != std::string::npos) {
            const size_t colon = arg.find(':', q);
            if (colon == std::string::npos)
                return {};
            std::vector<int> ids = Resolve(Trim(arg.substr(q + 1, colon - q - 1)), constants);
            for (int id : Resolve(Trim(arg.substr(colon + 1)), constants))
                ids.push_back(id);
            return ids;
        }
        // The empty check comes first because all_of holds for an empty string, and stoi would
        // then throw.
        if (!arg.empty() && std::all_of(arg.begin(), arg.end(), ::isdigit))
            return {std::stoi(arg)};
        // The value is resolved with an empty map, so it may be a number or a script define but
        // not another constant of the file. That also rules out endless recursion between
        // constants.
        if (auto c = constants.find(arg); c != constants.end())
            return Resolve(c->second, {});
        // Needs the French script already loaded, which the suite's setup sees to.
        if (std::optional<long> d = french.define(arg))
            return {static_cast<int>(*d)};
        return {};
    }

    static std::vector<Use> UsesInCode() {
        // Captures the name and a single-word value; a constant set from an expression is not
        // matched and its uses give no id.
        static const std::regex constant(
            R"(constexpr\s+(?:u?int(?:16|32|64)_t|int|long|unsigned)\s+(\w+)\s*=\s*(\w+)\s*;)");
        std::vector<Use> uses;
        for (const auto& entry : fs::recursive_directory_iterator(BRIVIO_SOURCE_DIR "/arranger")) {
            const fs::path& path = entry.path();
            const std::string p = path.generic_string();
            if (!entry.is_regular_file() ||
                (path.extension() != ".cpp" && path.extension() != ".h"))
                continue;
            // The generic form of the path uses forward slashes on every platform, which these
            // searches rely on.
            if (p.find("/tests/") != std::string::npos ||
                p.find("/testing/") != std::string::npos || p.find("/fuzz/") != std::string::npos)
                continue;
            std::ifstream in(path);
            std::stringstream buffer;
            buffer << in.rdbuf();
            const std::string text = buffer.str();
            // Collected afresh for each file, because two files may use one name for different
            // values.
            std::map<std::string, std::string> constants;
            for (std::sregex_iterator m(text.begin(), text.end(), constant), end; m != end; ++m)
                constants[(*m)[1]] = (*m)[2];
            for (const Taker& taker : kTakers) {
                // The word boundary and the bracket pin the whole name, so AskOkCancel does not
                // also match a call of AskOkCancelId.
                const std::regex call(std::string(R"(\b)") + taker.name + R"(\s*\()");
                for (std::sregex_iterator m(text.begin(), text.end(), call), end; m != end; ++m) {
                    // The pattern ends with the bracket, so the last character of the match is
                    // where Arguments must start.
                    const size_t open = m->position() + m->length() - 1;
                    const std::vector<std::string> args = Arguments(text, open);
                    const int line = 1 + static_cast<int>(std::count(
                                             text.begin(), text.begin() + m->position(), '\n'));
                    // Declarations match the pattern too, but a parameter such as "int id"
                    // resolves to nothing. Positions past the end of a shorter argument list are
                    // skipped.
                    for (size_t pos : taker.positions)
                        if (pos < args.size())
                            for (int id : Resolve(args[pos], constants))
                                uses.push_back({id, path.filename().string() + ":" +
                                                        std::to_string(line) + " " + taker.name});
                }
            }
        }
        return uses;
    }

    static void CommandIds(const std::vector<platform::MenuItem>& items, std::set<int>& ids) {
        for (const platform::MenuItem& item : items) {
            // Separators carry no id and a popup only opens its children, so neither counts as a
            // command; the children are still visited below.
            if (item.id != 0 && !item.popup)
                ids.insert(item.id);
            CommandIds(item.items, ids);
        }
    }

    // Static, so both scripts are parsed once for the suite and the static helpers can reach them.
    static platform::ResourceScript french, english;
};

platform::ResourceScript MessageIds::french, MessageIds::english;

TEST_F(MessageIds, EveryIdTheCodeShowsHasATextInBothLanguagesAndIsNoCommand) {
    const std::vector<Use> uses = UsesInCode();
    // The scan finds the calls at all: the model's reports and the shell's.
    ASSERT_GT(uses.size(), 100u);
    // Pooled over both languages: an id that is a command in just one of them is refused as a
    // message id.
    std::set<int> commands;
    for (const platform::ResourceScript* s : {&french, &english}) {
        for (const platform::MenuResource& menu : s->menus())
            CommandIds(menu.items, commands);
        // Takes in commands that can be reached by a key but stand on no menu.
        for (const platform::AcceleratorTable& table : s->acceleratorTables())
            for (const platform::Accelerator& a : table.entries)
                commands.insert(a.command);
    }
    for (const Use& use : uses) {
        for (const platform::ResourceScript* s : {&french, &english}) {
            // A missing string and an empty one both count as no text.
            const std::string* text = s->string(use.id);
            EXPECT_TRUE(text != nullptr && !text->empty())
                << "string " << use.id << " (" << use.where << ") has no "
                << (s == &french ? "French" : "English") << " text";
        }
        EXPECT_EQ(commands.count(use.id), 0u)
            << "string " << use.id << " (" << use.where << ") is also a command id";
    }
}

} // namespace
