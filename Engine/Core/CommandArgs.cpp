/*
 * Splits a debug command's argument text at spaces or tabs into a lower-cased variable and the
 * value word after it, which decides on or off.
 */
#include "Core/CommandArgs.h"

#include "Core/PathUtils.h"

namespace Zel {

bool IsCommandBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view SkipCommandBlanks(std::string_view text) {
    std::size_t first = 0;
    while (first < text.size() && IsCommandBlank(text[first])) ++first;
    return text.substr(first);
}

std::size_t FindCommandBlank(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i)
        if (IsCommandBlank(text[i]))
            return i;
    return std::string_view::npos;
}

CommandArgs ParseCommandArgs(std::string_view text) {
    CommandArgs args;
    const std::size_t blank = FindCommandBlank(text);
    args.variable = LowerAscii(text.substr(0, blank));
    const std::string_view rest =
        blank == std::string_view::npos ? text : SkipCommandBlanks(text.substr(blank));
    args.valueWord = std::string(rest.substr(0, FindCommandBlank(rest)));
    // Only this test lowers the word; valueWord keeps its case, and any other word leaves on at 1.
    if (LowerAscii(args.valueWord) == "off") {
        args.on = 0;
    } else {
        args.valueText = args.valueWord;
    }
    return args;
}

}  // namespace Zel
