// The command system a host tool reaches through the proxy factory: it runs the library's command
// lines ("/?" lists them) and command files. Owned by the library; after DeleteRenderer it stays
// where the host holds it and refuses every line and file (false, logged). Host thread.
#pragma once

namespace ZelI {

class ICommandSystem {
public:
    // Runs one line; true when its status is 0.
    virtual bool ExecuteCommand(const char* line) = 0;
    // Runs every line of a text file (ended by "\n", "\r\n" or "\r"); true when the file was read
    // and every line ran. A line holding a zero byte is not run, and the answer is false.
    virtual bool ExecuteCommandFile(const char* fileName) = 0;

protected:
    ~ICommandSystem() = default;
};

}  // namespace ZelI
