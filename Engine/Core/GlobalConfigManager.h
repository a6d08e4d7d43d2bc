// The process-wide switches every subsystem consults (Globals::GetConfigManager): 86 integer
// switches by index, one float switch and two blocked-directory lists, each with a built-in
// default and a description that the command help prints. They change through the command script
// "EngineConfig.txt" (Reload, at render-window creation), the debug console's commands and the
// host's IGlobalConfig.
//
// Threads: read from any thread. The host's choices (SetHost*, and the debug commands outside
// Reload's script), Reload and ApplyHostChoices write under the main lock, which a loading step
// holds while it reads the switches. The integer and float switches are single atomic words and
// the directory lists are read and replaced under a lock of their own: host code running on the
// loading thread (a listener, the host's effect manager) may choose one while the host's thread
// reads it. An index out of range writes nothing and reads 0 (or an empty text).
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace Zel {

class GlobalConfigManager {
public:
    static constexpr std::uint32_t kSwitchCount = 86;
    static constexpr std::uint32_t kFloatCount = 1;
    static constexpr std::uint32_t kBlockedListCount = 2;  // 0 effect dirs, 1 chr dirs
    // The switches read where no manager may exist (logging, error reports).
    static constexpr std::uint32_t kUseConsoleSwitch = 65;
    static constexpr std::uint32_t kShowErrorDialogSwitch = 82;
    // The switches of the named accessors the host reaches through IRender.
    static constexpr std::uint32_t kUseActionLibSwitch = 0;
    static constexpr std::uint32_t kUseClothSwitch = 1;
    static constexpr std::uint32_t kStripToListSwitch = 2;
    static constexpr std::uint32_t kPreferBinaryFilesSwitch = 3;
    static constexpr std::uint32_t kCompressToDdsSwitch = 6;
    static constexpr std::uint32_t kForceDx7Switch = 61;
    static constexpr std::uint32_t kActorMoveScaleFloat = 0;

    // Takes the defaults (SetDefaults).
    GlobalConfigManager();
    virtual ~GlobalConfigManager() = default;
    GlobalConfigManager(const GlobalConfigManager&) = delete;
    GlobalConfigManager& operator=(const GlobalConfigManager&) = delete;

    void SetValue(std::uint32_t index, std::int32_t value);
    std::int32_t GetValue(std::uint32_t index) const;
    void SetFloatValue(std::uint32_t index, float value);
    float GetFloatValue(std::uint32_t index) const;
    const std::string& GetSwitchDescription(std::uint32_t index) const;
    const std::string& GetFloatDescription(std::uint32_t index) const;
    const std::string& GetBlockedDirsDescription(std::uint32_t list) const;
    // Stores the text lower-cased, with every "/" turned into "\", as list i (entries separated by
    // ';'); null stores an empty list.
    void SetBlockedDirs(std::uint32_t list, const char* text);
    std::string GetBlockedDirs(std::uint32_t list) const;
    bool HasBlockedDirs(std::uint32_t list) const;
    // True when the path, lower-cased with backslashes, contains a non-empty entry of list i.
    bool IsPathBlocked(std::uint32_t list, const char* path) const;

    // The host's own choices (IGlobalConfig, IRender's switch setters): stored like SetValue,
    // SetFloatValue and SetBlockedDirs, and kept through every Reload, which still applies the
    // script to every other switch. Host thread; each waits for a loading step in progress (the
    // main lock).
    void SetHostValue(std::uint32_t index, std::int32_t value);
    void SetHostFloatValue(std::uint32_t index, float value);
    void SetHostBlockedDirs(std::uint32_t list, const char* text);
    // How many times the host chose switch i so far (SetHostValue), so that code holding a
    // switch for a while can tell whether the host chose it meanwhile; 0 for an index out of range.
    std::uint32_t GetHostChoiceCount(std::uint32_t index) const;
    // What the library chose for itself from the device when the window was made (the texture
    // compression the video memory decides, the fixed-function mode of a slow adapter): stored like
    // SetValue and kept through every Reload, which applies it over the script and under the
    // host's own choices. Host thread; waits for a loading step in progress (the main lock).
    void SetDeviceValue(std::uint32_t index, std::int32_t value);
    // What a debug command sets: the host's choice (recorded as above) when the host or its user
    // ran the command, through the console or the command interface; a plain value while Reload
    // runs its script, which must not outlive the next reload's script.
    void SetCommandValue(std::uint32_t index, std::int32_t value);
    void SetCommandFloatValue(std::uint32_t index, float value);
    void SetCommandBlockedDirs(std::uint32_t list, const char* text);

    // Every default, description and empty list; sets bit 0 of the texture load flags and
    // rebuilds the command table of the command system. The host's choices are not applied.
    void SetDefaults();
    // Defaults, then the file as a command script (CommandSystem::ExecuteCommandFile), then the
    // library's device choices (SetDeviceValue), then the host's choices over all. Keeps and
    // answers whether every line ran; a failure is reported as an error with the system's last
    // error code.
    bool Reload(const char* fileName);
    // Puts the host's choices back over what the library chose for itself since (the texture
    // settings the device's video memory decides when the window is made). Host thread.
    void ApplyHostChoices();
    bool IsConfigLoaded() const { return configLoaded_; }

    // Named switches: an on/off reader answers whether the value is exactly 1.
    void SetUseActionLib(bool on) { SetFlag(kUseActionLibSwitch, on); }
    bool UseActionLib() const { return IsOn(kUseActionLibSwitch); }
    void SetUseCloth(bool on) { SetFlag(kUseClothSwitch, on); }
    bool UseCloth() const { return IsOn(kUseClothSwitch); }
    void SetStripToList(bool on) { SetFlag(kStripToListSwitch, on); }
    bool StripToList() const { return IsOn(kStripToListSwitch); }
    void SetPreferBinaryFiles(bool on) { SetFlag(kPreferBinaryFilesSwitch, on); }
    bool PreferBinaryFiles() const { return IsOn(kPreferBinaryFilesSwitch); }
    void SetUseSwapChain(bool on) { SetFlag(4, on); }
    void SetPreferDDS(bool on) { SetFlag(5, on); }
    bool PreferDDS() const { return IsOn(5); }
    void SetCompressToDDS(bool on) { SetFlag(kCompressToDdsSwitch, on); }
    bool CompressToDDS() const { return IsOn(kCompressToDdsSwitch); }
    void SetSaveLodSeparately(bool on) { SetFlag(8, on); }
    bool RunUpdate() const { return IsOn(14); }
    bool UseSSEMatrix() const { return IsOn(48); }
    bool NoActionLoad() const { return IsOn(49); }
    bool NoActorCreate() const { return IsOn(51); }
    bool NoModelCreate() const { return IsOn(52); }
    bool RespondOpenShaderLib() const { return IsOn(59); }
    std::int32_t GetMaxPrerenderedFrames() const { return GetValue(60); }
    void SetForceDX7(bool on) { SetFlag(kForceDx7Switch, on); }
    bool ForceDX7() const { return IsOn(kForceDx7Switch); }
    void SetPreferD3D9Ex(bool on) { SetFlag(62, on); }
    bool PreferD3D9Ex() const { return IsOn(62); }
    bool RespondActorMove() const { return IsOn(64); }
    bool UseConsole() const { return IsOn(65); }
    bool ForceDefaultTexture() const { return IsOn(66); }
    bool CompileFxToFxo() const { return IsOn(67); }
    bool LoadFxFromDisk() const { return IsOn(68); }
    std::int32_t GetActorLimit() const { return GetValue(70); }
    bool ShowErrorDialog() const { return IsOn(82); }
    void SetActorMoveScale(float scale) { SetFloatValue(kActorMoveScaleFloat, scale); }
    float GetActorMoveScale() const { return GetFloatValue(kActorMoveScaleFloat); }

private:
    bool IsOn(std::uint32_t index) const { return GetValue(index) == 1; }
    void SetFlag(std::uint32_t index, bool on) { SetValue(index, on ? 1 : 0); }

    bool configLoaded_ = false;
    bool runningScript_ = false;  // Reload is running its command script
    std::atomic<std::int32_t> values_[kSwitchCount] = {};
    std::string descriptions_[kSwitchCount];
    std::atomic<float> floatValues_[kFloatCount] = {};
    std::string floatDescriptions_[kFloatCount];
    // The lists are texts: a second thread reading one while it is replaced reads them under this.
    mutable std::mutex blockedLock_;
    std::string blockedDirs_[kBlockedListCount];
    std::string blockedDescriptions_[kBlockedListCount];
    // What the host set, by index; empty where the host never chose.
    std::optional<std::int32_t> hostValues_[kSwitchCount];
    // What the library chose from the device, by index; empty where it never chose.
    std::optional<std::int32_t> deviceValues_[kSwitchCount];
    std::uint32_t hostChoiceCounts_[kSwitchCount] = {};
    std::optional<float> hostFloatValues_[kFloatCount];
    std::optional<std::string> hostBlockedDirs_[kBlockedListCount];
};

// Whether switch i is exactly 1 in the switch manager of Globals; false while there is none
// (before Init, after Shutdown). For code that may run at any time, such as logging.
bool IsGlobalSwitchOn(std::uint32_t index);

}  // namespace Zel
