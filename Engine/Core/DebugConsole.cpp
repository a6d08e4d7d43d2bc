/*
 * Keeps the console model in the shared ConsoleTextBuffer: transcript, input line, history ring,
 * recall index and visible flag. Lines arrive from the terminal (SubmitInputLine, RecallPrevious,
 * RecallNext, Paste) or from the host (DropFiles, MenuCommand). RunLine echoes each line into the
 * transcript, then passes it to the command system found through Globals, which can be absent.
 * Print records text only while the console is created and visible, and forwards it to the
 * terminal. Create must come before anything can print; after Retire, Create and Show return
 * early.
 */
#include "Core/DebugConsole.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "Core/CommandSystem.h"
#include "Core/ConsoleTerminal.h"
#include "Core/ConsoleTextBuffer.h"
#include "Core/Globals.h"
#include "Core/ZelLogMng.h"
#include "Platform/Win32/Win32Shell.h"

namespace Zel {
namespace {

CommandSystem* Commands() {
    // Can be null; every caller checks before use.
    return Globals::Find(&Globals::GetCommandSystem);
}

// Every CR and every LF becomes a CR LF of its own, except that an LF CR pair becomes one.
std::string ToTranscriptLineEnds(std::string_view text, std::size_t limit) {
    std::string converted;
    converted.reserve(text.size() + 16);
    // The limit is checked before each character, so a final CR LF can leave converted one past
    // it; the cut below trims that.
    for (std::size_t i = 0; i < text.size() && converted.size() < limit; ++i) {
        const char c = text[i];
        if (c == '\n' || c == '\r') {
            // "a\n\rb" becomes "a\r\nb", but "a\r\nb" becomes "a\r\n\r\nb", since CR and LF each
            // get a pair of their own.
            if (c == '\n' && i + 1 < text.size() && text[i + 1] == '\r')
                ++i;
            converted += "\r\n";
        } else {
            converted += c;
        }
    }
    if (converted.size() > limit)
        converted.resize(limit);
    return converted;
}

}  // namespace

DebugConsole::DebugConsole(ConsoleTextBuffer& buffer) : buffer_(buffer) {
    // Leaves created false so that the first Create goes ahead.
    buffer_.created = false;
}

DebugConsole::~DebugConsole() = default;

void DebugConsole::Create() {
    if (buffer_.created || retired_)
        return;
    buffer_.created = true;
    terminal_ = std::make_unique<ConsoleTerminal>(*this);
    buffer_.output = ">";
    buffer_.historyCount = 0;
    buffer_.recallIndex = 0;
    // The terminal now exists, so this really clears visible; the console stays hidden until Show.
    ShowConsole(0);
}

void DebugConsole::Show() {
    if (buffer_.created && !retired_)
        ShowConsole(1);
}

void DebugConsole::Retire() {
    // Hides before dropping the terminal, because ShowConsole changes nothing once terminal_ is
    // null.
    ShowConsole(0);
    terminal_.reset();
    retired_ = true;
}

void DebugConsole::ShowConsole(int mode) {
    // Before Create and after Retire there is no terminal, so visible is left alone; mode 2
    // changes nothing here either.
    if (!terminal_)
        return;
    if (mode == 1)
        buffer_.visible = true;
    if (mode == 0)
        buffer_.visible = false;
}

void DebugConsole::Print(const char* text) {
    // Text printed while hidden is dropped, not queued.
    if (!buffer_.created || !buffer_.visible || !text)
        return;
    std::string_view view(text);
    // Keeps the tail: a 20000-character text keeps its last 16383 characters.
    if (view.size() > kMaxPrintedText)
        view = view.substr(view.size() - kMaxPrintedText);
    const std::string converted = ToTranscriptLineEnds(view, kMaxConvertedText);
    buffer_.printedChars += static_cast<std::uint32_t>(converted.size());
    // For example, printedChars of 28000 plus 1000 new characters reaches 29000, which is at least
    // 28673, so the transcript becomes just the new text and the count restarts at 1000.
    if (buffer_.printedChars < kTranscriptLimit) {
        buffer_.output += converted;
    } else {
        buffer_.output = converted;
        buffer_.printedChars = static_cast<std::uint32_t>(converted.size());
    }
    if (terminal_)
        terminal_->Show(converted);
}

void DebugConsole::Printf(const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    // Formatted text longer than 1023 characters is cut to fit the buffer.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    Print(text);
}

void DebugConsole::Clear() {
    buffer_.output.clear();
}

void DebugConsole::SetInputText(const char* text) {
    buffer_.inputText = text ? text : "";
    // Keeps at most 255 characters.
    if (buffer_.inputText.size() >= kMaxInputLine)
        buffer_.inputText.resize(kMaxInputLine - 1);
}

void DebugConsole::RunLine(const std::string& line) {
    // The line is echoed before it runs, so the command's output follows it in the transcript.
    Print(line.c_str());
    if (CommandSystem* commands = Commands())
        commands->ExecuteCommand(line.c_str());
}

void DebugConsole::SubmitInputLine() {
    if (buffer_.inputText.empty())
        return;
    // historyCount keeps growing; the slot is historyCount modulo kHistorySize, so a newer line
    // overwrites the oldest.
    buffer_.history[buffer_.historyCount % ConsoleTextBuffer::kHistorySize] = buffer_.inputText;
    ++buffer_.historyCount;
    // The recall index points past the newest line, so the first Up shows that line.
    buffer_.recallIndex = buffer_.historyCount;
    const std::string line = buffer_.inputText + "\n";
    buffer_.inputText.clear();
    RunLine(line);
}

void DebugConsole::ShowRecalled() {
    buffer_.recallLine = buffer_.history[buffer_.recallIndex % ConsoleTextBuffer::kHistorySize];
    buffer_.inputText = buffer_.recallLine;
}

void DebugConsole::RecallPrevious() {
    // Up steps back only while the index stays inside the ring's reach and above zero. At the
    // oldest reachable line it stays put and shows that line again.
    if (buffer_.historyCount - buffer_.recallIndex < ConsoleTextBuffer::kHistorySize &&
        buffer_.recallIndex > 0)
        --buffer_.recallIndex;
    ShowRecalled();
}

void DebugConsole::RecallNext() {
    // At the newest position Down does nothing and leaves the input line as it is.
    if (buffer_.recallIndex == buffer_.historyCount)
        return;
    ++buffer_.recallIndex;
    ShowRecalled();
}

void DebugConsole::Paste(const char* clipboardText) {
    if (!clipboardText)
        return;
    std::string text(clipboardText);
    if (text.size() > kMaxPastedText)
        text.resize(kMaxPastedText);
    // Each pasted line runs on its own, as in a command file: run as one line, the second line's
    // words would become the first one's value ("off\rdraw" switches on).
    std::size_t start = 0;
    // A CR LF yields an empty piece, which is skipped: "a\r\nb" runs "a\n", then "b\n".
    while (start < text.size()) {
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos)
            end = text.size();
        if (end > start)
            RunLine(text.substr(start, end - start) + "\n");
        start = end + 1;
    }
}

void DebugConsole::DropFiles(const std::vector<std::string>& paths) {
    CommandSystem* commands = Commands();
    if (!commands)
        return;
    for (const std::string& path : paths)
        commands->ExecuteCommandFile(path.substr(0, kMaxInputLine).c_str());
}

void DebugConsole::MenuCommand(int id) {
    if (id == kMenuOpenLog) {
        CopyTranscriptToClipboard();
        OpenLogFile();
        return;
    }
    CommandSystem* commands = Commands();
    if (!commands)
        return;
    if (id == kMenuClear) {
        commands->ExecuteCommand("cls");
    } else if (id == kMenuShowCommands) {
        // Echoed as if typed, because ExecuteCommand does not print the line itself.
        Print("/?\n");
        commands->ExecuteCommand("/?");
    }
}

void DebugConsole::CopyTranscriptToClipboard() {
    const std::string& text = buffer_.output;
    // One extra byte holds the terminator for CF_TEXT.
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, text.size() + 1);
    if (!memory)
        return;
    if (void* bytes = GlobalLock(memory)) {
        std::memcpy(bytes, text.c_str(), text.size() + 1);
        GlobalUnlock(memory);
    }
    // If the clipboard cannot be opened, the memory is still ours and is freed here.
    if (!OpenClipboard(nullptr)) {
        GlobalFree(memory);
        return;
    }
    EmptyClipboard();
    // The clipboard owns the memory once it took it.
    if (!SetClipboardData(CF_TEXT, memory))
        GlobalFree(memory);
    CloseClipboard();
}

void DebugConsole::OpenLogFile() {
    ZelLogMng* log = Globals::Find(&Globals::GetLogManager);
    if (!log)
        return;
    std::string path = log->GetLogFilePath();
    const std::size_t slash = path.rfind('/');
    // Only the last slash is turned around.
    if (slash != std::string::npos)
        path[slash] = '\\';
    ShellExecuteA(nullptr, "open", path.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

void DebugConsole::PollTerminal() {
    // While the console is hidden, standard input is not read.
    if (terminal_ && buffer_.visible)
        terminal_->Poll();
}

}  // namespace Zel
