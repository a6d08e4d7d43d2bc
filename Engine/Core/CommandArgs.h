// The argument text of a debug command, parsed: "<variable> <value word> ...".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace Zel {

struct CommandArgs {
    std::string variable;
    std::string valueWord;
    std::int32_t on = 1;  // 0 only for the value word "off"
    float floatValue = 0.0f;
    std::string valueText;  // the value word, empty for "off"
};

// Blanks are spaces and tabs; a run of them separates two words as one does.
bool IsCommandBlank(char c);
// The text from its first character that is no blank.
std::string_view SkipCommandBlanks(std::string_view text);
// The position of the first blank, npos without one.
std::size_t FindCommandBlank(std::string_view text);

// The variable is the first word (all of the text without a blank), lower-cased; the value word
// is the word after it, or the whole text when there is no blank, as given (it may name a file).
// Only "off", in any case, switches off: "draw actor" alone, "draw actor on" and "draw actor 0"
// all switch on; "draw actor    off", aligned in columns, switches off as "draw actor off" does.
CommandArgs ParseCommandArgs(std::string_view text);

}  // namespace Zel
