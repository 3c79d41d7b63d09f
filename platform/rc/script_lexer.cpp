/*
 * Reads a resource script into one flat list of tokens and carries out its directives on the way.
 * run resets the file list and the defines, then lexFile walks the text, handing directive lines
 * to directive and other text to lexToken. An #include enters lexFile again with the same output
 * list, so its tokens land where the #include stood. Names are not replaced by their #define: the
 * value stays as text in defines_ until tokenize is asked to lex it. Tokens name their file by its
 * index in files_, and faults leave as a thrown ScriptFault.
 */
#include "platform/rc/script_lexer.h"

#include "platform/core/text_line.h"
#include "platform/rc/windows_1252.h"

#include <cctype>
#include <fstream>
#include <sstream>

namespace platform {

namespace {

// Deeper nesting is taken for a file that includes itself.
constexpr int kMaxIncludeDepth = 32;

// The cast is needed because the <cctype> functions are undefined for negative values, which UTF-8
// bytes from 0x80 up have where char is signed.
bool IsNameStart(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}

bool IsNameChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// tail must be in lower case, since the folding is done on s alone: "IDS.H" ends with ".h".
bool EndsWithNoCase(std::string_view s, std::string_view tail) {
    if (s.size() < tail.size())
        return false;
    for (size_t i = 0; i < tail.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(s[s.size() - tail.size() + i])) != tail[i])
            return false;
    return true;
}

// Skips a quoted literal starting at p; returns the index after it (or the
// end of the line when it is not closed).
size_t SkipQuoted(std::string_view text, size_t p) {
    char quote = text[p++];
    while (p < text.size() && text[p] != '\n') {
        // An escaped quote does not end the literal. A doubled quote does, but its second half
        // then opens a new literal for the caller, so both pieces count as quoted.
        if (text[p] == '\\' && p + 1 < text.size())
            p += 2;
        else if (text[p++] == quote)
            break;
    }
    return p;
}

} // namespace

void ScriptLexer::fail(int file, int line, const std::string& message) const {
    throw ScriptFault{file < static_cast<int>(files_.size()) ? files_[file] : std::string(), line,
                      message};
}

std::vector<ScriptToken> ScriptLexer::run(std::string_view text, const std::string& path) {
    files_.assign(1, path);
    defines_.clear();
    std::vector<ScriptToken> out;
    lexFile(text, 0, 1, false, 0, true, out);
    // End takes the position of the last token, so a fault about input that stops too early points
    // there and not at trailing blank lines.
    ScriptToken end;
    end.line = out.empty() ? 1 : out.back().line;
    end.file = out.empty() ? 0 : out.back().file;
    out.push_back(end);
    return out;
}

std::vector<ScriptToken> ScriptLexer::tokenize(const ScriptDefine& define) {
    std::vector<ScriptToken> out;
    // With directives off, a '#' in the value is a fault. Counting starts at the define's line, so
    // a fault in the value is reported where the define stands.
    lexFile(define.value, define.file, define.line, false, 0, false, out);
    ScriptToken end;
    end.file = define.file;
    end.line = define.line;
    out.push_back(end);
    return out;
}

// Past the block comment at p; line counts the lines it spans.
size_t ScriptLexer::skipBlockComment(std::string_view text, size_t p, int file, int& line) const {
    const size_t close = text.find("*/", p + 2);
    if (close == std::string_view::npos)
        fail(file, line, "comment not closed");
    for (size_t i = p; i < close; ++i)
        line += text[i] == '\n';
    return close + 2;
}

// The directive's logical line from p (after its '#'): backslash-newline
// continues it, comments end or are cut out of it. Returns where it ends;
// line counts the lines it passed.
size_t ScriptLexer::lexDirectiveLine(std::string_view text, size_t p, int file, int& line,
                                     std::string& logical) const {
    while (p < text.size() && text[p] != '\n') {
        // Nothing is appended for a continuation, not even a space: "AB\" followed by "CD" gives
        // "ABCD".
        if (text[p] == '\\' && p + 1 < text.size() &&
            (text[p + 1] == '\n' ||
             (text[p + 1] == '\r' && p + 2 < text.size() && text[p + 2] == '\n'))) {
            p += text[p + 1] == '\n' ? 2 : 3;
            ++line;
            continue;
        }
        if (text[p] == '"') {
            size_t q = SkipQuoted(text, p);
            logical.append(text.substr(p, q - p));
            p = q;
            continue;
        }
        if (text[p] == '/' && p + 1 < text.size() && text[p + 1] == '/') {
            while (p < text.size() && text[p] != '\n')
                ++p;
            break;
        }
        if (text[p] == '/' && p + 1 < text.size() && text[p + 1] == '*') {
            p = skipBlockComment(text, p, file, line);
            logical.push_back(' ');
            continue;
        }
        logical.push_back(text[p++]);
    }
    return p;
}

// One token at p, the blanks, comments and directives before it passed over;
// returns where it ends.
size_t ScriptLexer::lexToken(std::string_view text, size_t p, int file, int line,
                             ScriptToken& token) {
    const char c = text[p];
    // Must come before the name test, since L can also start a name. The prefix is dropped:
    // L"wide" and "wide" give the same token.
    if (c == '"' || (c == 'L' && p + 1 < text.size() && text[p + 1] == '"')) {
        p = lexString(text, c == 'L' ? p + 1 : p, file, line, token);
    } else if (IsNameStart(c)) {
        size_t start = p;
        while (p < text.size() && IsNameChar(text[p]))
            ++p;
        token.kind = ScriptToken::Name;
        token.text = std::string(text.substr(start, p - start));
    } else if (std::isdigit(static_cast<unsigned char>(c))) {
        p = lexNumber(text, p, file, line, token);
    } else if (c == '{' || c == '}') {
        token.kind = ScriptToken::Name;
        token.text = c == '{' ? "BEGIN" : "END";
        ++p;
    } else if (std::string_view(",|&^+-*/()~").find(c) != std::string_view::npos) {
        token.kind = ScriptToken::Punct;
        token.text = std::string(1, c);
        ++p;
    } else if (static_cast<unsigned char>(c) >= 0x80) {
        fail(file, line, "unexpected character outside a string");
    } else {
        fail(file, line, std::string("unexpected character '") + c + "'");
    }
    return p;
}

// The conditions belong to this call, so an #ifdef must be closed in the file that opens it. The
// output list, files_ and defines_ are shared with nested calls.
void ScriptLexer::lexFile(std::string_view text, int file, int firstLine, bool headerOnly,
                          int depth, bool directives, std::vector<ScriptToken>& out) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    std::vector<Condition> conditions;
    size_t p = 0;
    int line = firstLine;
    bool lineStart = true;
    // The innermost condition is enough, because directive folds the state of the outer ones into
    // it.
    auto active = [&] { return conditions.empty() || conditions.back().active; };
    while (p < text.size()) {
        char c = text[p];
        if (c == '\n') {
            ++line;
            lineStart = true;
            ++p;
            continue;
        }
        if (IsBlank(c)) {
            ++p;
            continue;
        }
        if (c == '/' && p + 1 < text.size() && text[p + 1] == '/') {
            while (p < text.size() && text[p] != '\n')
                ++p;
            continue;
        }
        if (c == '/' && p + 1 < text.size() && text[p + 1] == '*') {
            p = skipBlockComment(text, p, file, line);
            continue;
        }
        // Done in skipped branches and headers too, or their #else, #endif and defines would be
        // missed. Blanks and comments may come before the '#', but after other text on the line it
        // is no directive.
        if (c == '#' && lineStart && directives) {
            const int startLine = line;
            std::string logical;
            p = lexDirectiveLine(text, p + 1, file, line, logical);
            directive(logical, file, startLine, depth, conditions, out);
            continue;
        }
        lineStart = false;
        if (!active() || headerOnly) {
            p = (c == '"' || c == '\'') ? SkipQuoted(text, p) : p + 1;
            continue;
        }
        ScriptToken token;
        token.file = file;
        token.line = line;
        p = lexToken(text, p, file, line, token);
        out.push_back(std::move(token));
    }
    if (!conditions.empty())
        fail(file, conditions.back().line, "#ifdef or #ifndef without #endif");
}

void ScriptLexer::directive(std::string_view line, int file, int lineNo, int depth,
                            std::vector<Condition>& conditions, std::vector<ScriptToken>& out) {
    line = Trim(line);
    size_t n = 0;
    while (n < line.size() && IsNameChar(line[n]))
        ++n;
    std::string_view word = line.substr(0, n);
    std::string_view rest = Trim(line.substr(n));
    bool active = conditions.empty() || conditions.back().active;

    if (word == "ifdef" || word == "ifndef") {
        bool defined = defines_.find(rest) != defines_.end();
        // One test serves both words: for #ifndef with an unknown name both sides of the == are
        // false, so the branch is taken. Inside a skipped branch nothing is taken, yet the entry
        // is still pushed so that its #endif has one to remove.
        bool taken = active && (defined == (word == "ifdef"));
        conditions.push_back({active, taken, taken, false, lineNo});
        return;
    }
    if (word == "else" || word == "endif") {
        if (conditions.empty())
            fail(file, lineNo, "#" + std::string(word) + " without #ifdef or #ifndef");
        if (word == "endif") {
            conditions.pop_back();
            return;
        }
        Condition& c = conditions.back();
        if (c.elseSeen)
            fail(file, lineNo, "second #else");
        c.elseSeen = true;
        // taken is also false when the outer branch was skipped, so without parentActive this
        // #else would come alive inside skipped text.
        c.active = c.parentActive && !c.taken;
        return;
    }
    if (!active)
        return;
    if (word.empty()) {
        if (!rest.empty())
            fail(file, lineNo, "bad directive");
        return;
    }
    if (word == "pragma")
        return;
    if (word == "include") {
        if (rest.size() < 2 || !((rest.front() == '"' && rest.back() == '"') ||
                                 (rest.front() == '<' && rest.back() == '>')))
            fail(file, lineNo, "#include needs a file name in quotes");
        include(rest.substr(1, rest.size() - 2), file, lineNo, depth, out);
        return;
    }
    if (word == "define" || word == "undef") {
        size_t k = 0;
        while (k < rest.size() && IsNameChar(rest[k]))
            ++k;
        std::string name(rest.substr(0, k));
        if (name.empty() || !IsNameStart(name[0]))
            fail(file, lineNo, "#" + std::string(word) + " needs a name");
        if (word == "undef") {
            defines_.erase(name);
            return;
        }
        // A parenthesis directly after the name marks parameters; in "#define A (1)" the blank
        // makes it part of the value.
        if (k < rest.size() && rest[k] == '(')
            fail(file, lineNo, "#define with parameters is not supported");
        std::string value(Trim(rest.substr(k)));
        auto it = defines_.find(name);
        // Repeating the same value is accepted, and the entry then takes the later position. The
        // texts are compared, so 1 and 0x1 count as different.
        if (it != defines_.end() && it->second.value != value)
            fail(file, lineNo, name + " defined again with another value");
        defines_[name] = ScriptDefine{value, file, lineNo};
        return;
    }
    if (word == "if" || word == "elif")
        fail(file, lineNo, "#" + std::string(word) + " is not supported (use #ifdef or #ifndef)");
    fail(file, lineNo, "unknown directive #" + std::string(word));
}

void ScriptLexer::include(std::string_view name, int file, int lineNo, int depth,
                          std::vector<ScriptToken>& out) {
    // The script itself has depth 0, so a chain of 32 includes passes and the next one fails.
    if (depth >= kMaxIncludeDepth)
        fail(file, lineNo, "includes nested too deeply");
    std::string path(name);
    for (char& ch : path)
        if (ch == '\\')
            ch = '/';
    // Relative names start from the folder of the including file: "ids.h" named in parts/texts.rc
    // becomes parts/ids.h.
    if (path.empty() || path[0] != '/') {
        const std::string& including = files_[file];
        size_t slash = including.rfind('/');
        if (slash != std::string::npos)
            path = including.substr(0, slash + 1) + path;
    }
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    if (in)
        content << in.rdbuf();
    // The test is on in, not content: copying from an empty file sets the failbit of content, and
    // an empty include would look like a missing one.
    if (!in)
        fail(file, lineNo, "cannot open include file \"" + std::string(name) + "\"");
    // Added before lexing so that faults inside the file can name it. index is fixed here because
    // nested includes append further entries.
    files_.push_back(path);
    int index = static_cast<int>(files_.size()) - 1;
    bool headerOnly =
        EndsWithNoCase(path, ".h") || EndsWithNoCase(path, ".hpp") || EndsWithNoCase(path, ".c");
    // The temporary string lives until this call returns, which is enough because tokens and
    // defines copy their text.
    lexFile(content.str(), index, 1, headerOnly, depth + 1, true, out);
}

// p is at the opening quote. Plain text gathers in a run that flush converts, while escapes are
// appended as finished bytes; flushing before each escape keeps the two in order.
size_t ScriptLexer::lexString(std::string_view text, size_t p, int file, int line,
                              ScriptToken& token) {
    token.kind = ScriptToken::String;
    size_t start = ++p;
    std::string value;
    size_t run = p; // start of the plain UTF-8 run not yet converted
    std::string fault;
    auto flush = [&](size_t end) {
        if (!AppendUtf8AsWindows1252(text.substr(run, end - run), value, fault))
            fail(file, line, fault);
    };
    while (true) {
        if (p >= text.size() || text[p] == '\n')
            fail(file, line, "string not closed");
        char c = text[p];
        if (c == '"') {
            if (p + 1 < text.size() && text[p + 1] == '"') {
                // The run takes in the first quote and the second is skipped, so ""hi"" inside a
                // literal gives "hi" with its quotes.
                flush(p + 1);
                p += 2;
                run = p;
                continue;
            }
            flush(p);
            token.text = std::move(value);
            token.raw = std::string(text.substr(start, p - start));
            return p + 1;
        }
        if (c != '\\' || p + 1 >= text.size()) {
            ++p;
            continue;
        }
        flush(p);
        char e = text[p + 1];
        p += 2;
        switch (e) {
        case 'n':
            value.push_back('\n');
            break;
        case 't':
            value.push_back('\t');
            break;
        case 'r':
            value.push_back('\r');
            break;
        case 'a':
            value.push_back('\a');
            break;
        case 'b':
            value.push_back('\b');
            break;
        case 'f':
            value.push_back('\f');
            break;
        case 'v':
            value.push_back('\v');
            break;
        case '\\':
            value.push_back('\\');
            break;
        case '"':
            value.push_back('"');
            break;
        case '\'':
            value.push_back('\'');
            break;
        // Reads at most two digits, so \x41B gives 'A' followed by a plain 'B'.
        case 'x': {
            int v = 0, digits = 0;
            while (digits < 2 && p < text.size() &&
                   std::isxdigit(static_cast<unsigned char>(text[p]))) {
                char h = static_cast<char>(std::tolower(static_cast<unsigned char>(text[p++])));
                v = v * 16 + (h <= '9' ? h - '0' : h - 'a' + 10);
                ++digits;
            }
            if (digits == 0)
                fail(file, line, "\\x needs hexadecimal digits");
            value.push_back(static_cast<char>(v));
            break;
        }
        default:
            // Reads up to three octal digits: \102 gives (1 * 8 + 0) * 8 + 2 = 66, 'B'. \777 gives
            // 511, of which the mask keeps 255.
            if (e >= '0' && e <= '7') {
                int v = e - '0', digits = 1;
                while (digits < 3 && p < text.size() && text[p] >= '0' && text[p] <= '7') {
                    v = v * 8 + (text[p++] - '0');
                    ++digits;
                }
                value.push_back(static_cast<char>(v & 0xFF));
            } else {
                // Unknown escapes stay as written, as in paths.
                value.push_back('\\');
                // Steps back onto the character after the backslash so that it starts the next
                // run; it may be the first byte of a longer UTF-8 character that flush has to
                // convert.
                p -= 1;
                run = p;
                continue;
            }
        }
        run = p;
    }
}

size_t ScriptLexer::lexNumber(std::string_view text, size_t p, int file, int line,
                              ScriptToken& token) {
    token.kind = ScriptToken::Number;
    size_t start = p;
    unsigned base = 10;
    if (text[p] == '0' && p + 1 < text.size() && (text[p + 1] == 'x' || text[p + 1] == 'X')) {
        base = 16;
        p += 2;
    } else if (text[p] == '0') {
        base = 8;
    }
    unsigned long long v = 0;
    size_t digitsStart = p;
    // The check on d ends the loop at a digit too big for the base, and the name check further
    // down rejects what is left: "12ab" stops at 'a', "08" at '8', and both are bad numbers.
    while (p < text.size() && std::isxdigit(static_cast<unsigned char>(text[p]))) {
        char h = static_cast<char>(std::tolower(static_cast<unsigned char>(text[p])));
        unsigned d = h <= '9' ? h - '0' : h - 'a' + 10;
        if (d >= base)
            break;
        v = v * base + d;
        // Checked after each digit, so v is at most 0xFFFFFFFF before the next multiplication and
        // cannot overflow. 4294967295 passes, 4294967296 fails.
        if (v > 0xFFFFFFFFull)
            fail(file, line, "number too large");
        ++p;
    }
    if (base == 16 && p == digitsStart)
        fail(file, line, "bad number");
    while (p < text.size() && std::string_view("uUlL").find(text[p]) != std::string_view::npos)
        ++p;
    if (p < text.size() && IsNameChar(text[p]))
        fail(file, line, "bad number");
    token.text = std::string(text.substr(start, p - start));
    token.number = static_cast<long long>(v);
    return p;
}

} // namespace platform
