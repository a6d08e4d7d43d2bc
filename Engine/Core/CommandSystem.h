// The command system (Globals::GetCommandSystem): the table of debug commands, the line
// dispatcher, the command-script runner behind "EngineConfig.txt" and the "open" command, and the
// writer of the console's input history. Each line's status and a prompt go to the debug console
// (dropped while it is hidden). Host thread.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "Core/ICommandSystem.h"

namespace Zel {

class IDebugCommand;

class CommandSystem final : public ICommandSystem {
public:
    // Command files opened from command files nest at most this deep; a deeper one fails.
    static constexpr int kMaxFileDepth = 8;
    // One outermost command file and the files it opens, at any depth, are at most this many
    // files in all; a further one fails unread.
    static constexpr int kMaxFilesPerRun = 64;

    // An empty table; GlobalConfigManager::SetDefaults fills it.
    CommandSystem();
    ~CommandSystem();
    CommandSystem(const CommandSystem&) = delete;
    CommandSystem& operator=(const CommandSystem&) = delete;

    // The command's name is matched in any case and its arguments are passed as given; "/?" lists
    // the commands, "show status" their values, "cls" clears the console, anything else goes to
    // the command of its first word. Prints the status text and the prompt ">".
    bool ExecuteCommand(const char* line) override;
    // Runs every line of at least two characters (lines end at "\n", "\r\n" or a lone "\r"; a last
    // line without an end included, a leading UTF-8 byte-order mark skipped) and answers whether
    // the file could be read and every line succeeded. A line holding a zero byte is not run and
    // makes the answer false.
    bool ExecuteCommandFile(const char* fileName) override;
    // Writes the console's input history, oldest line first, skipping empty slots and lines whose
    // command is "/?", "show", "cls", "open" or "write".
    bool SaveCommandFile(const char* fileName);
    int ShowHelp();
    int ShowStatus();
    // Builds the seven commands afresh (a name already present is replaced).
    void RegisterDefaultCommands();

    IDebugCommand* FindCommand(const std::string& name) const;

    // The renderer went (Globals::Shutdown): the commands would reach switches and managers that
    // are gone, so every line and file is refused from now on, with a line in the log.
    void Retire() { retired_ = true; }

    // Drops the line end (every final CR, LF, blank and tab) and splits at the first run of blanks
    // (spaces, tabs) into the lower-cased name and the argument text as given; false when nothing
    // remains.
    static bool SplitCommandLine(const std::string& line, std::string& name,
                                 std::string& arguments);
    static bool IsExcludedFromHistory(const std::string& line);

private:
    int Dispatch(const std::string& line);

    std::map<std::string, std::unique_ptr<IDebugCommand>> commands_;
    int fileDepth_ = 0;
    int filesRun_ = 0;  // files opened since the outermost one began, that one included
    bool retired_ = false;
};

}  // namespace Zel
