/*
 * Reads what standard input holds without blocking, keeps the bytes in pending_, and splits them
 * into bracketed pastes and typed lines for the DebugConsole; Show writes the console's text back
 * to standard output. Feed handles a paste that starts before the next line feed first, so line
 * feeds inside pasted text reach the console as one paste. EnterLine turns the arrow sequences at
 * the start of a line into history recalls before submitting what remains.
 */
#include "Core/ConsoleTerminal.h"

#include "Core/DebugConsole.h"
#include "Platform/Win32/Win32System.h"

namespace Zel {

ConsoleTerminal::ConsoleTerminal(DebugConsole& console)
    : console_(console),
      input_(GetStdHandle(STD_INPUT_HANDLE)),
      output_(GetStdHandle(STD_OUTPUT_HANDLE)) {}

void ConsoleTerminal::Poll() {
    DWORD available = 0;
    // With no input events waiting, Poll returns at once, so a frame is not held up by the
    // terminal.
    if (!GetNumberOfConsoleInputEvents(input_, &available) || available == 0)
        return;
    std::string bytes(available, '\0');
    DWORD read = 0;
    if (!ReadConsoleA(input_, bytes.data(), available, &read, nullptr))
        return;
    // Fewer bytes than requested may arrive; the buffer is cut to what was read.
    bytes.resize(read);
    Feed(bytes);
}

namespace {

constexpr std::string_view kPasteBegin = "\x1b[200~";
constexpr std::string_view kPasteEnd = "\x1b[201~";

// The length of the arrow key at the start of text and whether it is Up; 0 for none.
std::size_t ArrowKey(std::string_view text, bool* up) {
    if (text.size() < 3 || text[0] != '\x1b' || (text[1] != '[' && text[1] != 'O'))
        return 0;
    if (text[2] != 'A' && text[2] != 'B')
        return 0;
    *up = text[2] == 'A';
    return 3;
}

}  // namespace

void ConsoleTerminal::Feed(std::string_view text) {
    pending_.append(text);
    for (;;) {
        const std::size_t newline = pending_.find('\n');
        const std::size_t paste = pending_.find(kPasteBegin);
        // A paste mark before the first line feed goes first; otherwise the line feeds inside the
        // pasted text would split it into typed lines.
        if (paste != std::string::npos && (newline == std::string::npos || paste < newline)) {
            // Typed text before the paste stays in the line being typed.
            const std::size_t end = pending_.find(kPasteEnd, paste + kPasteBegin.size());
            // Without its end mark the paste stays in pending_ until a later Feed brings the rest.
            if (end == std::string::npos)
                return;
            const std::size_t from = paste + kPasteBegin.size();
            const std::string pasted = pending_.substr(from, end - from);
            // The marks and the text go together. Bytes typed before the paste stay and join the
            // line that follows: "ab", a paste of "x" and "c\n" give the paste "x", then the line
            // "abc".
            pending_.erase(paste, end + kPasteEnd.size() - paste);
            console_.Paste(pasted.c_str());
            continue;
        }
        if (newline == std::string::npos)
            return;
        std::string line = pending_.substr(0, newline);
        // The +1 also removes the line feed.
        pending_.erase(0, newline + 1);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        EnterLine(line);
    }
}

void ConsoleTerminal::EnterLine(std::string_view line) {
    bool recalled = false;
    bool up = false;
    // Each pass strips one three-byte arrow sequence, so two Ups step back two lines.
    while (const std::size_t length = ArrowKey(line, &up)) {
        if (up)
            console_.RecallPrevious();
        else
            console_.RecallNext();
        recalled = true;
        line.remove_prefix(length);
    }
    // The recalled line stands in the input, all of it selected: typing replaces it.
    if (!recalled || !line.empty())
        console_.SetInputText(std::string(line).c_str());
    // Runs whatever the input line now holds, which is the recalled line when only arrows were
    // typed.
    console_.SubmitInputLine();
}

void ConsoleTerminal::Show(std::string_view text) {
    std::string plain;
    plain.reserve(text.size());
    // Only a CR followed by LF is dropped; a lone CR is written as it is.
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
            plain += text[i];
    DWORD written = 0;
    WriteConsoleA(output_, plain.data(), static_cast<DWORD>(plain.size()), &written, nullptr);
}

}  // namespace Zel
