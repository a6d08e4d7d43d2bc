/*
 * Routes a debug command's named variables to the config manager. Switch, float and text tables
 * map each name to an index there. Execute parses the argument text and Apply sets the match, and
 * Describe and ListStatus write one line per name. With no config manager the listings add
 * nothing, and a known name still answers COMMAND_OK without setting anything.
 */
#include "Core/IDebugCommand.h"

#include <cstdio>

#include "Core/GlobalConfigManager.h"
#include "Core/Globals.h"

namespace Zel {
namespace {

constexpr std::size_t kLineBufferSize = 512;

GlobalConfigManager* Switches() {
    return Globals::Find(&Globals::GetConfigManager);
}

// snprintf cuts a longer line to 511 characters plus the terminator, so a long description is
// truncated rather than overrunning the buffer.
template <class... Args>
std::string Line(const char* format, Args... args) {
    char buffer[kLineBufferSize];
    std::snprintf(buffer, sizeof buffer, format, args...);
    return buffer;
}

}  // namespace

int IDebugCommand::Execute(const std::string& argumentText) {
    return Apply(ParseCommandArgs(argumentText));
}

void IDebugCommand::Describe(std::vector<std::string>& lines) const {
    const GlobalConfigManager* config = Switches();
    if (!config)
        return;
    for (const auto& [name, index] : switchVariables_)
        lines.push_back(
            Line("  %s (on/off) :%s", name.c_str(), config->GetSwitchDescription(index).c_str()));
    for (const auto& [name, index] : floatVariables_)
        lines.push_back(Line("  %s (float value) :%s", name.c_str(),
                             config->GetFloatDescription(index).c_str()));
    for (const auto& [name, index] : textVariables_)
        lines.push_back(Line("  %s (Zel::ZelString value) :%s", name.c_str(),
                             config->GetBlockedDirsDescription(index).c_str()));
}

void IDebugCommand::ListStatus(std::vector<std::string>& lines) const {
    const GlobalConfigManager* config = Switches();
    if (!config)
        return;
    for (const auto& [name, index] : switchVariables_)
        lines.push_back(Line("  %s ,type=int,value= %d", name.c_str(), config->GetValue(index)));
    for (const auto& [name, index] : floatVariables_)
        lines.push_back(Line("  %s ,type=float,value= %f", name.c_str(),
                             static_cast<double>(config->GetFloatValue(index))));
    // A text variable lists as 1 when it has blocked directories and 0 otherwise.
    for (const auto& [name, index] : textVariables_)
        lines.push_back(
            Line("  %s ,type=int,value= %d", name.c_str(), config->HasBlockedDirs(index) ? 1 : 0));
}

int IDebugCommand::Apply(const CommandArgs& args) {
    GlobalConfigManager* config = Switches();
    // The tables are searched switch, float, then text, so a name in more than one is set only as
    // the first table's kind.
    if (auto it = switchVariables_.find(args.variable); it != switchVariables_.end()) {
        // Any value other than 1 turns the switch off.
        if (config)
            config->SetCommandValue(it->second, args.on == 1 ? 1 : 0);
        return COMMAND_OK;
    }
    if (auto it = floatVariables_.find(args.variable); it != floatVariables_.end()) {
        if (config)
            config->SetCommandFloatValue(it->second, args.floatValue);
        return COMMAND_OK;
    }
    if (auto it = textVariables_.find(args.variable); it != textVariables_.end()) {
        if (config)
            config->SetCommandBlockedDirs(it->second, args.valueText.c_str());
        return COMMAND_OK;
    }
    // Only a name found in none of the three tables is refused.
    return COMMAND_BAD_PARAMETERS;
}

// Adding a name again replaces its index.
void IDebugCommand::AddSwitchVariable(const char* name, std::uint32_t switchIndex) {
    switchVariables_[name] = switchIndex;
}

void IDebugCommand::AddTextVariable(const char* name, std::uint32_t listIndex) {
    textVariables_[name] = listIndex;
}

}  // namespace Zel
