#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// A fault in a script, thrown by the lexer and the parser.
struct ScriptFault {
    std::string file;
    int line = 0;
    std::string message;
};

struct ScriptToken {
    enum Kind { End, Name, Number, String, Punct };
    Kind kind = End;
    std::string text; // Name as written, Punct its character, String its Windows-1252 value
    std::string raw;  // String: the UTF-8 bytes between the quotes, as written
    long long number = 0;
    int file = 0; // index into ScriptLexer::files()
    int line = 0;
};

struct ScriptDefine {
    std::string value;
    int file = 0;
    int line = 0;
};

// Turns a script and its includes into tokens. Directives are done here:
// #include, #define, #undef, #ifdef, #ifndef, #else, #endif, #pragma.
// Headers (".h", ".hpp", ".c") give only their directives; "{" and "}"
// come out as the names BEGIN and END.
class ScriptLexer {
public:
    std::vector<ScriptToken> run(std::string_view text, const std::string& path);
    // The tokens of a #define's value, placed at the define's line.
    std::vector<ScriptToken> tokenize(const ScriptDefine& define);

    const std::vector<std::string>& files() const { return files_; }
    const std::map<std::string, ScriptDefine, std::less<>>& defines() const { return defines_; }

    [[noreturn]] void fail(int file, int line, const std::string& message) const;

private:
    struct Condition {
        bool parentActive;
        bool taken;
        bool active;
        bool elseSeen;
        int line;
    };

    void lexFile(std::string_view text, int file, int firstLine, bool headerOnly, int depth,
                 bool directives, std::vector<ScriptToken>& out);
    void directive(std::string_view line, int file, int lineNo, int depth,
                   std::vector<Condition>& conditions, std::vector<ScriptToken>& out);
    void include(std::string_view name, int file, int lineNo, int depth,
                 std::vector<ScriptToken>& out);
    size_t skipBlockComment(std::string_view text, size_t p, int file, int& line) const;
    size_t lexDirectiveLine(std::string_view text, size_t p, int file, int& line,
                            std::string& logical) const;
    size_t lexToken(std::string_view text, size_t p, int file, int line, ScriptToken& token);
    size_t lexString(std::string_view text, size_t p, int file, int line, ScriptToken& token);
    size_t lexNumber(std::string_view text, size_t p, int file, int line, ScriptToken& token);

    std::vector<std::string> files_;
    std::map<std::string, ScriptDefine, std::less<>> defines_;
};

} // namespace platform
