/*
 * Turns HLSL source into one token stream with C-style preprocessing. Run lexes the main file
 * through ProcessFile, which keeps ordinary tokens while the condition stack says the text is
 * active and passes each '#' line to Directive. Directives push and pop that stack, define and
 * undefine macros, and open includes through the include handler, which recurses into ProcessFile.
 * Expand replaces macro uses with help from CollectArguments and Substitute. #if lines go through
 * EvaluateCondition to ConditionParser. Limits on include depth, file count, expansion depth,
 * output size and #if nesting bound the work.
 */
#include "Platform/D3DX9/Hlsl/Preprocessor.h"

#include <charconv>
#include <cstring>
#include <limits>
#include <string_view>

#include "Platform/D3DX9/Hlsl/Lexer.h"
#include "Platform/D3DX9/Hlsl/OperatorPrecedence.h"

namespace Hlsl {

namespace {

// DoInclude refuses an include from a file at this depth. The main file is depth 0, so at most 32
// levels of included files open.
constexpr int kMaxIncludeDepth = 32;
// The depth alone does not bound the work: a file that includes itself on two lines would open
// 2^32 files. No effect of the engine opens more than a few dozen.
constexpr std::size_t kMaxIncludedFiles = 1024;
// Once the disabled set holds more than this many macros, Expand copies further names unexpanded.
constexpr int kMaxExpansionDepth = 200;
// Once the output passes 2^19 tokens, Expand reports once and tooLarge_ stops all further
// expansion.
constexpr std::size_t kMaxTokens = 1u << 19;
// Each prefix operator, parenthesis and "?" of an #if expression costs a few stack frames; the
// same limit as the expression parser keeps a line of thousands of them from ending the process.
constexpr int kMaxConditionNesting = 200;
// 2^63: the first value a long long cannot hold.
constexpr double kConditionValueLimit = 9223372036854775808.0;

// String tokens are stored without their quotes, so they are put back for joined text and
// messages.
std::string Spell(const Token& t) {
    if (t.kind == TokenKind::String)
        return "\"" + t.text + "\"";
    return t.text;
}

// The tokens' spelling, a blank between two tokens where the source had white space.
std::string Join(const std::vector<Token>& tokens, std::size_t first) {
    std::string text;
    for (std::size_t i = first; i < tokens.size(); ++i) {
        // The first token never gets a leading blank, so #error's joined text starts with its
        // first word.
        if (i > first && tokens[i].spaceBefore)
            text += ' ';
        text += Spell(tokens[i]);
    }
    return text;
}

// The value of a number in #if: an integer exactly as written (the token's double loses digits
// past 2^53), a float truncated. False for a value a long long cannot hold: casting it would be
// undefined, and C refuses such a constant too.
bool ConditionValue(const Token& t, long long& value) {
    if (t.kind == TokenKind::Float) {
        // The negated test also refuses NaN. For example, 1.5 truncates to 1, while 1e19 is
        // refused.
        if (!(t.number < kConditionValueLimit))
            return false;
        value = static_cast<long long>(t.number);
        return true;
    }
    std::string_view digits = t.text;
    // Integer suffixes are dropped, so 10UL parses as 10.
    while (!digits.empty() && std::strchr("uUlL", digits.back()) != nullptr)
        digits.remove_suffix(1);
    int base = 10;
    // 0x1F is read as hex 31 and 017 as octal 15. A lone 0 stays decimal.
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        base = 16;
        digits.remove_prefix(2);
    } else if (digits.size() > 1 && digits[0] == '0') {
        base = 8;
    }
    unsigned long long parsed = 0;
    const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), parsed, base);
    // A value above the long long range, for example 0xFFFFFFFFFFFFFFFF, is refused rather than
    // wrapped.
    if (result.ec != std::errc() ||
        parsed > static_cast<unsigned long long>(std::numeric_limits<long long>::max()))
        return false;
    value = static_cast<long long>(parsed);
    return true;
}

// A small integer expression evaluator for #if, over already expanded tokens.
class ConditionParser {
public:
    ConditionParser(const std::vector<Token>& tokens, Diagnostics& diagnostics)
        : tokens_(tokens), diagnostics_(diagnostics) {}

    // Parses one whole expression, and leftover tokens are a syntax error. After any failure the
    // result is 0, so the branch is not taken.
    long long Run() {
        long long v = Ternary();
        if (!failed_ && pos_ < tokens_.size())
            Fail(tokens_[pos_]);
        return failed_ ? 0 : v;
    }

private:
    // Null past the end. Callers treat that as a missing operand or a missing delimiter.
    const Token* Peek() const { return pos_ < tokens_.size() ? &tokens_[pos_] : nullptr; }
    bool Accept(const char* p) {
        const Token* t = Peek();
        if (t != nullptr && t->IsPunct(p)) {
            ++pos_;
            return true;
        }
        return false;
    }
    // Only the first error of an expression is reported. Later failures just leave failed_ set.
    void Fail(const Token& t) {
        if (failed_)
            return;
        failed_ = true;
        diagnostics_.Error(t.location, 1000,
                           "syntax error in #if expression near '" + Spell(t) + "'");
    }
    // Counts one level of nesting for its scope; past the limit the expression is refused.
    class Nesting {
    public:
        // Made on entry to each nested construct and destroyed on leaving it, so depth_ is the
        // current recursion depth. Callers must check failed_ right after making one.
        Nesting(ConditionParser& parser, const Token& at) : parser_(parser) {
            if (++parser_.depth_ > kMaxConditionNesting && !parser_.failed_) {
                parser_.failed_ = true;
                parser_.diagnostics_.Error(at.location, 1000, "#if expression nested too deeply");
            }
        }
        ~Nesting() { --parser_.depth_; }
        Nesting(const Nesting&) = delete;
        Nesting& operator=(const Nesting&) = delete;

    private:
        ConditionParser& parser_;
    };

    // Right-associative: a ? b : c ? d : e reads as a ? b : (c ? d : e). Both branches are always
    // evaluated, so a division by zero in the unused branch still fails the line.
    long long Ternary() {
        long long c = Binary(0);
        if (Accept("?")) {
            Nesting nesting(*this, tokens_[pos_ - 1]);
            if (failed_)
                return 0;
            long long a = Ternary();
            if (!Accept(":")) {
                if (Peek() != nullptr)
                    Fail(*Peek());
                else
                    failed_ = true;
                return 0;
            }
            long long b = Ternary();
            return c ? a : b;
        }
        return c;
    }
    // Precedence climbing. Only operators above minLevel are taken here, and the right operand is
    // parsed at the operator's own level, so equal levels group to the left. For 8 - 2 - 1, the
    // first '-' takes only 2, which gives (8 - 2) - 1 = 5. Punctuation at level 0 ends the chain
    // and is left to the caller.
    long long Binary(int minLevel) {
        long long lhs = Unary();
        while (!failed_) {
            const Token* t = Peek();
            if (t == nullptr || t->kind != TokenKind::Punct)
                break;
            int level = BinaryPrecedence(t->text);
            if (level == 0 || level <= minLevel)
                break;
            std::string op = t->text;
            Token opToken = *t;
            ++pos_;
            long long rhs = Binary(level);
            // The right side is already computed, so || and && do not short-circuit. For example,
            // 0 && 1/0 still reports division by zero. + - * and << work in unsigned long long, so
            // overflow wraps instead of being undefined. A shift count that is negative or 63 and
            // above gives 0.
            if (op == "||")
                lhs = lhs || rhs;
            else if (op == "&&")
                lhs = lhs && rhs;
            else if (op == "|")
                lhs |= rhs;
            else if (op == "^")
                lhs ^= rhs;
            else if (op == "&")
                lhs &= rhs;
            else if (op == "==")
                lhs = lhs == rhs;
            else if (op == "!=")
                lhs = lhs != rhs;
            else if (op == "<")
                lhs = lhs < rhs;
            else if (op == ">")
                lhs = lhs > rhs;
            else if (op == "<=")
                lhs = lhs <= rhs;
            else if (op == ">=")
                lhs = lhs >= rhs;
            else if (op == "<<")
                lhs = (rhs >= 0 && rhs < 63)
                          ? static_cast<long long>(static_cast<unsigned long long>(lhs) << rhs)
                          : 0;
            else if (op == ">>")
                lhs = (rhs >= 0 && rhs < 63) ? lhs >> rhs : 0;
            else if (op == "+")
                lhs = static_cast<long long>(static_cast<unsigned long long>(lhs) +
                                             static_cast<unsigned long long>(rhs));
            else if (op == "-")
                lhs = static_cast<long long>(static_cast<unsigned long long>(lhs) -
                                             static_cast<unsigned long long>(rhs));
            else if (op == "*")
                lhs = static_cast<long long>(static_cast<unsigned long long>(lhs) *
                                             static_cast<unsigned long long>(rhs));
            else if (op == "/" || op == "%") {
                // LLONG_MIN / -1 is also refused, since its quotient does not fit and is undefined
                // in C++. It gets the same message as a zero divisor.
                if (rhs == 0 || (rhs == -1 && lhs == (-9223372036854775807LL - 1))) {
                    diagnostics_.Error(opToken.location, 1000,
                                       "division by zero in #if expression");
                    failed_ = true;
                    return 0;
                }
                // Division truncates toward zero: -7 / 2 is -3 and -7 % 2 is -1.
                lhs = op == "/" ? lhs / rhs : lhs % rhs;
            }
        }
        return lhs;
    }
    // Reads a number, a name, or a prefix operator or parenthesis applied to a further operand.
    long long Unary() {
        const Token* t = Peek();
        if (t == nullptr) {
            if (!failed_) {
                failed_ = true;
                Token end;
                // Points at the last token of the line, or at a default location when the line is
                // empty.
                end.location = tokens_.empty() ? SourceLocation{} : tokens_.back().location;
                diagnostics_.Error(end.location, 1000, "missing value in #if expression");
            }
            return 0;
        }
        if (t->kind == TokenKind::Integer || t->kind == TokenKind::Float) {
            ++pos_;
            long long value = 0;
            if (!ConditionValue(*t, value)) {
                failed_ = true;
                diagnostics_.Error(t->location, 1000,
                                   "number out of range in #if expression: '" + t->text + "'");
                return 0;
            }
            return value;
        }
        if (t->kind == TokenKind::Identifier) {
            ++pos_;
            // Names still present after expansion are not macros. Only 'true' counts as 1, so
            // false and FOO both give 0.
            return t->text == "true" ? 1 : 0;  // an unknown name counts as 0
        }
        // Numbers and names return above without counting, so only prefix operators and
        // parentheses add nesting.
        Nesting nesting(*this, *t);
        if (failed_)
            return 0;
        if (Accept("!"))
            return !Unary();
        if (Accept("~"))
            return ~Unary();
        // Negated through unsigned, so -LLONG_MIN wraps to itself instead of overflowing.
        if (Accept("-"))
            return static_cast<long long>(0ULL - static_cast<unsigned long long>(Unary()));
        if (Accept("+"))
            return Unary();
        if (Accept("(")) {
            long long v = Ternary();
            // An unclosed parenthesis fails the expression; Run then discards the value returned
            // here.
            if (!Accept(")")) {
                if (Peek() != nullptr)
                    Fail(*Peek());
                else
                    failed_ = true;
            }
            return v;
        }
        Fail(*t);
        return 0;
    }

    const std::vector<Token>& tokens_;
    Diagnostics& diagnostics_;
    std::size_t pos_ = 0;
    int depth_ = 0;
    bool failed_ = false;
};

}  // namespace

// includes may be null, in which case every #include fails to open.
Preprocessor::Preprocessor(Diagnostics& diagnostics, IIncludeHandler* includes)
    : diagnostics_(diagnostics), includes_(includes) {}

// Predefined macros are always object-like. Their text is lexed into a throwaway diagnostics sink,
// so a bad value reports nothing. The lexer's closing End token is dropped from the body.
void Preprocessor::Define(const MacroDefinition& macro) {
    Diagnostics scratch;
    Lexer lexer(macro.value, 0, scratch);
    Macro m;
    m.body = lexer.Run();
    m.body.pop_back();
    macros_[macro.name] = std::move(m);
}

// Each Conditional records whether its parent was active, so checking the top entry covers all
// enclosing ones.
bool Preprocessor::Active() const {
    return conditions_.empty() || conditions_.back().active;
}

// Macros are not reset here, so definitions made in one Run are still there for the next.
std::vector<Token> Preprocessor::Run(const std::string& fileName, const std::string& text) {
    output_.clear();
    ProcessFile(fileName, text, nullptr, 0);
    while (!conditions_.empty()) {
        diagnostics_.Error(conditions_.back().at, 1000, "unexpected end of file: missing #endif");
        conditions_.pop_back();
    }
    Token end;
    end.kind = TokenKind::End;
    end.location = output_.empty() ? SourceLocation{0, 1, 1} : output_.back().location;
    output_.push_back(end);
    return std::move(output_);
}

// buffer identifies the including file to the handler. The main file passes null, so its own text
// address is used; included files pass the handler's data pointer.
void Preprocessor::ProcessFile(const std::string& name, const std::string& text, const void* buffer,
                               int depth) {
    std::uint32_t file = diagnostics_.AddFile(name);
    Lexer lexer(text, file, diagnostics_);
    TokenList tokens = lexer.Run();
    // Conditions opened in this file must close in it. Any still open at its end are reported and
    // popped here so they do not leak into the includer.
    std::size_t conditionDepth = conditions_.size();
    TokenList pending;
    auto flush = [&] {
        if (pending.empty())
            return;
        std::set<std::string> disabled;
        Expand(pending, output_, disabled);
        pending.clear();
    };
    std::size_t i = 0;
    // The lexer ends its list with an End token, which stops this loop and the scan of each
    // directive line.
    while (tokens[i].kind != TokenKind::End) {
        if (tokens[i].atLineStart && tokens[i].IsPunct("#")) {
            TokenList line;
            std::size_t j = i + 1;
            while (tokens[j].kind != TokenKind::End && !tokens[j].atLineStart)
                line.push_back(tokens[j++]);
            // Pending text is expanded with the macros as they stand now, so a later #define or
            // #undef does not reach back to it.
            flush();
            if (line.empty()) {
                i = j;
                continue;  // a lone "#" is a null directive
            }
            Directive(line, buffer != nullptr ? buffer : text.data(), depth);
            i = j;
            continue;
        }
        // Inactive text is dropped, but its directives are still read, so #if/#endif nesting stays
        // tracked.
        if (Active())
            pending.push_back(tokens[i]);
        ++i;
    }
    flush();
    while (conditions_.size() > conditionDepth) {
        diagnostics_.Error(conditions_.back().at, 1000, "unexpected end of file: missing #endif");
        conditions_.pop_back();
    }
}

// Conditional directives run even in inactive text to keep the stack balanced; all other
// directives run only when active.
void Preprocessor::Directive(const TokenList& line, const void* buffer, int depth) {
    const Token& d = line[0];
    const std::string& name = d.text;
    if (name == "if" || name == "ifdef" || name == "ifndef") {
        // Starts inactive and not taken. Inside an inactive parent it stays that way for every
        // branch, since #elif and #else also require parentActive.
        Conditional c{Active(), false, false, false, d.location};
        if (c.parentActive) {
            bool value;
            if (name == "if") {
                value = EvaluateCondition(line) != 0;
            } else if (line.size() < 2 || line[1].kind != TokenKind::Identifier) {
                diagnostics_.Error(d.location, 1000, "#" + name + " needs a macro name");
                value = false;
            } else {
                // Compares "is defined" with "is #ifdef", so #ifdef is true for a defined name and
                // #ifndef for an undefined one.
                value = (macros_.count(line[1].text) != 0) == (name == "ifdef");
            }
            c.active = value;
            c.taken = value;
        }
        conditions_.push_back(c);
        return;
    }
    if (name == "elif" || name == "else" || name == "endif") {
        if (conditions_.empty()) {
            diagnostics_.Error(d.location, 1000, "#" + name + " without #if");
            return;
        }
        Conditional& c = conditions_.back();
        if (name == "endif") {
            conditions_.pop_back();
            return;
        }
        if (c.sawElse) {
            diagnostics_.Error(d.location, 1000, "#" + name + " after #else");
            return;
        }
        // taken records that some branch has already run. In #if 1 / #elif 1 / #else, only the
        // first branch is active.
        if (name == "else") {
            c.sawElse = true;
            c.active = c.parentActive && !c.taken;
            c.taken = c.taken || c.active;
        } else {
            // The expression is evaluated only when no earlier branch was taken, so errors in a
            // skipped #elif are not reported.
            bool value = c.parentActive && !c.taken && EvaluateCondition(line) != 0;
            c.active = value;
            c.taken = c.taken || value;
        }
        return;
    }
    if (!Active())
        return;
    if (name == "include") {
        DoInclude(line, buffer, depth);
    } else if (name == "define") {
        DoDefine(line);
    } else if (name == "undef") {
        // #undef of an unknown name, or with no name, does nothing.
        if (line.size() >= 2)
            macros_.erase(line[1].text);
    } else if (name == "error") {
        diagnostics_.Error(d.location, 1003, "#error: " + Join(line, 1));
    } else if (name == "pragma" || name == "line") {
        // Pragmas (pack_matrix, warning, once) change nothing here: matrices are stored by
        // element whatever their packing, and includes are cheap to read twice.
    } else {
        diagnostics_.Error(d.location, 1000, "unknown preprocessor directive '#" + name + "'");
    }
}

// A quoted name comes from the String token. For <...>, the tokens between the brackets are joined
// without spaces, and a missing '>' clears the name so the error below is reported.
void Preprocessor::DoInclude(const TokenList& line, const void* buffer, int depth) {
    const Token& d = line[0];
    std::string file;
    IncludeType type = IncludeType::Local;
    if (line.size() >= 2 && line[1].kind == TokenKind::String) {
        file = line[1].text;
    } else if (line.size() >= 3 && line[1].IsPunct("<")) {
        type = IncludeType::System;
        std::size_t i = 2;
        for (; i < line.size() && !line[i].IsPunct(">"); ++i) file += line[i].text;
        if (i == line.size())
            file.clear();
    }
    if (file.empty()) {
        diagnostics_.Error(d.location, 1000, "#include expects \"file\" or <file>");
        return;
    }
    if (depth >= kMaxIncludeDepth) {
        diagnostics_.Error(d.location, 1000, "#include nested too deeply: '" + file + "'");
        return;
    }
    // included_ grows with every opened file and is not popped here, so the cap counts every file
    // opened, not just the current chain.
    if (included_.size() >= kMaxIncludedFiles) {
        diagnostics_.Error(d.location, 1000, "#include opens too many files: '" + file + "'");
        return;
    }
    const void* data = nullptr;
    std::uint32_t bytes = 0;
    // An Open failure, or a byte count with no data, is an open error. Null data with zero bytes
    // is an empty file.
    if (includes_ == nullptr || !includes_->Open(type, file, buffer, &data, &bytes) ||
        (data == nullptr && bytes != 0)) {
        diagnostics_.Error(d.location, 1507, "failed to open source file: '" + file + "'");
        return;
    }
    std::string content(static_cast<const char*>(data), bytes);
    included_.push_back({file, content});
    // Close runs only after the included file, along with its own includes, has been fully
    // processed.
    ProcessFile(file, content, data, depth + 1);
    includes_->Close(data);
}

void Preprocessor::DoDefine(const TokenList& line) {
    if (line.size() < 2 || line[1].kind != TokenKind::Identifier) {
        diagnostics_.Error(line[0].location, 1000, "#define needs a macro name");
        return;
    }
    Macro m;
    std::size_t i = 2;
    // A parenthesis right after the name (no space) makes a function-like macro.
    if (i < line.size() && line[i].IsPunct("(") && !line[i].spaceBefore) {
        m.functionLike = true;
        ++i;
        while (i < line.size() && !line[i].IsPunct(")")) {
            if (line[i].kind == TokenKind::Identifier)
                m.params.push_back(line[i].text);
            else if (!line[i].IsPunct(",")) {
                diagnostics_.Error(line[i].location, 1000, "bad macro parameter list");
                return;
            }
            ++i;
        }
        if (i == line.size()) {
            diagnostics_.Error(line[0].location, 1000, "unterminated macro parameter list");
            return;
        }
        ++i;
    }
    // The body is stored unexpanded. A second #define of a name replaces the earlier macro without
    // a message.
    m.body.assign(line.begin() + static_cast<std::ptrdiff_t>(i), line.end());
    macros_[line[1].text] = std::move(m);
}

// 'defined X' and 'defined(X)' become 1 or 0 before expansion, so the name is never replaced by
// its macro body. line[0], the directive name, is skipped.
long long Preprocessor::EvaluateCondition(const TokenList& line) {
    TokenList raw;
    for (std::size_t i = 1; i < line.size(); ++i) {
        if (line[i].kind == TokenKind::Identifier && line[i].text == "defined") {
            std::size_t j = i + 1;
            bool paren = j < line.size() && line[j].IsPunct("(");
            if (paren)
                ++j;
            if (j >= line.size() || line[j].kind != TokenKind::Identifier) {
                diagnostics_.Error(line[i].location, 1000, "defined needs a macro name");
                return 0;
            }
            Token v = line[i];
            v.kind = TokenKind::Integer;
            v.number = macros_.count(line[j].text) != 0 ? 1.0 : 0.0;
            v.text.assign(1, v.number != 0.0 ? '1' : '0');
            raw.push_back(v);
            if (paren) {
                ++j;
                if (j >= line.size() || !line[j].IsPunct(")")) {
                    diagnostics_.Error(line[i].location, 1000, "missing ')' after defined");
                    return 0;
                }
            }
            // i moves to the name or the ')', and the loop's ++i then steps past it.
            i = j;
            continue;
        }
        raw.push_back(line[i]);
    }
    TokenList expanded;
    std::set<std::string> disabled;
    Expand(raw, expanded, disabled);
    // A line that expands to nothing, such as #if EMPTY where EMPTY has an empty body, is an error
    // and counts as false.
    if (expanded.empty()) {
        diagnostics_.Error(line[0].location, 1000, "#if with no expression");
        return 0;
    }
    ConditionParser parser(expanded, diagnostics_);
    return parser.Run();
}

// On success i ends one past the closing ')'. False means the list ran out first. Commas inside
// inner parentheses stay in the argument, so F((a,b),c) has two arguments.
bool Preprocessor::CollectArguments(const TokenList& in, std::size_t& i,
                                    std::vector<TokenList>& args) {
    // in[i] is "(".
    int depthParen = 0;
    args.assign(1, TokenList());
    for (++i; i < in.size(); ++i) {
        const Token& t = in[i];
        if (t.IsPunct("("))
            ++depthParen;
        if (t.IsPunct(")")) {
            if (depthParen == 0) {
                ++i;
                return true;
            }
            --depthParen;
        }
        if (t.IsPunct(",") && depthParen == 0) {
            args.emplace_back();
            continue;
        }
        args.back().push_back(t);
    }
    return false;
}

// Builds one use's replacement. '#' turns a parameter's raw argument into a string, and '##' glues
// the last token so far to the first token of the next piece. Any other parameter is replaced by
// its expanded argument.
Preprocessor::TokenList Preprocessor::Substitute(const Macro& macro,
                                                 const std::vector<TokenList>& args,
                                                 std::set<std::string>& disabled,
                                                 const SourceLocation& at) {
    auto paramIndex = [&](const Token& t) -> int {
        if (t.kind != TokenKind::Identifier)
            return -1;
        for (std::size_t p = 0; p < macro.params.size(); ++p)
            if (macro.params[p] == t.text)
                return static_cast<int>(p);
        return -1;
    };
    TokenList result;
    bool pasteNext = false;
    // Pasting relexes the glued spelling and succeeds only when it gives one token plus End. For
    // example, x ## 1 gives x1, while + ## / lexes as two tokens and is reported, leaving both
    // tokens in place.
    auto append = [&](TokenList piece) {
        if (pasteNext && !result.empty() && !piece.empty()) {
            std::string glued = result.back().text + piece.front().text;
            Diagnostics scratch;
            Lexer lexer(glued, at.file, scratch);
            TokenList one = lexer.Run();
            if (one.size() != 2 || scratch.HasErrors()) {
                diagnostics_.Error(at, 1000,
                                   "pasting does not give a valid token: '" + glued + "'");
            } else {
                result.back() = one[0];
                piece.erase(piece.begin());
            }
        }
        pasteNext = false;
        for (Token& t : piece) result.push_back(std::move(t));
    };
    const TokenList& body = macro.body;
    for (std::size_t k = 0; k < body.size(); ++k) {
        const Token& b = body[k];
        if (b.IsPunct("##")) {
            pasteNext = true;
            continue;
        }
        if (b.IsPunct("#") && macro.functionLike && k + 1 < body.size() &&
            paramIndex(body[k + 1]) >= 0) {
            Token s;
            s.kind = TokenKind::String;
            s.text = Join(args[static_cast<std::size_t>(paramIndex(body[k + 1]))], 0);
            append({s});
            ++k;
            continue;
        }
        int p = paramIndex(b);
        if (p >= 0 && macro.functionLike) {
            const TokenList& arg = args[static_cast<std::size_t>(p)];
            // An argument on either side of ## is used as written, not expanded.
            bool raw = pasteNext || (k + 1 < body.size() && body[k + 1].IsPunct("##"));
            if (raw) {
                append(arg);
            } else {
                TokenList expanded;
                // The argument is expanded before this macro's name is disabled, so in F(F(1)) the
                // inner F is expanded too.
                Expand(arg, expanded, disabled);
                append(std::move(expanded));
            }
            continue;
        }
        append({b});
    }
    // Every replacement token takes the location of the macro use, so errors inside an expansion
    // point at the call.
    for (Token& t : result) {
        t.location = at;
        t.atLineStart = false;
    }
    return result;
}

// Rescans each replacement with the macro's name disabled. For #define X X+1, X expands once and
// the inner X stays a name.
void Preprocessor::Expand(const TokenList& in, TokenList& out, std::set<std::string>& disabled) {
    for (std::size_t i = 0; i < in.size() && !tooLarge_;) {
        if (out.size() > kMaxTokens) {
            // Macros that double at every level would fill memory long before they end.
            if (!tooLarge_)
                diagnostics_.Error(in[i].location, 1000, "preprocessed text is too large");
            tooLarge_ = true;
            return;
        }
        const Token& t = in[i];
        auto found = t.kind == TokenKind::Identifier ? macros_.find(t.text) : macros_.end();
        if (found == macros_.end() || disabled.count(t.text) != 0 ||
            disabled.size() > kMaxExpansionDepth) {
            out.push_back(t);
            ++i;
            continue;
        }
        const Macro& m = found->second;
        std::string name = t.text;
        SourceLocation at = t.location;
        TokenList body;
        if (m.functionLike) {
            std::size_t j = i + 1;
            if (j >= in.size() || !in[j].IsPunct("(")) {
                out.push_back(t);  // a function-like macro's name alone stays a name
                ++i;
                continue;
            }
            std::vector<TokenList> args;
            // An unterminated call reports an error and abandons the rest of this token list.
            if (!CollectArguments(in, j, args)) {
                diagnostics_.Error(at, 1000,
                                   "unexpected end of file in macro '" + name + "' expansion");
                return;
            }
            // For a macro with no parameters, F() gives one empty argument from CollectArguments,
            // which counts as none.
            if (m.params.empty() && args.size() == 1 && args[0].empty())
                args.clear();
            if (args.size() != m.params.size()) {
                diagnostics_.Error(at, 1000,
                                   "macro '" + name + "' expects " +
                                       std::to_string(m.params.size()) + " arguments");
                // On a count mismatch the whole call, name and arguments, is left out of the
                // output.
                i = j;
                continue;
            }
            body = Substitute(m, args, disabled, at);
            i = j;
        } else {
            body = Substitute(m, {}, disabled, at);
            ++i;
        }
        disabled.insert(name);
        Expand(body, out, disabled);
        disabled.erase(name);
    }
}

}  // namespace Hlsl
