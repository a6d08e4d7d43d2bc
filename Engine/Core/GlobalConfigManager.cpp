/*
 * Keeps the engine's integer switches, one float switch and two blocked-directory lists, each with
 * a default and a description taken from the tables below. Switch values sit in atomics that are
 * read without a lock, and the lists are strings guarded by blockedLock_. Three kinds of write
 * reach them: plain Set* calls (which Reload's script also uses), host choices recorded in
 * optionals, and device values. Reload restores the defaults, runs the script, then replays the
 * device values and finally the host choices over them. runningScript_ decides which of these
 * kinds a debug command becomes.
 */
#include "Core/GlobalConfigManager.h"

#include <cmath>
#include <mutex>

#include "Core/CommandSystem.h"
#include "Core/ErrorReport.h"
#include "Core/Globals.h"
#include "Core/LogDispatch.h"
#include "Core/ScopedLock.h"
#include "Core/TextureLoadFlags.h"
#include "Core/threadmng.h"

namespace Zel {
namespace {

// One row of kDefaults. A row's position is its switch index, so the order must match the header's
// constants, for example row 61 for kForceDx7Switch and row 65 for kUseConsoleSwitch.
struct SwitchDefault {
    std::int32_t value;
    const char* description;
};

// The built-in value and description of every integer switch, by index.
constexpr SwitchDefault kDefaults[GlobalConfigManager::kSwitchCount] = {
    {1, "是否使用动作库"},
    {1, "是否使用布料"},
    {1, "是否将三角形带转换为三角形列表"},
    {1, "是否优先读二进制文件"},
    {0, "是否使用交换链"},
    {1, "是否优先读取dds文件"},
    {1, "是否将纹理压缩为dds格式"},
    {0, "同步加载是否强制走多线程流程"},
    {0, "是否将LOD资源单独存为文件"},
    {1, "是否绘制场景"},
    {1, "是否绘制布料"},
    {1, "是否绘制index"},
    {1, "是否绘制粒子"},
    {1, "是否绘制特效"},
    {1, "是否执行update"},
    {1, "是否绘制角色"},
    {1, "是否绘制透明物体"},
    {1, "是否绘制不透明物体"},
    {1, "是否绘制模型"},
    {1, "是否绘制阴影"},
    {0, "加载时是否用默认材质替换文件中指定的材质"},
    {0, "是否使用默认纹理"},
    {1, "是否绘制线段"},
    {0, "是否在屏幕上绘制引擎信息"},
    {1, "是否更新场景"},
    {1, "是否更新模型"},
    {1, "是否更新角色"},
    {1, "是否更新动作"},
    {1, "是否更新特效"},
    {1, "是否更新轨迹动画"},
    {1, "是否更新骨骼矩阵"},
    {1, "是否更新粒子"},
    {0, "加载时是否使用素体资源"},
    {0, "加载时是否不加载角色布料"},
    {0, "加载时是否使用默认chr"},
    {0, "加载时是否使用默认dml"},
    {0, "加载时是否使用默认level"},
    {0, "加载时是否使用默认角色动作"},
    {0, "加载时是否不加载chr动作"},
    {0, "加载时是否使用默认纹理"},
    {0, "加载时是否使用默认材质"},
    {0, "加载时是否使用默认特效"},
    {0, "加载时是否使用默认粒子"},
    {0, "加载时特效是否加载默认chr"},
    {0, "加载时特效是否加载默认纹理"},
    {0, "创建纹理时是否加载默认纹理"},
    {0, "是否开启多线程"},
    {0, "是否加载空场景(场景对象可用但不加载mesh)"},
    {1, "是否使用SSE进行矩阵计算优化"},
    {0, "是否不读取动作"},
    {0, "是否不读取场景"},
    {0, "是否不创建角色"},
    {0, "是否不创建模型"},
    {0, "是否不创建chr"},
    {0, "是否不创建dml"},
    {0, "是否不创建特效"},
    {0, "是否不创建角色动作"},
    {0, "是否不创建场景材质"},
    {0, "是否不创建场景mesh"},
    {1, "是否响应打开shader库操作"},
    {1, "最大预渲染帧数"},
    {0, "是否强制以DX7模式运行"},
    {1, "创建设备时是否优先使用D3D9Ex"},
    {0, ""},
    {1, "是否响应移动角色位置的请求"},
    {0, "是否使用控制台窗口输出日志"},
    {0, "是否强制使用默认纹理"},
    {1, "是否将.fx编译为.fxo、存盘并优先读取.fxo"},
    {1, "是否从磁盘载入fx或者fxo"},
    {30, "z排序和物理更新的最长时间(毫秒)"},
    {100, ""},
    {1, "是否裁剪特效"},
    {1, "是否裁剪场景(八叉树裁剪场景三角形)"},
    {1, "是否用相机裁剪实体"},
    {1, "是否计算蒙皮CPU+GPU"},
    {1, "是否向GPU提交shader常量"},
    {1, "是否执行绘制调用"},
    {1, "是否执行渲染状态设置"},
    {0, "是否将所有透明物体当作不透明物体(不做透明排序,不设透明渲染状态)"},
    {1, "是否进行全局物理计算"},
    {1, "换装时是否拼接角色纹理"},
    {0, "二进制转换时是否将二进制文件直接写入包中"},
    {0, "是否弹出模态错误对话框"},
    {1, "是否将命令历史写入文件,用法:write command fn(fn为文件路径)"},
    {1, "是否从文件读取命令,用法:open command fn(fn为文件路径)"},
    {0, "特效模块初始化时是否使用IRenderImpl_Eff"},
};

// The description of float switch 0, the only float switch.
constexpr const char* kFloatDescription = "新角色播放角色动作时x、y位移的缩放比例";
// The row order follows the header's list numbering: 0 for effect directories, 1 for chr
// directories.
constexpr const char* kBlockedDescriptions[GlobalConfigManager::kBlockedListCount] = {
    "是否屏蔽所列目录中的特效文件",
    "是否屏蔽所列目录中的chr文件",
};

// Out-of-range description lookups return this by reference, so it needs static storage that
// outlives every caller.
const std::string kEmpty;

// Lower case with backslashes, the form in which lists and paths are compared.
std::string ToListForm(const char* text) {
    // A null pointer becomes an empty string, which is how SetBlockedDirs(i, nullptr) clears a
    // list.
    std::string s = text ? text : "";
    // Only ASCII A-Z and '/' are rewritten, and every other byte passes through unchanged. For
    // example, "Data/FX" becomes "data\fx".
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c == '/')
            c = '\\';
    }
    return s;
}

}  // namespace

GlobalConfigManager::GlobalConfigManager() {
    SetDefaults();
}

void GlobalConfigManager::SetValue(std::uint32_t index, std::int32_t value) {
    // An out-of-range index is dropped silently. Relaxed order is enough because each switch
    // stands alone and orders no other data.
    if (index < kSwitchCount)
        values_[index].store(value, std::memory_order_relaxed);
}

std::int32_t GlobalConfigManager::GetValue(std::uint32_t index) const {
    // Out-of-range reads give 0, which IsOn treats as off.
    return index < kSwitchCount ? values_[index].load(std::memory_order_relaxed) : 0;
}

void GlobalConfigManager::SetFloatValue(std::uint32_t index, float value) {
    if (index < kFloatCount)
        floatValues_[index].store(value, std::memory_order_relaxed);
}

float GlobalConfigManager::GetFloatValue(std::uint32_t index) const {
    return index < kFloatCount ? floatValues_[index].load(std::memory_order_relaxed) : 0.0f;
}

const std::string& GlobalConfigManager::GetSwitchDescription(std::uint32_t index) const {
    // The reference stays valid until SetDefaults reassigns the descriptions.
    return index < kSwitchCount ? descriptions_[index] : kEmpty;
}

const std::string& GlobalConfigManager::GetFloatDescription(std::uint32_t index) const {
    return index < kFloatCount ? floatDescriptions_[index] : kEmpty;
}

const std::string& GlobalConfigManager::GetBlockedDirsDescription(std::uint32_t list) const {
    return list < kBlockedListCount ? blockedDescriptions_[list] : kEmpty;
}

void GlobalConfigManager::SetBlockedDirs(std::uint32_t list, const char* text) {
    if (list >= kBlockedListCount)
        return;
    // The conversion happens before the lock is taken, so the critical section is only a swap.
    std::string entries = ToListForm(text);
    const std::lock_guard<std::mutex> guard(blockedLock_);
    blockedDirs_[list].swap(entries);
}

std::string GlobalConfigManager::GetBlockedDirs(std::uint32_t list) const {
    if (list >= kBlockedListCount)
        return {};
    const std::lock_guard<std::mutex> guard(blockedLock_);
    // Returns a copy, so callers can scan the list without holding the lock.
    return blockedDirs_[list];
}

bool GlobalConfigManager::HasBlockedDirs(std::uint32_t list) const {
    if (list >= kBlockedListCount)
        return false;
    const std::lock_guard<std::mutex> guard(blockedLock_);
    return !blockedDirs_[list].empty();
}

bool GlobalConfigManager::IsPathBlocked(std::uint32_t list, const char* path) const {
    if (list >= kBlockedListCount)
        return false;
    // Entries match anywhere in the path, not only as a prefix: the entry "fx" blocks
    // "data\fx2\a.eff" as well.
    const std::string prepared = ToListForm(path);
    // A snapshot, so a concurrent SetBlockedDirs cannot change the text mid-scan. Example with
    // "a\b;;c" (size 6): the entry [0,3) is "a\b", then start is 4 and end is 4, so the empty
    // entry is skipped, then start is 5 and end becomes 6 for "c".
    const std::string entries = GetBlockedDirs(list);
    std::size_t start = 0;
    while (start < entries.size()) {
        std::size_t end = entries.find(';', start);
        if (end == std::string::npos)
            end = entries.size();
        // An empty entry (";;", a leading ';') names no directory: matched as text it would occur
        // in every path and block them all.
        if (end > start &&
            prepared.find(entries.data() + start, 0, end - start) != std::string::npos)
            return true;
        // With a trailing ';' this makes start equal to size and the loop ends.
        start = end + 1;
    }
    return false;
}

void GlobalConfigManager::SetHostValue(std::uint32_t index, std::int32_t value) {
    if (index >= kSwitchCount)
        return;
    // Loading steps read the switches on the worker under the main lock.
    const ScopedLock lock(threadmng::kMainLock);
    // Recorded so that ApplyHostChoices can put the value back after Reload's SetDefaults has
    // overwritten it.
    hostValues_[index] = value;
    // Counts every call, including ones that repeat the current value, so a holder can notice any
    // new choice.
    ++hostChoiceCounts_[index];
    SetValue(index, value);
}

void GlobalConfigManager::SetDeviceValue(std::uint32_t index, std::int32_t value) {
    if (index >= kSwitchCount)
        return;
    const ScopedLock lock(threadmng::kMainLock);
    // Unlike SetHostValue, this leaves the host choice count unchanged.
    deviceValues_[index] = value;
    SetValue(index, value);
}

std::uint32_t GlobalConfigManager::GetHostChoiceCount(std::uint32_t index) const {
    return index < kSwitchCount ? hostChoiceCounts_[index] : 0;
}

void GlobalConfigManager::SetHostFloatValue(std::uint32_t index, float value) {
    if (index >= kFloatCount)
        return;
    // The float scales the characters' root displacement: no number would put them nowhere.
    if (!std::isfinite(value)) {
        LogWarning("Global float switch %u: %f is no number it can hold; %f is kept", index,
                   static_cast<double>(value), static_cast<double>(GetFloatValue(index)));
        return;
    }
    const ScopedLock lock(threadmng::kMainLock);
    hostFloatValues_[index] = value;
    SetFloatValue(index, value);
}

void GlobalConfigManager::SetHostBlockedDirs(std::uint32_t list, const char* text) {
    if (list >= kBlockedListCount)
        return;
    // A step's skin load reads the list while it runs: the text must not change under it.
    const ScopedLock lock(threadmng::kMainLock);
    SetBlockedDirs(list, text);
    // Keeps the already normalised form, so ApplyHostChoices can copy it back without converting
    // it again. The lock order here is the main lock, then blockedLock_, the same order
    // ApplyHostChoices uses.
    hostBlockedDirs_[list] = GetBlockedDirs(list);
}

void GlobalConfigManager::SetCommandValue(std::uint32_t index, std::int32_t value) {
    // Only Reload sets runningScript_. Writes from the script are therefore plain values that the
    // next SetDefaults erases, while any other command becomes a lasting host choice. The callees
    // check the index.
    if (runningScript_)
        SetValue(index, value);
    else
        SetHostValue(index, value);
}

void GlobalConfigManager::SetCommandFloatValue(std::uint32_t index, float value) {
    if (runningScript_)
        SetFloatValue(index, value);
    else
        SetHostFloatValue(index, value);
}

void GlobalConfigManager::SetCommandBlockedDirs(std::uint32_t list, const char* text) {
    if (runningScript_)
        SetBlockedDirs(list, text);
    else
        SetHostBlockedDirs(list, text);
}

void GlobalConfigManager::SetDefaults() {
    configLoaded_ = false;
    for (std::uint32_t i = 0; i < kBlockedListCount; ++i) {
        SetBlockedDirs(i, nullptr);
        blockedDescriptions_[i] = kBlockedDescriptions[i];
    }
    // 1.0 leaves a scale factor neutral.
    floatValues_[0].store(1.0f, std::memory_order_relaxed);
    floatDescriptions_[0] = kFloatDescription;
    for (std::uint32_t i = 0; i < kSwitchCount; ++i) {
        values_[i].store(kDefaults[i].value, std::memory_order_relaxed);
        descriptions_[i] = kDefaults[i].description;
    }
    // ORs the flag in, so the other texture load bits stay as they were.
    SetTextureLoadFlags(GetTextureLoadFlags() | TEXTURE_LOAD_IMMEDIATE);
    // Find answers null when no command system exists, for example while the Globals is still
    // building it, and then registration is skipped.
    if (CommandSystem* commands = Globals::Find(&Globals::GetCommandSystem))
        commands->RegisterDefaultCommands();
}

bool GlobalConfigManager::Reload(const char* fileName) {
    // The user's reload (Ctrl+F8 in a frame) may come while a loading step reads the switches:
    // the step sees them before or after, never half reloaded.
    const ScopedLock lock(threadmng::kMainLock);
    SetDefaults();
    CommandSystem* commands = Globals::Find(&Globals::GetCommandSystem);
    // While this is set, SetCommand* calls from the script write plain values instead of host
    // choices.
    runningScript_ = true;
    // A missing command system counts as a failed load.
    configLoaded_ = commands && commands->ExecuteCommandFile(fileName);
    runningScript_ = false;
    // What the window's start-up measured of the device still holds: a reload of the script
    // does not measure it again.
    for (std::uint32_t i = 0; i < kSwitchCount; ++i)
        if (deviceValues_[i])
            values_[i].store(*deviceValues_[i], std::memory_order_relaxed);
    // The host may set switches before the window whose creation runs the script: its choices
    // outlive the defaults, the script and the library's own.
    ApplyHostChoices();
    // The failure is reported only after the host choices are restored, so the switches are
    // complete even when the script failed.
    if (!configLoaded_)
        ReportErrorLastError("加载EngineConfig失败!");
    return configLoaded_;
}

void GlobalConfigManager::ApplyHostChoices() {
    const ScopedLock lock(threadmng::kMainLock);
    for (std::uint32_t i = 0; i < kSwitchCount; ++i)
        if (hostValues_[i])
            values_[i].store(*hostValues_[i], std::memory_order_relaxed);
    for (std::uint32_t i = 0; i < kFloatCount; ++i)
        if (hostFloatValues_[i])
            floatValues_[i].store(*hostFloatValues_[i], std::memory_order_relaxed);
    for (std::uint32_t i = 0; i < kBlockedListCount; ++i)
        if (hostBlockedDirs_[i]) {
            const std::lock_guard<std::mutex> guard(blockedLock_);
            blockedDirs_[i] = *hostBlockedDirs_[i];
        }
}

// Only a value of exactly 1 counts as on, so 2 reads as off. With no manager the answer is false.
bool IsGlobalSwitchOn(std::uint32_t index) {
    const GlobalConfigManager* config = Globals::Find(&Globals::GetConfigManager);
    return config && config->GetValue(index) == 1;
}

}  // namespace Zel
