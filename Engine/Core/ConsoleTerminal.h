// The debug console's terminal front end: standard output shows what the console prints, and
// lines typed on standard input are entered into the console. Polled on the host's thread (each
// IRender::FrameBegin); it never waits for input.
//
// A line-mode terminal hands over whole lines, keys included: the arrow keys typed before Enter
// (ESC [ A / ESC [ B, or ESC O A / ESC O B) walk the history as the console's arrows do, and what
// follows them replaces the recalled line, so Up then Enter runs the previous line again. A
// bracketed paste (ESC [ 200 ~ text ESC [ 201 ~) is the console's paste: the text runs as one
// line and does not enter the history.
#pragma once

#include <string>
#include <string_view>

#include "Platform/Win32/Win32Types.h"

namespace Zel {

class DebugConsole;

class ConsoleTerminal {
public:
    explicit ConsoleTerminal(DebugConsole& console);
    ConsoleTerminal(const ConsoleTerminal&) = delete;
    ConsoleTerminal& operator=(const ConsoleTerminal&) = delete;

    // Reads what standard input holds and feeds it.
    void Poll();
    // Enters every complete line of the text (a partial last line, or a paste without its end
    // mark, waits for the rest); "\r" before a line feed is dropped.
    void Feed(std::string_view text);
    // Shows converted console text (CR LF) on standard output with plain line feeds.
    void Show(std::string_view text);

private:
    // One typed line: its leading arrow keys recall, the rest (when any) replaces the line.
    void EnterLine(std::string_view line);

    DebugConsole& console_;
    HANDLE input_;
    HANDLE output_;
    std::string pending_;
};

}  // namespace Zel
