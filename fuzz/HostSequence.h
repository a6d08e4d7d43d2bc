// Host call sequences: a byte string decoded into calls on the public interfaces, the way a game
// host drives the library, over the demo's data tree. Shared by the libFuzzer target
// (HostSequenceFuzz) and the seed replay that runs under ThreadSanitizer and AddressSanitizer.
//
// Each input runs on a renderer of its own: CreateRenderer, a 64 x 48 window, the sequence, then
// every object the sequence still holds is given back and DeleteRenderer runs, so that the leak
// check sees what a host's whole life leaves behind. The library is then unloaded the way the
// tests unload it (its Globals deleted), so that the next input starts on a new renderer; only the
// process-wide object pools carry over, as they do for a host that loads the library again.
//
// The bytecode: one byte picks the operation (modulo the operation count), the bytes after it are
// its arguments; a missing byte reads as 0. An argument that names a live object counts from the
// newest object of the kinds the operation takes (0: the one made last), modulo how many there
// are. The host's own rules still hold: a wrapper the sequence gave back is dropped from its
// table and never called again. Anything else (any release at any moment, any cancel, any frame
// order) is legal and must not crash, hang or leak.
//
// The answers are checked too. The sequence keeps its own record of each wrapper it holds: bound,
// or unbound because the library took its object away (ReleaseAllEntities takes every entity;
// a released model takes the channels it handed out). After every operation each wrapper answers
// IsValid as the record says, and a wrapper the host holds unbound is never handed out again.
// At the end, once everything is given back and the queued work has run, the pools hold as many
// objects as they did when the window opened. A mismatch aborts with "hostseq: wrong answer".
//
// With ZEL_HOSTFUZZ_TRACE set in the environment every call is printed on stderr before it runs,
// as a host would have written it.
#pragma once

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "Core/Globals.h"
#include "Core/LogDispatch.h"
#include "Entity/Scene/SceneManager.h"
#include "Host/IRenderImpl.h"
#include "Interface/IActor.h"
#include "Interface/IAnimationChannel.h"
#include "Interface/IBillboard.h"
#include "Interface/ICamera.h"
#include "Interface/IDecal.h"
#include "Interface/IEngineMonitor.h"
#include "Interface/IGlobalEnvironment.h"
#include "Interface/IInsFactoryProxy.h"
#include "Interface/IInsList.h"
#include "Interface/ILevel.h"
#include "Interface/ILight.h"
#include "Interface/IMatProxyTable.h"
#include "Interface/IParticleVB.h"
#include "Interface/IProxyFactory.h"
#include "Interface/IRender.h"
#include "Interface/IRenderTarget.h"
#include "Interface/IShader.h"
#include "Interface/ISkeletonModel.h"
#include "Interface/ISkyBall.h"
#include "Interface/IWidget.h"
#include "Interface/IWidgetRender.h"
#include "Interface/IZelTextBox.h"
#include "Interface/ZelEngine.h"
#include "Platform/Win32/Win32System.h"
#include "demo/DemoDataTree.h"
#include "fixtures/MaterialXmlFixtures.h"

namespace ZelHostFuzz {

// ---- The operations --------------------------------------------------------------------------

enum Op : std::uint8_t {
    // The frame, each step on its own.
    kFrameBegin,
    kClear,
    kFrameEnd,
    kSwapBuffer,
    kPushNewPipe,  // mode byte (even: 0, odd: 2), light (0xFF: none)
    kPushToPipe,   // drawable
    kProcessCurrentPipe,
    kRenderPushedPipes,
    kCleanPushedObjsAndSubModels,
    kRenderTransparentPipeline,
    kClearTransparentPipeline,
    kRenderShadows,  // level (0xFF: none)
    // Creation.
    kCreateModel,      // file
    kCreateModelAsyn,  // file
    kCreateActor,
    kCreateActorAsyn,
    kCreateNewActor,
    kCreateNewActorAsyn,
    kCreateLevel,    // CreateAndLoadLevel
    kCreateLevelEx,  // CreateAndLoadLevelEx (queued)
    kCreateBillboard,
    kCreateDecal,  // receiver model or level
    kCreateLight,  // kind
    kCreateCamera,
    kCreateParticles,
    kCreateSkyBall,
    kCreateTextBox,
    kCreateRenderTarget,
    kCreateTexture,
    kPinMaterial,          // material name
    kCreateMatProxyTable,  // material name
    kPassTexture,          // pinned material, pass, stage: the texture's wrapper
    kSetMaterial,          // model, material name
    // Giving back.
    kRelease,      // any object
    kReleaseAsyn,  // any object with a wrapper (IObject)
    kReleaseAsynThenRelease,
    // Tasks.
    kCancelTask,    // task (0xFF: a stale id)
    kGetTaskState,  // task
    kWaitForIOTasks,
    kPumpUntilIdle,
    // Actors.
    kSetBodyPart,           // actor, slot, part
    kSetBodyPartEx,         // actor, slot, part
    kRemoveBodyPart,        // actor, slot
    kSetLodAsyn,            // actor, level
    kRebuildMaterialsAsyn,  // actor
    kPlayAnimation,         // skeletal model or actor, action
    // Picking.
    kSelectInRect,  // x, y, flags (bit 0: every object, bit 1: half the window)
    kTestObject,    // object
    kPixelPick,     // value: BeginPixelCountQuery and DrawPicked
    kGetSelectResults,
    // The world and the window.
    kUpdateFrame,        // object
    kStepPhysics,        // milliseconds
    kResizeWindow,       // width, height
    kQueueMode,          // DoCommand 17: odd on, even off
    kFixedFunctionMode,  // DoCommand 1: "7", "8" or "9"
    kCollectResources,
    kSetMainCamera,    // camera
    kLookAt,           // angle
    kParticleRun,      // particles, material name: SetParticleInstance
    kDrawText,         // text box
    kTargetRendering,  // render target, begin (odd) or end (even)
    // The whole life of the host's objects: tear-downs, copies, attachments, the texture bits,
    // the material's editing, snapshots, a second renderer, and the wrappers objects hand out.
    kReleaseAllEntities,
    kAttachTo,         // child, parent
    kPlaceAtBone,      // object, skinned model or actor, bone
    kClone,            // model
    kCloneFrom,        // actor, the actor it copies
    kSaveToFile,       // texture or render target, image kind
    kLock,             // texture or render target, level
    kUnlock,           // texture or render target
    kSetPassTexture,   // pinned material, pass, stage, texture (0xFF: none)
    kLoadFromXmlText,  // pinned material, text
    kSnapshot,         // actor, size: RenderSnapshot wherever the frame stands
    kSnapshotInFrame,  // actor: RenderSnapshot with the pipe open, refused
    kDeleteRenderer,   // everything held left to DeleteRenderer, then a new renderer
    kDrawFrame,        // light (0xFF: none): a whole frame with every drawable pushed
    kGetChannel,       // skinned model or actor, channel
    kChannelWeight,    // channel, weight
    kCreateWidget,     // box widget
    kAddWidget,        // widget, factory
    kRenderWidgets,    // factory, clear (odd)
    kGetShader,        // material name
    kOpCount
};

inline const char* OpName(int op) {
    static const char* const kNames[kOpCount] = {"FrameBegin",
                                                 "Clear",
                                                 "FrameEnd",
                                                 "SwapBuffer",
                                                 "PushNewPipe",
                                                 "PushToPipe",
                                                 "ProcessCurrentPipe",
                                                 "RenderPushedPipes",
                                                 "CleanPushedObjsAndSubModels",
                                                 "RenderTransparentPipeline",
                                                 "ClearTransparentPipeline",
                                                 "RenderShadows",
                                                 "CreateModel",
                                                 "CreateModelAsyn",
                                                 "CreateActor",
                                                 "CreateActorAsyn",
                                                 "CreateNewActor",
                                                 "CreateNewActorAsyn",
                                                 "CreateAndLoadLevel",
                                                 "CreateAndLoadLevelEx",
                                                 "CreateNamedBillBoard",
                                                 "CreateDecalEx",
                                                 "CreateLight",
                                                 "CreateCamera",
                                                 "CreateParticleVB",
                                                 "CreateSkyBall",
                                                 "CreateTextBox",
                                                 "CreateClientRenderTarget",
                                                 "CreateClientTexture",
                                                 "FindMaterial+Pin",
                                                 "CreateMatProxyTable",
                                                 "GetPassTexture",
                                                 "SetMaterial",
                                                 "Release",
                                                 "ReleaseObjectAsyn",
                                                 "ReleaseObjectAsyn+Release",
                                                 "CancelTask",
                                                 "GetTaskState",
                                                 "WaitForIOTasks",
                                                 "PumpUntilIdle",
                                                 "SetBodyPart",
                                                 "SetBodyPartEx",
                                                 "RemoveBodyPart",
                                                 "SetLodAsyn",
                                                 "RebuildMaterialsAsyn",
                                                 "PlayAnimation",
                                                 "SelectInRect",
                                                 "TestObject",
                                                 "PixelPick",
                                                 "GetSelectResults",
                                                 "UpdateFrame",
                                                 "StepPhysics",
                                                 "ResizeWindow",
                                                 "QueueMode",
                                                 "FixedFunctionMode",
                                                 "CollectResources",
                                                 "SetMainCamera",
                                                 "LookAt",
                                                 "SetParticleInstance",
                                                 "TextBox Draw",
                                                 "RenderTarget Rendering",
                                                 "ReleaseAllEntities",
                                                 "AttachTo",
                                                 "PlaceAtBone",
                                                 "Clone",
                                                 "CloneFrom",
                                                 "SaveToFile",
                                                 "Lock",
                                                 "Unlock",
                                                 "SetPassTexture",
                                                 "LoadFromXmlText",
                                                 "RenderSnapshot",
                                                 "RenderSnapshot in a frame",
                                                 "DeleteRenderer+CreateRenderer",
                                                 "Whole frame",
                                                 "GetChannel",
                                                 "SetLayerWeight",
                                                 "CreateWidgetAABB",
                                                 "AddWidget",
                                                 "Widget Render",
                                                 "GetShader"};
    return op >= 0 && op < kOpCount ? kNames[op] : "?";
}

// Inputs longer than this many operations are cut: a run per input stays bounded.
constexpr int kMaxOps = 160;
// At most this many objects live at once; further creations are skipped.
constexpr std::size_t kMaxObjects = 24;

// ---- The data tree ---------------------------------------------------------------------------

inline const std::vector<std::string>& ModelFiles() {
    static const std::vector<std::string> files = [] {
        std::vector<std::string> f;
        for (const std::string& m : ZelDemo::DemoNames().models)
            f.push_back(ZelDemo::HostModelName(m));
        f.push_back("../resources/skinned/skinned.chr");
        f.push_back("../resources/models/missing.dm3");
        return f;
    }();
    return files;
}

inline const std::vector<std::string>& MaterialNames() {
    static const std::vector<std::string> names = [] {
        const ZelDemo::DataTreeNames& n = ZelDemo::DemoNames();
        return std::vector<std::string>{n.blendedMaterial, n.texturedMaterial, n.litMaterial,
                                        n.boardMaterial,   n.particleMaterial, n.turningMaterial,
                                        n.decalMaterial,   "NoSuchMaterial"};
    }();
    return names;
}

constexpr const char* kActorFile = "../resources/actor/actor.act";
constexpr const char* kLevelFile = "../resources/level/grid.xml";
constexpr int kPartSlots = 9;

inline std::string PartFile(int part) {
    // Part 9 names no file.
    return "../resources/actor/part" + std::to_string(part) + ".bp3";
}

inline void DropLogRecord(int, const char*) {}
inline int SilentMessageBox(HWND, LPCSTR, LPCSTR, UINT) {
    return IDOK;
}

// The trees of processes that are gone (a finding ends a process before its exit handler runs).
inline void RemoveTreesOfEndedProcesses(const std::filesystem::path& temp) {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(temp, ignored)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("zelhostfuzz-", 0) != 0)
            continue;
        const long pid = std::strtol(name.c_str() + 12, nullptr, 10);
        if (pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
            std::filesystem::remove_all(entry.path(), ignored);
    }
}

// Writes the demo's data tree once per process under a temporary directory named by the process
// and makes its working directory the process's. A finding leaves its tree behind; the next
// process clears the trees of processes that ended.
inline bool PrepareDataTree(std::string* error) {
    static bool ready = false;
    if (ready)
        return true;
    const std::filesystem::path temp = std::filesystem::temp_directory_path();
    RemoveTreesOfEndedProcesses(temp);
    const std::filesystem::path root = temp / ("zelhostfuzz-" + std::to_string(::getpid()));
    std::error_code failed;
    std::filesystem::remove_all(root, failed);
    if (!std::filesystem::create_directory(root, failed)) {
        *error = "no temporary directory: " + failed.message();
        return false;
    }
    if (!ZelDemo::WriteDataTree(root, error))
        return false;
    const std::filesystem::path bin = ZelDemo::WorkingDirectoryOf(root);
    // A plain file where the log manager makes its folder: no log file is opened.
    std::FILE* blocker = std::fopen((bin / "EngineLog").c_str(), "wb");
    if (blocker)
        std::fclose(blocker);
    std::filesystem::current_path(bin);
    // Where the sequences save textures.
    std::filesystem::create_directory(bin / "scratch", failed);
    SetMessageBoxSink(&SilentMessageBox);
    static const std::filesystem::path* const kept = new std::filesystem::path(root);
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(*kept, ignored);
    });
    ready = true;
    return true;
}

// ---- One sequence ----------------------------------------------------------------------------

enum Kind : std::uint32_t {
    kModel = 1u << 0,
    kSkeletal = 1u << 1,  // a skinned model
    kActor = 1u << 2,
    kNewActor = 1u << 3,
    kLevel = 1u << 4,
    kBillboard = 1u << 5,
    kDecal = 1u << 6,
    kLight = 1u << 7,
    kCamera = 1u << 8,
    kParticles = 1u << 9,
    kSky = 1u << 10,
    kRenderTarget = 1u << 11,
    kTexture = 1u << 12,
    kTextBox = 1u << 13,
    kPinnedMaterial = 1u << 14,
    kMatTable = 1u << 15,
    kChannel = 1u << 16,  // an animation channel its model or actor handed out
    kWidget = 1u << 17,
};
constexpr std::uint32_t kAnyActor = kActor | kNewActor;
constexpr std::uint32_t kAnyModel = kModel | kSkeletal | kAnyActor | kSky;
constexpr std::uint32_t kDrawable = kAnyModel | kLevel | kBillboard | kDecal | kLight;
constexpr std::uint32_t kWrapped = kDrawable | kCamera | kParticles | kRenderTarget | kTexture;
// The kinds whose objects are entities of the scene: ReleaseAllEntities takes them.
constexpr std::uint32_t kEntity = kAnyModel | kLevel | kBillboard | kDecal;
constexpr std::uint32_t kAnything = 0xFFFFFFFFu;

inline const char* KindName(std::uint32_t kind) {
    switch (kind) {
        case kModel:
            return "model";
        case kSkeletal:
            return "skinned";
        case kActor:
            return "actor";
        case kNewActor:
            return "newActor";
        case kLevel:
            return "level";
        case kBillboard:
            return "board";
        case kDecal:
            return "decal";
        case kLight:
            return "light";
        case kCamera:
            return "camera";
        case kParticles:
            return "particles";
        case kSky:
            return "sky";
        case kRenderTarget:
            return "target";
        case kTexture:
            return "texture";
        case kTextBox:
            return "textBox";
        case kPinnedMaterial:
            return "material";
        case kMatTable:
            return "matTable";
        case kChannel:
            return "channel";
        case kWidget:
            return "widget";
        default:
            return "object";
    }
}

// What the decal is projected onto: one receiver, given during the creation call only.
class OneReceiver final : public ZelI::IDecalSource {
public:
    explicit OneReceiver(ZelI::IObject* main) : main_(main) {}
    ZelI::IObject* GetMainReceiver() override { return main_; }
    std::uint32_t GetReceiverCount() override { return 0; }
    ZelI::IObject* GetReceiver(std::uint32_t) override { return nullptr; }
    bool AcceptBlended() override { return true; }
    bool AcceptAlphaTested() override { return true; }
    bool IsTwoSided() override { return true; }

private:
    ZelI::IObject* main_;
};

class Sequence {
public:
    Sequence(const std::uint8_t* data, std::size_t size)
        : data_(data), size_(size), trace_(std::getenv("ZEL_HOSTFUZZ_TRACE") != nullptr) {}

    // Runs the whole input on a renderer of its own; false when the renderer could not be made
    // (nothing was fuzzed).
    bool Run() {
        const bool open = OpenRenderer();
        if (open) {
            Trace("window open");
            for (int n = 0; n < kMaxOps && pos_ < size_ && render_; ++n) {
                Step();
                CheckAnswers();
            }
            if (render_) {
                Trace("end of input: everything given back");
                GiveEverythingBack();
            }
        }
        CloseRenderer();
        return open && !lost_;
    }

private:
    struct Slot {
        void* value = nullptr;
        std::uint32_t kind = 0;
        std::uint32_t task = 0;
        bool adopted = false;
        // ReleaseAllEntities calls made before the task was queued: one made since may have
        // taken the object before the host saw it.
        int epoch = 0;
        // A released level's slot that its load had not written: it must stay untouched.
        bool watched = false;
    };
    struct Entry {
        std::uint32_t kind;
        int id;
        // The interface the kind names: IModel for the models, skinned models and sky balls,
        // IActor for both actor kinds.
        void* object;
        // The host's record of the wrapper: bound to its object, or unbound because the library
        // took the object away (ReleaseAllEntities, its owner released). Not checked where the
        // library's rules leave the answer open.
        bool bound = true;
        bool checked = true;
        // The entry that handed this wrapper out (channels), and the one it hangs under.
        int owner = 0;
        int parent = 0;
        // A queued level load's slot.
        Slot* levelSlot = nullptr;
    };

    // ---- The renderer -------------------------------------------------------------------------

    bool OpenRenderer() {
        render_ = CreateRenderer();
        if (!render_)
            return false;
        // The log manager made with the renderer takes the log; records stop here instead.
        Zel::SetLogHandler(&DropLogRecord);
        ZelI::RenderWindowParams params;
        params.width = 64;
        params.height = 48;
        if (render_->CreateRenderWindow(&params) != 100)
            return false;
        // The device's waits (a lost device, a full queue) return at once.
        Zel::Globals::GetSingleton()->GetSceneManager()->SetDeviceWait([](std::uint32_t) {});
        for (ZelI::IProxyFactory*& factory : factories_) factory = CreateIProxyFactory();
        render_->OpenActionLib("actions.xml");
        startCounts_ = LiveCounts();
        return true;
    }

    void CloseRenderer() {
        for (ZelI::IProxyFactory*& factory : factories_) {
            delete factory;
            factory = nullptr;
        }
        DeleteRenderer();
        // The library's unload: the next renderer starts from nothing.
        Zel::Globals::DeleteSingleton();
        render_ = nullptr;
    }

    // ---- Findings -----------------------------------------------------------------------------

    [[noreturn]] void Fail(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        va_list args;
        va_start(args, format);
        PrintLine("hostseq: wrong answer: ", format, args);
        va_end(args);
        std::abort();
    }

    // After every operation: each wrapper the host holds answers IsValid as the host's record
    // says, and no released level's slot was written.
    void CheckAnswers() {
        if (!render_)
            return;
        for (Entry& e : live_) {
            ZelI::IObject* object = e.checked ? AsObject(&e) : nullptr;
            if (object && object->IsValid() != e.bound)
                Fail("%s answers IsValid %d, the host's record says %s", Name(&e).c_str(),
                     object->IsValid() ? 1 : 0, e.bound ? "bound" : "unbound");
        }
        for (const Slot& slot : slots_)
            if (slot.watched && slot.value != Untouched())
                Fail("a released level's load wrote the host's slot (%p)", slot.value);
    }

    static void* Untouched() {
        static char mark;
        return &mark;
    }

    // Objects in use in the pools the host's objects come from, and the host's live actors.
    struct Counts {
        static constexpr int kKinds = 9;
        std::uint32_t n[kKinds] = {};
        bool operator==(const Counts& other) const { return std::equal(n, n + kKinds, other.n); }
    };

    Counts LiveCounts() {
        Counts counts;
        ZelI::IGlobalEnvironment* env =
            factories_[0] ? factories_[0]->GetGlobalEnvironment() : nullptr;
        if (!env)
            return counts;
        ZelI::IInsFactoryProxy* const pools[Counts::kKinds - 1] = {
            env->GetEntityFactory(),        env->GetLevelFactory(),
            env->GetSimpLevelFactory(),     env->GetSkeletonModelFactory(),
            env->GetDeformedModelFactory(), env->GetBillBoardFactory(),
            env->GetParticleFactory(),      env->GetLightFactory()};
        for (int i = 0; i < Counts::kKinds - 1; ++i) {
            ZelI::IInsList* list = pools[i] ? pools[i]->GetInUseList() : nullptr;
            counts.n[i] = list ? list->GetCount() : 0;
        }
        if (ZelI::IEngineMonitor* monitor = render_->GetEngineMonitor())
            counts.n[Counts::kKinds - 1] = monitor->GetResourceCount(4);
        return counts;
    }

    static std::string Describe(const Counts& counts) {
        static const char* const kNames[Counts::kKinds] = {
            "entities",   "levels",    "simple levels", "skinned models", "deformed models",
            "billboards", "particles", "lights",        "actors"};
        std::string text;
        for (int i = 0; i < Counts::kKinds; ++i)
            text += std::string(kNames[i]) + " " + std::to_string(counts.n[i]) + ", ";
        return text;
    }

    std::uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }

    void Trace(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        if (!trace_)
            return;
        va_list args;
        va_start(args, format);
        PrintLine("  hostseq: ", format, args);
        va_end(args);
    }

    static void PrintLine(const char* prefix, const char* format, va_list args)
        __attribute__((format(printf, 2, 0))) {
        std::fputs(prefix, stderr);
        std::vfprintf(stderr, format, args);
        std::fputc('\n', stderr);
    }

    // ---- The tables ---------------------------------------------------------------------------

    // The live object of the kinds that the byte names, counting from the newest; null when none.
    Entry* Pick(std::uint32_t kinds, std::uint8_t which) {
        std::vector<Entry*> matching;
        for (auto it = live_.rbegin(); it != live_.rend(); ++it)
            if (it->kind & kinds)
                matching.push_back(&*it);
        return matching.empty() ? nullptr : matching[which % matching.size()];
    }

    std::string Name(const Entry* e) const {
        return e ? std::string(KindName(e->kind)) + "#" + std::to_string(e->id) : "null";
    }

    bool Full() const { return live_.size() >= kMaxObjects; }

    Entry* Keep(std::uint32_t kind, void* object, const char* call, int owner = 0) {
        if (!object) {
            Trace("%s -> null", call);
            return nullptr;
        }
        // The library may hand back a wrapper the sequence already holds (a pooled wrapper it
        // reuses): one entry each, so that it is given back once. A wrapper the library unbound
        // stays the host's until it releases it, and a channel belongs to one model.
        for (Entry& e : live_)
            if (e.object == object) {
                Trace("%s -> %s again", call, Name(&e).c_str());
                if (!e.bound)
                    Fail("%s handed out %s, which the host holds unbound", call, Name(&e).c_str());
                if (e.kind == kChannel && owner && e.owner != owner)
                    Fail("%s handed out %s of another model", call, Name(&e).c_str());
                return &e;
            }
        live_.push_back(Entry{kind, nextId_++, object});
        live_.back().owner = owner;
        Trace("%s = %s", Name(&live_.back()).c_str(), call);
        return &live_.back();
    }

    // Forgets a wrapper the host gave back. What it handed out is unbound once it goes (at once
    // unless the release is queued); what hangs under it may go with it.
    void Drop(const Entry* e, bool queued = false) {
        const int id = e->id;
        if (e->levelSlot && !queued && e->levelSlot->value == Untouched())
            e->levelSlot->watched = true;
        live_.erase(live_.begin() + (e - live_.data()));
        OwnerGone(id, queued);
    }

    void OwnerGone(int id, bool queued) {
        for (Entry& other : live_) {
            if (other.owner == id) {
                other.bound = false;
                other.checked = other.checked && !queued;
            }
            if (other.parent == id) {
                other.checked = false;
                OwnerGone(other.id, true);
            }
        }
    }

    // The results that queued creations wrote into their slots join the tables, read once the
    // task reports it has ended, as a host polls: before that the worker may be writing the slot.
    void AdoptFilledSlots(bool all = false) {
        for (Slot& slot : slots_) {
            if (slot.adopted)
                continue;
            const int state = render_->GetTaskState(slot.task);
            if (state != 0 && state != 9 && state <= 10) {
                if (all)
                    Trace("task %u not ended (state %d)", slot.task, state);
                continue;
            }
            slot.adopted = true;
            if (!slot.value)
                continue;
            char call[64];
            std::snprintf(call, sizeof(call), "slot of task %u", slot.task);
            if (!Full() || all) {
                Entry* e = Keep(slot.kind, slot.value, call);
                if (e && slot.epoch != epoch_)
                    e->checked = false;
            } else
                Trace("%s filled, left to DeleteRenderer (table full)", call);
        }
    }

    Slot* NewSlot(std::uint32_t kind) {
        slots_.emplace_back();
        slots_.back().kind = kind;
        slots_.back().epoch = epoch_;
        return &slots_.back();
    }

    // A queued creation's task: its slot is watched from now on (none was queued for 0).
    void Queued(Slot* slot, std::uint32_t task, const char* what) {
        slot->task = task;
        slot->adopted = task == 0;
        Queued(task, what);
    }

    void Queued(std::uint32_t task, const char* what) {
        if (task)
            tasks_.push_back(task);
        Trace("task %u = %s", task, what);
    }

    // The scene object of an entry whose kind is one; null for the other kinds.
    static ZelI::IMoveObject* AsMoveObject(const Entry* e) {
        if (!e)
            return nullptr;
        switch (e->kind) {
            case kModel:
            case kSkeletal:
            case kSky:
                return static_cast<ZelI::IModel*>(e->object);
            case kActor:
            case kNewActor:
                return static_cast<ZelI::IActor*>(e->object);
            case kLevel:
                return static_cast<ZelI::ILevel*>(e->object);
            case kBillboard:
                return static_cast<ZelI::IBillboard*>(e->object);
            case kDecal:
                return static_cast<ZelI::IDecal*>(e->object);
            case kLight:
                return static_cast<ZelI::ILight*>(e->object);
            case kCamera:
                return static_cast<ZelI::ICamera*>(e->object);
            default:
                return nullptr;
        }
    }

    // The wrapper of an entry whose kind has one; null for the text boxes, materials and tables.
    static ZelI::IObject* AsObject(const Entry* e) {
        if (ZelI::IMoveObject* object = AsMoveObject(e))
            return object;
        switch (e ? e->kind : 0) {
            case kParticles:
                return static_cast<ZelI::IParticleVB*>(e->object);
            case kRenderTarget:
                return static_cast<ZelI::IRenderTarget*>(e->object);
            case kTexture:
                return static_cast<ZelI::ITexture*>(e->object);
            case kChannel:
                return static_cast<ZelI::IAnimationChannel*>(e->object);
            default:
                return nullptr;
        }
    }

    // Gives one entry back the way its kind is given back, and forgets it.
    void GiveBack(Entry* e) {
        Trace("%s->Release()", Name(e).c_str());
        switch (e->kind) {
            case kTextBox:
                static_cast<ZelI::IZelTextBox*>(e->object)->Release();
                break;
            case kPinnedMaterial:
                static_cast<ZelI::IMaterial*>(e->object)->Unpin();
                break;
            case kMatTable:
                static_cast<ZelI::IMatProxyTable*>(e->object)->Release();
                break;
            case kWidget:
                static_cast<ZelI::IWidget*>(e->object)->Release();
                break;
            default:
                AsObject(e)->Release();
                break;
        }
        Drop(e);
    }

    // The host's end: the queued work waited for, its results taken and everything given back,
    // a frame that lets go of what the last one held; then every pool holds what it held when
    // the window opened.
    void GiveEverythingBack() {
        const bool idle = PumpUntilIdle() >= 0;
        AdoptFilledSlots(true);
        while (!live_.empty()) GiveBack(&live_.back());
        render_->DoCommand(17, "false", 0, nullptr, 0);
        render_->ResizeWindow(64, 48);
        render_->FrameBegin();
        render_->CleanPushedObjsAndSubModels();
        render_->ClearTransparentPipeline();
        render_->FrameEnd();
        if (!idle || PumpUntilIdle() < 0)
            return;
        // The host's part of a finished task runs in the pump after the worker's last step.
        Counts now = LiveCounts();
        for (int round = 0; round < 4 && !(now == startCounts_); ++round) {
            render_->WaitForIOTasks(0);
            now = LiveCounts();
            Trace("after pump %d: %s", round, Describe(now).c_str());
        }
        if (!(now == startCounts_))
            Fail("objects left in use after everything was given back: %s(at the start: %s)",
                 Describe(now).c_str(), Describe(startCounts_).c_str());
    }

    // Pumps the loading thread until it has no task; the rounds it took, -1 when it never idled.
    int PumpUntilIdle() {
        int rounds = 0;
        for (; rounds < 2000 && render_->GetWorkerTaskCount(0) > 0; ++rounds)
            render_->WaitForIOTasks(0);
        return render_->GetWorkerTaskCount(0) > 0 ? -1 : rounds;
    }

    ZelI::IMaterial* Material(std::uint8_t which) {
        const std::string& name = MaterialNames()[which % MaterialNames().size()];
        return render_->FindMaterial(name.c_str());
    }

    static ZelI::IModel* AsModel(const Entry* e) {
        if (!e)
            return nullptr;
        if (e->kind & kAnyActor)
            return static_cast<ZelI::IActor*>(e->object);
        return (e->kind & kAnyModel) ? static_cast<ZelI::IModel*>(e->object) : nullptr;
    }

    static ZelI::ISkeletonModel* AsSkeletal(const Entry* e) {
        if (!e)
            return nullptr;
        if (e->kind & kAnyActor)
            return static_cast<ZelI::IActor*>(e->object);
        return e->kind == kSkeletal
                   ? dynamic_cast<ZelI::ISkeletonModel*>(static_cast<ZelI::IModel*>(e->object))
                   : nullptr;
    }

    static ZelI::ITexture* AsTexture(const Entry* e) {
        if (!e)
            return nullptr;
        return e->kind == kRenderTarget ? static_cast<ZelI::IRenderTarget*>(e->object)
                                        : static_cast<ZelI::ITexture*>(e->object);
    }

    // A material library text for LoadFromXmlText: 0 holds a material of the name, 1 only one
    // of another name, 2 is cut short, 3 is empty.
    static std::string MaterialText(int which, const std::string& name) {
        switch (which) {
            case 0:
                return ZelFixtures::WriteMaterialLibrary(
                    {ZelFixtures::TexturedMaterial(name, "../resources/textures/wall.png", false)});
            case 1:
                return ZelFixtures::WriteMaterialLibrary({ZelFixtures::TexturedMaterial(
                    name + "Other", "../resources/textures/wall.png", true)});
            case 2: {
                const std::string whole = MaterialText(0, name);
                return whole.substr(0, whole.size() / 2);
            }
            default:
                return std::string();
        }
    }

    // Pushes every drawable the host holds into the open pipe.
    void PushEverything() {
        for (const Entry& e : live_)
            if (e.kind & kDrawable)
                render_->PushToPipe(AsMoveObject(&e));
    }

    void CloseFrame() {
        render_->RenderTransparentPipeline();
        render_->ClearTransparentPipeline();
        render_->CleanPushedObjsAndSubModels();
        render_->FrameEnd();
        render_->SwapBuffer();
    }

    // The actor's snapshot: refused with 0 inside the host's frame or while its pipe is open,
    // and by an unbound wrapper.
    void Snapshot(Entry* actor, int size) {
        const Zel::SceneManager* scene = Zel::Globals::GetSingleton()->GetSceneManager();
        const Zel::IRenderImpl* impl = Zel::Globals::GetSingleton()->GetRenderInterface();
        const bool pipeOpen = (scene && scene->IsPipeOpen()) || (impl && impl->IsInsideFrame());
        static constexpr float kBackdrop[4] = {0.1f, 0.2f, 0.3f, 1.0f};
        const std::int32_t answer =
            static_cast<ZelI::IActor*>(actor->object)
                ->RenderSnapshot(size, size, 0, reinterpret_cast<std::intptr_t>(kBackdrop), 0, 0, 0,
                                 0);
        Trace("%s->RenderSnapshot(%d, %d)%s -> %d", Name(actor).c_str(), size, size,
              pipeOpen ? " inside the host's frame" : "", answer);
        if (answer != 0 && (pipeOpen || !actor->bound))
            Fail("%s's snapshot answered %d %s", Name(actor).c_str(), answer,
                 pipeOpen ? "inside the host's frame" : "unbound");
    }

    // ---- One operation ------------------------------------------------------------------------

    // The operations that are one call without arguments: the frame's steps.
    struct PlainCall {
        Op op;
        void (ZelI::IRender::*call)();
    };
    static const PlainCall* FindPlainCall(int op) {
        static const PlainCall kCalls[] = {
            {kFrameBegin, &ZelI::IRender::FrameBegin},
            {kClear, &ZelI::IRender::Clear},
            {kFrameEnd, &ZelI::IRender::FrameEnd},
            {kSwapBuffer, &ZelI::IRender::SwapBuffer},
            {kProcessCurrentPipe, &ZelI::IRender::ProcessCurrentPipe},
            {kRenderPushedPipes, &ZelI::IRender::RenderPushedPipes},
            {kCleanPushedObjsAndSubModels, &ZelI::IRender::CleanPushedObjsAndSubModels},
            {kRenderTransparentPipeline, &ZelI::IRender::RenderTransparentPipeline},
            {kClearTransparentPipeline, &ZelI::IRender::ClearTransparentPipeline}};
        for (const PlainCall& c : kCalls)
            if (c.op == op)
                return &c;
        return nullptr;
    }

    void Step() {
        const int op = Byte() % kOpCount;
        AdoptFilledSlots();
        if (const PlainCall* plain = FindPlainCall(op)) {
            Trace("%s()", OpName(op));
            (render_->*plain->call)();
            return;
        }
        switch (op) {
            case kPushNewPipe: {
                const int mode = (Byte() & 1) ? 2 : 0;
                const std::uint8_t which = Byte();
                Entry* light = which == 0xFF ? nullptr : Pick(kLight, which);
                Trace("PushNewPipe(%d, %s)", mode, Name(light).c_str());
                render_->PushNewPipe(
                    mode,
                    reinterpret_cast<std::intptr_t>(
                        light ? static_cast<ZelI::ILight*>(light->object) : nullptr),
                    0, 0, 0);
                break;
            }
            case kPushToPipe: {
                Entry* e = Pick(kDrawable, Byte());
                Trace("PushToPipe(%s)", Name(e).c_str());
                render_->PushToPipe(AsMoveObject(e));
                break;
            }
            case kRenderShadows: {
                const std::uint8_t which = Byte();
                Entry* level = which == 0xFF ? nullptr : Pick(kLevel, which);
                Trace("RenderShadows(%s)", Name(level).c_str());
                render_->RenderShadows(level ? static_cast<ZelI::ILevel*>(level->object) : nullptr);
                break;
            }
            default:
                Create(op) || Other(op);
                break;
        }
    }

    // The creations; false for an operation of another group.
    bool Create(int op) {
        char call[160];
        switch (op) {
            case kCreateModel:
            case kCreateModelAsyn: {
                const std::string& file = ModelFiles()[Byte() % ModelFiles().size()];
                const std::uint32_t kind =
                    file.find(".chr") != std::string::npos ? kSkeletal : kModel;
                if (Full())
                    return true;
                if (op == kCreateModel) {
                    std::snprintf(call, sizeof(call), "CreateModel(\"%s\")", file.c_str());
                    Keep(kind, render_->CreateModel(file.c_str(), 0), call);
                } else {
                    std::snprintf(call, sizeof(call), "CreateModelAsyn(\"%s\", slot)",
                                  file.c_str());
                    Slot* slot = NewSlot(kind);
                    Queued(slot, render_->CreateModelAsyn(file.c_str(), &slot->value, 0), call);
                }
                return true;
            }
            case kCreateActor:
            case kCreateNewActor:
                if (Full())
                    return true;
                if (op == kCreateActor)
                    Keep(kActor, render_->CreateActor(kActorFile, 0, 0), "CreateActor(actor.act)");
                else
                    Keep(kNewActor, render_->CreateNewActor(kActorFile, 0),
                         "CreateNewActor(actor.act)");
                return true;
            case kCreateActorAsyn:
            case kCreateNewActorAsyn: {
                if (Full())
                    return true;
                const bool newer = op == kCreateNewActorAsyn;
                Slot* slot = NewSlot(newer ? kNewActor : kActor);
                Queued(slot,
                       newer ? render_->CreateNewActorAsyn(kActorFile, &slot->value, 0, 0)
                             : render_->CreateActorAsyn(kActorFile, &slot->value, 0, 0),
                       newer ? "CreateNewActorAsyn(actor.act, slot)"
                             : "CreateActorAsyn(actor.act, slot)");
                return true;
            }
            case kCreateLevel:
                if (!Full())
                    Keep(kLevel, render_->CreateAndLoadLevel(kLevelFile),
                         "CreateAndLoadLevel(grid.xml)");
                return true;
            case kCreateLevelEx: {
                if (Full())
                    return true;
                // The level is the answer; the slot only says when its load has ended, so it is
                // never adopted.
                slots_.emplace_back();
                Slot* slot = &slots_.back();
                slot->adopted = true;
                slot->value = Untouched();
                Entry* level =
                    Keep(kLevel,
                         render_->CreateAndLoadLevelEx(
                             kLevelFile, reinterpret_cast<std::intptr_t>(&slot->value), 0),
                         "CreateAndLoadLevelEx(grid.xml, slot)");
                if (level)
                    level->levelSlot = slot;
                return true;
            }
            case kCreateBillboard:
                if (!Full()) {
                    ZelI::IBillboard* board = render_->CreateNamedBillBoard("FuzzBoard", 1);
                    Keep(kBillboard, board, "CreateNamedBillBoard(\"FuzzBoard\", 1)");
                    if (board) {
                        board->SetSize(1.0f, 1.0f);
                        if (ZelI::IMaterial* sun =
                                render_->FindMaterial(ZelDemo::DemoNames().boardMaterial.c_str()))
                            board->SetMaterial(sun);
                    }
                }
                return true;
            case kCreateDecal: {
                Entry* receiver = Pick(kModel | kLevel, Byte());
                if (Full())
                    return true;
                OneReceiver source(AsObject(receiver));
                const float direction[3] = {0.0f, -1.0f, 0.0f}, up[3] = {0.0f, 0.0f, 1.0f};
                const float centre[3] = {0.0f, 0.0f, 0.0f}, extents[3] = {2.0f, 2.0f, 2.0f};
                const float uvFrom[2] = {0.0f, 0.0f}, uvTo[2] = {1.0f, 1.0f};
                auto word = [](const void* p) { return reinterpret_cast<std::intptr_t>(p); };
                ZelI::IShader* mark =
                    render_->GetShader(ZelDemo::DemoNames().decalMaterial.c_str());
                std::snprintf(call, sizeof(call), "CreateDecalEx(onto %s)", Name(receiver).c_str());
                Keep(kDecal,
                     render_->CreateDecalEx(word(static_cast<ZelI::IDecalSource*>(&source)),
                                            word(direction), word(up), word(centre), word(extents),
                                            word(mark), word(uvFrom), word(uvTo)),
                     call);
                return true;
            }
            case kCreateLight: {
                const int kind = Byte() % 3;
                if (Full())
                    return true;
                ZelI::ILight* light = render_->CreateLight(kind);
                std::snprintf(call, sizeof(call), "CreateLight(%d)", kind);
                Keep(kLight, light, call);
                if (light) {
                    const float at[3] = {1.0f, 3.0f, 1.0f}, colour[4] = {0.6f, 0.6f, 0.5f, 1.0f};
                    light->SetPosition(at);
                    light->SetDiffuse(colour);
                    light->SetAmbient(colour);
                    light->SetRange(20.0f);
                }
                return true;
            }
            case kCreateCamera:
                if (!Full())
                    Keep(kCamera, render_->CreateCamera(), "CreateCamera()");
                return true;
            case kCreateParticles:
                if (!Full()) {
                    ZelI::IParticleVB* particles = render_->CreateParticleVB();
                    Keep(kParticles, particles, "CreateParticleVB() + BuildVertexStream(64)");
                    if (particles)
                        particles->BuildVertexStream(64);
                }
                return true;
            case kCreateSkyBall:
                if (!Full())
                    // Kept as the model it is, as every model kind is.
                    Keep(kSky,
                         static_cast<ZelI::IModel*>(
                             render_->CreateSkyBall("../resources/models/sky.dm3")),
                         "CreateSkyBall(sky.dm3)");
                return true;
            case kCreateTextBox:
                if (!Full() && factories_[0]) {
                    ZelI::IZelTextBox* box = factories_[0]->CreateTextBox(2, 2, 40, 20);
                    Keep(kTextBox, box, "factory->CreateTextBox(2, 2, 40, 20)");
                    if (box)
                        box->SetText("fuzz", false);
                }
                return true;
            case kCreateRenderTarget:
            case kCreateTexture: {
                int width = 8 + Byte() % 64, height = 8 + Byte() % 64;
                if (Full())
                    return true;
                if (op == kCreateRenderTarget) {
                    std::snprintf(call, sizeof(call), "CreateClientRenderTarget(%d, %d)", width,
                                  height);
                    Keep(kRenderTarget, render_->CreateClientRenderTarget(&width, &height, 0, 0),
                         call);
                } else {
                    std::snprintf(call, sizeof(call), "CreateClientTexture(%d, %d)", width, height);
                    Keep(kTexture, render_->CreateClientTexture(&width, &height, 0, 0), call);
                }
                return true;
            }
            case kPinMaterial: {
                const std::uint8_t which = Byte();
                if (Full())
                    return true;
                ZelI::IMaterial* material = Material(which);
                std::snprintf(call, sizeof(call), "FindMaterial(\"%s\")->Pin()",
                              MaterialNames()[which % MaterialNames().size()].c_str());
                // Each pin is a reference of its own, given back by its own unpin.
                if (material) {
                    material->Pin();
                    live_.push_back(Entry{kPinnedMaterial, nextId_++, material});
                    Trace("%s = %s", Name(&live_.back()).c_str(), call);
                } else {
                    Trace("%s -> null", call);
                }
                return true;
            }
            case kCreateMatProxyTable: {
                const std::uint8_t which = Byte();
                if (Full())
                    return true;
                ZelI::IMatProxyTable* table = render_->CreateMatProxyTable();
                Keep(kMatTable, table, "CreateMatProxyTable() + Add(material)");
                if (table)
                    table->Add(Material(which));
                return true;
            }
            case kPassTexture: {
                Entry* material = Pick(kPinnedMaterial, Byte());
                const std::uint8_t pass = Byte() % 2, stage = Byte() % 2;
                if (!material || Full())
                    return true;
                std::snprintf(call, sizeof(call), "%s->GetPassTexture(%u, %u)",
                              Name(material).c_str(), pass, stage);
                Entry* texture = Keep(
                    kTexture,
                    static_cast<ZelI::IMaterial*>(material->object)->GetPassTexture(pass, stage),
                    call);
                // The material's edits (SetPassTexture, LoadFromXmlText) may let its texture go.
                if (texture && texture->owner == 0)
                    texture->checked = false;
                return true;
            }
            default:
                return false;
        }
    }

    bool Other(int op) {
        switch (op) {
            case kSetMaterial: {
                Entry* model = Pick(kAnyModel | kBillboard, Byte());
                const std::uint8_t which = Byte();
                ZelI::IMaterial* material = Material(which);
                Trace("%s->SetMaterial(\"%s\")", Name(model).c_str(),
                      MaterialNames()[which % MaterialNames().size()].c_str());
                if (ZelI::IMoveObject* object = AsMoveObject(model))
                    object->SetMaterial(material);
                return true;
            }
            case kRelease:
                if (Entry* e = Pick(kAnything, Byte()))
                    GiveBack(e);
                return true;
            case kReleaseAsyn:
            case kReleaseAsynThenRelease: {
                Entry* e = Pick(kWrapped, Byte());
                if (!e)
                    return true;
                ZelI::IObject* object = AsObject(e);
                const std::uint32_t task = render_->ReleaseObjectAsyn(object);
                Trace("task %u = ReleaseObjectAsyn(%s)", task, Name(e).c_str());
                if (task)
                    tasks_.push_back(task);
                if (op == kReleaseAsynThenRelease) {
                    Trace("%s->Release()", Name(e).c_str());
                    object->Release();
                }
                Drop(e, op == kReleaseAsyn);
                return true;
            }
            case kCancelTask: {
                const std::uint8_t which = Byte();
                // 0xFF: an id far past every task; 0xFE: one just past the newest known task (a
                // level load's, whose id the host is not told, or the next task's); else a known
                // task's, counting from the newest.
                const std::uint32_t newest = tasks_.empty() ? 0 : tasks_.back();
                const std::uint32_t id = which == 0xFF   ? 0x7FFFFF00u + Byte()
                                         : which == 0xFE ? newest + 1 + Byte() % 4
                                         : tasks_.empty()
                                             ? which
                                             : tasks_[tasks_.size() - 1 - which % tasks_.size()];
                const int answer = render_->CancelTask(id, nullptr);
                Trace("CancelTask(%u) -> %d", id, answer);
                return true;
            }
            case kGetTaskState: {
                const std::uint8_t which = Byte();
                const std::uint32_t id =
                    tasks_.empty() ? which : tasks_[tasks_.size() - 1 - which % tasks_.size()];
                const int state = render_->GetTaskState(id);
                Trace("GetTaskState(%u) -> %d", id, state);
                return true;
            }
            case kWaitForIOTasks:
                Trace("WaitForIOTasks(0)");
                render_->WaitForIOTasks(0);
                return true;
            case kPumpUntilIdle: {
                const int rounds = PumpUntilIdle();
                Trace("WaitForIOTasks(0) while GetWorkerTaskCount(0) > 0 (%d rounds)", rounds);
                return true;
            }
            case kSetBodyPart:
            case kSetBodyPartEx: {
                Entry* actor = Pick(kAnyActor, Byte());
                const int slot = Byte() % kPartSlots, part = Byte() % (kPartSlots + 1);
                if (!actor)
                    return true;
                auto* a = static_cast<ZelI::IActor*>(actor->object);
                const std::string file = PartFile(part);
                if (op == kSetBodyPart) {
                    const bool done = a->SetBodyPart(slot, file.c_str());
                    Trace("%s->SetBodyPart(%d, part%d.bp3) -> %d", Name(actor).c_str(), slot, part,
                          done);
                } else {
                    const std::int32_t task = a->SetBodyPartEx(slot, file.c_str(), 0);
                    char call[96];
                    std::snprintf(call, sizeof(call), "%s->SetBodyPartEx(%d, part%d.bp3)",
                                  Name(actor).c_str(), slot, part);
                    if (task > 0)
                        Queued(static_cast<std::uint32_t>(task), call);
                    else
                        Trace("%s -> %d", call, task);
                }
                return true;
            }
            case kRemoveBodyPart: {
                Entry* actor = Pick(kAnyActor, Byte());
                const int slot = Byte() % kPartSlots;
                Trace("%s->RemoveBodyPart(%d)", Name(actor).c_str(), slot);
                if (actor)
                    static_cast<ZelI::IActor*>(actor->object)->RemoveBodyPart(slot);
                return true;
            }
            case kSetLodAsyn:
            case kRebuildMaterialsAsyn: {
                Entry* actor = Pick(kAnyActor, Byte());
                const float level = static_cast<float>(Byte() % 4);
                if (!actor)
                    return true;
                auto* a = static_cast<ZelI::IActor*>(actor->object);
                char call[96];
                if (op == kSetLodAsyn) {
                    std::snprintf(call, sizeof(call), "%s->SetLodAsyn(%.0f)", Name(actor).c_str(),
                                  level);
                    Queued(a->SetLodAsyn(level, 0), call);
                } else {
                    std::snprintf(call, sizeof(call), "%s->RebuildMaterialsAsyn()",
                                  Name(actor).c_str());
                    Queued(a->RebuildMaterialsAsyn(0), call);
                }
                return true;
            }
            case kPlayAnimation: {
                Entry* model = Pick(kSkeletal | kAnyActor, Byte());
                const char* action = (Byte() & 1) ? "walk" : "idle";
                Trace("%s->PlayAnimation(\"%s\")", Name(model).c_str(), action);
                if (ZelI::ISkeletonModel* skeletal = AsSkeletal(model))
                    skeletal->PlayAnimation(action);
                return true;
            }
            case kSelectInRect: {
                const int x = Byte() % 64, y = Byte() % 48;
                const std::uint8_t flags = Byte();
                int wanted = (flags & 1) ? 8 : 1;
                // Bit 1: a rectangle of half the window's size, else one of 4 x 4 pixels.
                const int half = (flags & 2) ? 16 : 2, halfHeight = (flags & 2) ? 12 : 2;
                const int rect[4] = {x - half, y - halfHeight, x + half, y + halfHeight};
                Trace("SelectInRect({%d, %d, %d, %d}, %d)", rect[0], rect[1], rect[2], rect[3],
                      wanted);
                render_->SelectInRect(rect, &wanted);
                float origin[3], direction[3];
                render_->PickRay(reinterpret_cast<std::intptr_t>(origin),
                                 reinterpret_cast<std::intptr_t>(direction));
                return true;
            }
            case kTestObject: {
                Entry* e = Pick(kDrawable | kCamera, Byte());
                Trace("TestObject(%s)", Name(e).c_str());
                if (ZelI::IMoveObject* object = AsMoveObject(e))
                    render_->TestObject(object, e->id);
                return true;
            }
            case kPixelPick: {
                const std::intptr_t value = 1000 + Byte();
                static const float kQuad[12] = {-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0};
                static const std::uint16_t kIndices[6] = {0, 1, 2, 0, 2, 3};
                Trace("BeginPixelCountQuery(%ld) + DrawPicked(quad)", static_cast<long>(value));
                render_->BeginPixelCountQuery(value);
                render_->DrawPicked(3, reinterpret_cast<std::intptr_t>(kQuad), 4, 12,
                                    reinterpret_cast<std::intptr_t>(kIndices), 6, 0, 0, 0);
                return true;
            }
            case kGetSelectResults: {
                void* hits[8] = {};
                const int count = render_->GetSelectResults(hits, 8);
                Trace("GetSelectResults() -> %d", count);
                return true;
            }
            case kUpdateFrame: {
                Entry* e = Pick(kDrawable | kCamera, Byte());
                const float step = 0.004f * static_cast<float>(Byte());
                Trace("%s->UpdateFrame(%.3f)", Name(e).c_str(), step);
                if (ZelI::IMoveObject* object = AsMoveObject(e))
                    object->UpdateFrame(step);
                return true;
            }
            case kStepPhysics: {
                const std::uint32_t ms = Byte();
                Trace("SetPhysicsEnabled(1); StepPhysics(%u)", ms);
                render_->SetPhysicsEnabled(1);
                render_->StepPhysics(ms);
                return true;
            }
            case kResizeWindow: {
                const int width = Byte() % 96, height = Byte() % 72;
                Trace("ResizeWindow(%d, %d)", width, height);
                render_->ResizeWindow(width, height);
                return true;
            }
            case kQueueMode: {
                const bool on = Byte() & 1;
                Trace("DoCommand(17, \"%s\")", on ? "true" : "false");
                queueMode_ = on;
                render_->DoCommand(17, on ? "true" : "false", 0, nullptr, 0);
                return true;
            }
            case kFixedFunctionMode: {
                static const char* const kModes[] = {"7", "8", "9"};
                const char* mode = kModes[Byte() % 3];
                Trace("DoCommand(1, \"%s\")", mode);
                render_->DoCommand(1, mode, 0, nullptr, 0);
                return true;
            }
            case kCollectResources:
                Trace("CollectResources()");
                render_->CollectResources();
                return true;
            case kSetMainCamera: {
                Entry* camera = Pick(kCamera, Byte());
                Trace("SetMainCamera(%s)", Name(camera).c_str());
                if (camera)
                    render_->SetMainCamera(static_cast<ZelI::ICamera*>(camera->object));
                return true;
            }
            case kLookAt: {
                const float angle = 0.05f * static_cast<float>(Byte());
                const float eye[3] = {6.0f * std::sin(angle), 3.0f, 6.0f * std::cos(angle)};
                const float target[3] = {0.0f, 0.5f, 0.0f}, up[3] = {0.0f, 1.0f, 0.0f};
                Trace("LookAt(angle %.2f) + UpdateCameras()", angle);
                render_->LookAt(eye, target, up);
                render_->SetCameraFov(60.0f, 64.0f / 48.0f, 0.1f, 100.0f);
                render_->UpdateCameras();
                return true;
            }
            case kParticleRun: {
                Entry* particles = Pick(kParticles, Byte());
                ZelI::IMaterial* material = Material(Byte());
                const std::uint32_t count = Byte() % 65;
                if (!particles)
                    return true;
                static const float kBox[6] = {-1, -1, -1, 1, 1, 1};
                auto word = [](const void* p) { return reinterpret_cast<std::intptr_t>(p); };
                Trace("SetParticleInstance(%s, %u)", Name(particles).c_str(), count);
                render_->SetParticleInstance(
                    word(static_cast<ZelI::IParticleVB*>(particles->object)), word(kBox),
                    word(kBox + 3), count, 0, word(material));
                return true;
            }
            case kDrawText: {
                Entry* box = Pick(kTextBox, Byte());
                Trace("%s->Draw()", Name(box).c_str());
                if (box)
                    static_cast<ZelI::IZelTextBox*>(box->object)->Draw();
                return true;
            }
            case kTargetRendering: {
                Entry* target = Pick(kRenderTarget, Byte());
                const bool begin = Byte() & 1;
                Trace("%s->%s", Name(target).c_str(),
                      begin ? "BeginRendering(0)" : "EndRendering()");
                if (target) {
                    auto* t = static_cast<ZelI::IRenderTarget*>(target->object);
                    if (begin)
                        t->BeginRendering(0);
                    else
                        t->EndRendering();
                }
                return true;
            }
            case kReleaseAllEntities:
                Trace("ReleaseAllEntities()");
                render_->ReleaseAllEntities();
                ++epoch_;
                // Every entity's wrapper stays the host's, unbound, and so does what it handed
                // out.
                for (Entry& e : live_)
                    if (e.kind & kEntity) {
                        if (e.levelSlot && e.levelSlot->value == Untouched())
                            e.levelSlot->watched = true;
                        e.bound = false;
                        OwnerGone(e.id, false);
                    }
                return true;
            case kAttachTo: {
                Entry* child = Pick(kDrawable | kCamera, Byte());
                Entry* parent = Pick(kDrawable | kCamera, Byte());
                Trace("%s->AttachTo(%s)", Name(child).c_str(), Name(parent).c_str());
                if (!child || !parent || child == parent)
                    return true;
                AsMoveObject(child)->AttachTo(AsMoveObject(parent));
                child->parent = parent->id;
                return true;
            }
            case kPlaceAtBone: {
                static const char* const kBones[] = {"Bip01", "Bip01 Spine", "Bip01 Head",
                                                     "NoSuchBone"};
                Entry* object = Pick(kDrawable | kCamera, Byte());
                Entry* model = Pick(kSkeletal | kAnyActor, Byte());
                const char* bone = kBones[Byte() % 4];
                Trace("%s->PlaceAtBone(%s, \"%s\")", Name(object).c_str(), Name(model).c_str(),
                      bone);
                if (object && model)
                    AsMoveObject(object)->PlaceAtBone(AsModel(model), bone);
                return true;
            }
            case kClone: {
                Entry* model = Pick(kModel | kSkeletal | kSky, Byte());
                if (!model || Full())
                    return true;
                const std::string call = Name(model) + "->Clone()";
                Keep(model->kind == kSkeletal ? kSkeletal : kModel, AsModel(model)->Clone(),
                     call.c_str());
                return true;
            }
            case kCloneFrom: {
                Entry* actor = Pick(kAnyActor, Byte());
                Entry* other = Pick(kAnyActor, Byte());
                Trace("%s->CloneFrom(%s)", Name(actor).c_str(), Name(other).c_str());
                if (actor && other)
                    static_cast<ZelI::IActor*>(actor->object)
                        ->CloneFrom(static_cast<ZelI::IActor*>(other->object));
                return true;
            }
            case kSaveToFile: {
                static const char* const kKinds[] = {"bmp", "png", "dds", "tga", "jpg"};
                Entry* texture = Pick(kTexture | kRenderTarget, Byte());
                const std::string path = std::string("scratch/saved.") + kKinds[Byte() % 5];
                if (!texture)
                    return true;
                const bool saved = AsTexture(texture)->SaveToFile(path.c_str());
                Trace("%s->SaveToFile(\"%s\") -> %d", Name(texture).c_str(), path.c_str(), saved);
                if (saved && !texture->bound)
                    Fail("unbound %s saved a file", Name(texture).c_str());
                return true;
            }
            case kLock: {
                Entry* texture = Pick(kTexture | kRenderTarget, Byte());
                const int level = Byte() % 3;
                if (!texture)
                    return true;
                std::int32_t pitch = 0;
                void* bits = AsTexture(texture)->Lock(level, &pitch);
                Trace("%s->Lock(%d) -> %s, pitch %d", Name(texture).c_str(), level,
                      bits ? "bits" : "null", pitch);
                if (bits && !texture->bound)
                    Fail("unbound %s answered bits", Name(texture).c_str());
                // The first row is the host's to write.
                if (bits && pitch > 0)
                    std::memset(bits, 0x5A, static_cast<std::size_t>(pitch));
                return true;
            }
            case kUnlock: {
                Entry* texture = Pick(kTexture | kRenderTarget, Byte());
                Trace("%s->Unlock()", Name(texture).c_str());
                if (texture)
                    AsTexture(texture)->Unlock();
                return true;
            }
            case kSetPassTexture: {
                Entry* material = Pick(kPinnedMaterial, Byte());
                const std::uint8_t pass = Byte() % 2, stage = Byte() % 2, which = Byte();
                Entry* texture = which == 0xFF ? nullptr : Pick(kTexture | kRenderTarget, which);
                Trace("%s->SetPassTexture(%u, %u, %s)", Name(material).c_str(), pass, stage,
                      Name(texture).c_str());
                if (material)
                    static_cast<ZelI::IMaterial*>(material->object)
                        ->SetPassTexture(pass, stage, texture ? AsTexture(texture) : nullptr);
                return true;
            }
            case kLoadFromXmlText: {
                Entry* material = Pick(kPinnedMaterial, Byte());
                const int text = Byte() % 4;
                if (!material)
                    return true;
                auto* m = static_cast<ZelI::IMaterial*>(material->object);
                const std::string name = m->GetName();
                const std::string xml = MaterialText(text, name);
                const bool loaded = m->LoadFromXmlText(xml.c_str(), name.c_str());
                Trace("%s->LoadFromXmlText(text %d, \"%s\") -> %d", Name(material).c_str(), text,
                      name.c_str(), loaded);
                // Only the first text holds a material of the name.
                if (loaded && text != 0)
                    Fail("LoadFromXmlText answered true for text %d, which has no \"%s\"", text,
                         name.c_str());
                return true;
            }
            case kSnapshot: {
                Entry* actor = Pick(kAnyActor, Byte());
                const int size = 8 + Byte() % 56;
                if (actor)
                    Snapshot(actor, size);
                return true;
            }
            case kSnapshotInFrame: {
                Entry* actor = Pick(kAnyActor, Byte());
                Trace("a frame with its pipe open:");
                render_->FrameBegin();
                render_->Clear();
                render_->PushNewPipe(0, 0, 0, 0, 0);
                PushEverything();
                render_->ProcessCurrentPipe();
                if (actor)
                    Snapshot(actor, 32);
                render_->RenderPushedPipes();
                CloseFrame();
                return true;
            }
            case kDeleteRenderer:
                // The host deletes the renderer with its objects and queued work held, then makes
                // a new one: nothing it held is called again.
                Trace("DeleteRenderer() with %zu objects and %zu queued creations held",
                      live_.size(), slots_.size());
                CloseRenderer();
                queueMode_ = false;
                live_.clear();
                slots_.clear();
                tasks_.clear();
                Trace("CreateRenderer() + CreateRenderWindow()");
                if (!OpenRenderer()) {
                    lost_ = true;
                    CloseRenderer();
                }
                return true;
            case kDrawFrame: {
                const std::uint8_t which = Byte();
                Entry* light = which == 0xFF ? nullptr : Pick(kLight, which);
                Trace("a whole frame under %s:", Name(light).c_str());
                render_->FrameBegin();
                render_->Clear();
                render_->PushNewPipe(
                    0,
                    reinterpret_cast<std::intptr_t>(
                        light ? static_cast<ZelI::ILight*>(light->object) : nullptr),
                    0, 0, 0);
                PushEverything();
                render_->ProcessCurrentPipe();
                render_->RenderPushedPipes();
                CloseFrame();
                return true;
            }
            case kGetChannel: {
                Entry* model = Pick(kSkeletal | kAnyActor, Byte());
                const std::uint32_t index = Byte() % 6;
                if (!model || Full())
                    return true;
                ZelI::ISkeletonModel* skeletal = AsSkeletal(model);
                const std::string call =
                    Name(model) + "->GetChannel(" + std::to_string(index) + ")";
                // Keep may move the table.
                const bool bound = model->bound;
                const Entry* channel =
                    Keep(kChannel, skeletal ? skeletal->GetChannel(index) : nullptr, call.c_str(),
                         model->id);
                if (channel && !bound)
                    Fail("an unbound wrapper handed out %s", Name(channel).c_str());
                return true;
            }
            case kChannelWeight: {
                Entry* channel = Pick(kChannel, Byte());
                const float weight = static_cast<float>(Byte() % 5) * 0.25f;
                Trace("%s->SetLayerWeight(%.2f)", Name(channel).c_str(), weight);
                if (!channel)
                    return true;
                auto* c = static_cast<ZelI::IAnimationChannel*>(channel->object);
                c->SetLayerWeight(weight);
                if (!channel->bound && channel->checked && c->GetLayerWeight() != 0.0f)
                    Fail("unbound %s answers a weight", Name(channel).c_str());
                return true;
            }
            case kCreateWidget: {
                ZelI::IProxyFactory* factory = factories_[Byte() % 2];
                if (!factory || Full())
                    return true;
                static const float kMin[3] = {-0.5f, 0.0f, -0.5f}, kMax[3] = {0.5f, 1.0f, 0.5f};
                ZelI::IWidgetAABB* box = factory->CreateWidgetAABB(kMin, kMax);
                Keep(kWidget, static_cast<ZelI::IWidget*>(box), "factory->CreateWidgetAABB()");
                if (box)
                    box->SetDrawModes(true, true);
                return true;
            }
            case kAddWidget: {
                Entry* widget = Pick(kWidget, Byte());
                const int f = Byte() % 2;
                Trace("factory%d->GetWidgetRender()->AddWidget(%s)", f, Name(widget).c_str());
                if (widget && factories_[f])
                    if (ZelI::IWidgetRender* widgets = factories_[f]->GetWidgetRender())
                        widgets->AddWidget(static_cast<ZelI::IWidget*>(widget->object));
                return true;
            }
            case kRenderWidgets: {
                const int f = Byte() % 2;
                const bool clear = Byte() & 1;
                Trace("factory%d->GetWidgetRender()->Render()%s", f, clear ? " + Clear()" : "");
                if (!factories_[f])
                    return true;
                if (ZelI::IWidgetRender* widgets = factories_[f]->GetWidgetRender()) {
                    widgets->Render();
                    if (clear)
                        widgets->Clear();
                }
                return true;
            }
            case kGetShader: {
                const std::string& name = MaterialNames()[Byte() % MaterialNames().size()];
                ZelI::IShader* shader = render_->GetShader(name.c_str());
                Trace("GetShader(\"%s\") -> %s", name.c_str(), shader ? "shader" : "null");
                return true;
            }
            default:
                return false;
        }
    }

    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
    bool trace_;
    ZelI::IRender* render_ = nullptr;
    // Two host tools' factories: each hands out widgets and the widget renderer.
    ZelI::IProxyFactory* factories_[2] = {};
    Counts startCounts_;
    // ReleaseAllEntities calls so far.
    int epoch_ = 0;
    // A renderer after DeleteRenderer could not be made.
    bool lost_ = false;
    bool queueMode_ = false;
    std::vector<Entry> live_;
    // Stable addresses: the worker writes a queued creation's result here, possibly until
    // DeleteRenderer.
    std::deque<Slot> slots_;
    std::vector<std::uint32_t> tasks_;
    int nextId_ = 1;
};

// Runs one input; false when no renderer with a window could be made.
inline bool RunSequence(const std::uint8_t* data, std::size_t size) {
    return Sequence(data, size).Run();
}

// ---- Seeds -----------------------------------------------------------------------------------

// A sequence written as a host would, for the seeds.
class Writer {
public:
    Writer& operator()(Op op, std::initializer_list<std::uint8_t> args = {}) {
        bytes.push_back(op);
        bytes.insert(bytes.end(), args.begin(), args.end());
        return *this;
    }
    // Open a frame, pipe everything drawable under the newest light (or none) and draw it.
    Writer& OpenPipe(std::uint8_t light = 0) {
        return (*this)(kFrameBegin)(kClear)(kPushNewPipe, {0, light});
    }
    Writer& CloseFrame() {
        return (*this)(
            kRenderTransparentPipeline)(kClearTransparentPipeline)(kFrameEnd)(kSwapBuffer);
    }
    std::vector<std::uint8_t> bytes;
};

// Indexes of the data tree's model files (ModelFiles).
constexpr std::uint8_t kTexturedCube = 0, kLitCube = 1, kGlassCube = 2, kGround = 3, kSkinned = 4,
                       kMissingModel = 5;
// Indexes of MaterialNames.
constexpr std::uint8_t kBlended = 0, kTextured = 1;

struct Seed {
    const char* name;
    std::vector<std::uint8_t> bytes;
};

inline std::vector<Seed> Seeds() {
    std::vector<Seed> seeds;
    auto add = [&](const char* name, const Writer& w) { seeds.push_back({name, w.bytes}); };
    {
        // 1: a light given back after the pipes were cleaned, while a blended piece it lights
        // waits in the transparent group.
        Writer w;
        w(kCreateLight, {0})(kCreateModel, {kGlassCube})(kSetMaterial, {0, kBlended});
        w(kLookAt, {0}).OpenPipe(0)(kPushToPipe, {0})(kProcessCurrentPipe)(kRenderPushedPipes);
        w(kCleanPushedObjsAndSubModels)(kRelease, {1});  // newest first: 0 model, 1 light
        w.CloseFrame();
        add("lifetime1_light_released_before_transparent", w);
    }
    {
        // 2: a billboard and a model whose material only it holds given back between processing
        // the pipe and drawing it; a new model made right after.
        Writer w;
        w(kCreateLight, {0})(kCreateBillboard)(kCreateModel, {kGlassCube})(kLookAt, {0});
        w.OpenPipe(0)(kPushToPipe, {0})(kPushToPipe, {1})(kProcessCurrentPipe);
        w(kRelease, {1})(kRelease, {0})(kCreateModel, {kGlassCube});
        w(kRenderPushedPipes)(kCleanPushedObjsAndSubModels).CloseFrame();
        add("lifetime2_objects_released_between_process_and_render", w);
    }
    {
        // 3: a body part changed, then removed, after the actor's pick tree was built.
        Writer w;
        w(kCreateActor)(kSetBodyPart, {0, 0, 0})(kSetBodyPart, {0, 1, 1})(kLookAt, {0});
        w(kUpdateFrame, {0, 4}).OpenPipe(0xFF)(kPushToPipe, {0})(kProcessCurrentPipe);
        w(kRenderPushedPipes)(kCleanPushedObjsAndSubModels).CloseFrame();
        w(kSelectInRect, {32, 24, 3})(kTestObject, {0})(kGetSelectResults);
        w(kSetBodyPart, {0, 0, 2})(kSelectInRect, {32, 24, 3})(kTestObject, {0})(kGetSelectResults);
        w(kRemoveBodyPart, {0, 1})(kSelectInRect, {32, 24, 3})(kTestObject, {0})(kGetSelectResults);
        add("lifetime3_body_part_changed_then_picked", w);
    }
    {
        // 4: levels given back while the worker steps a queued level load (direct mode), with
        // a model given back and the resources collected meanwhile.
        Writer w;
        w(kCreateModel, {kTexturedCube})(kFrameBegin)(kCreateLevel)(kCreateLevelEx)(kFrameEnd);
        w(kWaitForIOTasks)(kRelease, {1})(kRelease, {0})(kFrameBegin)(kCreateLevelEx)(kFrameEnd);
        w(kWaitForIOTasks)(kRelease, {1})(kCollectResources)(kRelease, {0})(kPumpUntilIdle);
        add("lifetime4_level_released_while_loading", w);
    }
    {
        // 4, as the fuzzer found it: a model given back (its release collects and purges the
        // textures) while the worker loads the textures of a queued model.
        Writer w;
        w(kCreateModel, {kSkinned})(kCreateModelAsyn, {kTexturedCube})(kFrameBegin)(kFrameBegin);
        w(kCreateActorAsyn)(kCancelTask, {0});
        add("lifetime4b_model_released_while_textures_load", w);
    }
    {
        // 4, as the fuzzer found it: the resources collected and sky balls given back while the
        // worker finishes the materials of a queued model.
        Writer w;
        w(kCreateModelAsyn, {kGlassCube})(kCreateSkyBall)(kCreateSkyBall)(kFrameBegin);
        w(kFrameBegin)(kFrameBegin)(kCollectResources);
        add("lifetime4c_resources_collected_while_materials_load", w);
    }
    {
        // 4, as the fuzzer found it the other way round: the host loads a sky ball's textures
        // while the worker begins a queued level load, whose first act is a purge.
        Writer w;
        w(kFrameBegin)(kCreateLevelEx)(kFrameBegin)(kCreateSkyBall)(kFrameBegin)(kCreateSkyBall);
        w(kFrameBegin)(kCreateLevelEx)(kCreateSkyBall)(kFrameBegin)(kFrameBegin);
        add("lifetime4d_host_loads_while_a_level_load_purges", w);
    }
    {
        // 5: a queued level given back before its load ran, then another level made; queued actor
        // work for an actor given back, then another actor made.
        Writer w;
        w(kFrameBegin)(kCreateLevelEx)(kRelease, {0})(kCreateLevel)(kFrameEnd)(kPumpUntilIdle);
        w(kCreateActor)(kSetBodyPartEx, {0, 0, 3})(kSetLodAsyn, {0, 2})(kRebuildMaterialsAsyn, {0});
        w(kRelease, {0})(kCreateActor)(kPumpUntilIdle)(kLookAt, {0}).OpenPipe(0xFF);
        w(kPushToPipe, {0})(kProcessCurrentPipe)(kRenderPushedPipes)(kCleanPushedObjsAndSubModels);
        w.CloseFrame();
        add("lifetime5_queued_work_for_released_objects", w);
    }
    {
        // 5, as the fuzzer found it: a queued level load outside a frame, an actor load queued
        // and cancelled behind it, the level given back at the end with its load pending; the
        // load then fills the pooled level, whose pieces outlive their meshes at DeleteRenderer.
        Writer w;
        w(kCreateLevelEx)(kCreateActorAsyn)(kCancelTask, {0});
        add("lifetime5b_level_loaded_after_release", w);
    }
    {
        // 5, as the fuzzer found it: a body part queued for an actor given back at the end; the
        // part is taken at DeleteRenderer by the actor's pooled object.
        Writer w;
        w(kCreateActorAsyn)(kFrameBegin)(kFrameBegin)(kSetBodyPartEx, {0, 0, 7});
        w(kCreateActorAsyn)(kCancelTask, {0});
        add("lifetime5c_body_part_for_released_actor", w);
    }
    {
        // 6: a queued release, then the plain release, then a model made that gets the wrapper.
        Writer w;
        w(kQueueMode, {1})(kCreateModel, {kTexturedCube})(kReleaseAsynThenRelease, {0});
        w(kCreateModel, {kTexturedCube})(kPumpUntilIdle)(kQueueMode, {0})(kLookAt, {0});
        w.OpenPipe(0xFF)(kPushToPipe, {0})(kProcessCurrentPipe)(kRenderPushedPipes);
        w(kCleanPushedObjsAndSubModels).CloseFrame();
        add("lifetime6_async_release_then_release_then_create", w);
    }
    {
        // 7: cancels of actor and level loads that already finished, and of one not yet run.
        Writer w;
        w(kCreateActorAsyn)(kPumpUntilIdle)(kCancelTask, {0})(kFrameBegin)(kCreateLevelEx);
        w(kFrameEnd)(kPumpUntilIdle)(kCancelTask, {0xFE, 0})(kCancelTask, {0xFE, 1});
        w(kCreateActorAsyn)(kCancelTask, {0});
        w(kCancelTask, {0xFF, 3})(kGetTaskState, {0})(kPumpUntilIdle);
        add("lifetime7_cancel_finished_and_pending_loads", w);
    }
    {
        // A whole frame as the demo draws it, with every kind made and given back in the end.
        Writer w;
        w(kCreateLight, {0})(kCreateLight, {1})(kCreateModel, {kTexturedCube});
        w(kCreateModel, {kLitCube})(kCreateModel, {kGlassCube})(kCreateModel, {kGround});
        w(kCreateModel, {kSkinned})(kPlayAnimation, {0, 1})(kCreateSkyBall)(kCreateBillboard);
        w(kCreateDecal, {0})(kCreateCamera)(kCreateParticles)(kCreateTextBox);
        w(kPinMaterial, {kTextured})(kPassTexture, {0, 0, 0})(kCreateMatProxyTable, {kBlended});
        w(kFrameBegin)(kCreateLevel)(kCreateRenderTarget, {24, 24})(kCreateTexture, {8, 8});
        w(kFrameEnd)(kLookAt, {3}).OpenPipe(0);
        for (std::uint8_t i = 0; i < 12; ++i) w(kPushToPipe, {i});
        w(kProcessCurrentPipe)(kRenderPushedPipes)(kRenderShadows,
                                                   {0})(kCleanPushedObjsAndSubModels);
        w(kParticleRun, {0, 4, 16})(kDrawText, {0}).CloseFrame();
        w(kSelectInRect, {32, 24, 2})(kTestObject, {2})(kTestObject, {3})(kPixelPick, {1});
        w(kGetSelectResults)(kStepPhysics, {16})(kUpdateFrame, {0, 4});
        add("demo_frame_every_kind", w);
    }
    {
        // Queued creation of every kind that queues, waited for, drawn, given back through the
        // worker.
        Writer w;
        w(kQueueMode, {1})(kCreateModelAsyn, {kLitCube})(kCreateModelAsyn, {kSkinned});
        w(kCreateActorAsyn)(kCreateNewActorAsyn)(kCreateModelAsyn, {kMissingModel});
        w(kFrameBegin)(kCreateLevelEx)(kFrameEnd)(kPumpUntilIdle)(kSetBodyPartEx, {0, 2, 2});
        w(kPumpUntilIdle)(kLookAt, {1}).OpenPipe(0xFF);
        for (std::uint8_t i = 0; i < 5; ++i) w(kPushToPipe, {i});
        w(kProcessCurrentPipe)(kRenderPushedPipes)(kCleanPushedObjsAndSubModels).CloseFrame();
        w(kReleaseAsyn, {0})(kReleaseAsyn, {0})(kReleaseAsyn, {0})(kWaitForIOTasks);
        w(kQueueMode, {0})(kPumpUntilIdle);
        add("queued_every_kind", w);
    }
    {
        // Window changes and mode switches between frames with a NewActor drawn.
        Writer w;
        w(kCreateNewActor)(kSetBodyPart, {0, 0, 0})(kCreateLight, {2})(kLookAt, {2});
        w.OpenPipe(0)(kPushToPipe, {0})(kPushToPipe, {1})(kProcessCurrentPipe)(kRenderPushedPipes);
        w(kCleanPushedObjsAndSubModels).CloseFrame()(kResizeWindow, {32, 24});
        w(kFixedFunctionMode, {0}).OpenPipe(0)(kPushToPipe, {1})(kProcessCurrentPipe);
        w(kRenderPushedPipes)(kCleanPushedObjsAndSubModels).CloseFrame()(kFixedFunctionMode, {2});
        w(kResizeWindow, {0, 0})(kFrameBegin)(kClear)(kFrameEnd)(kSwapBuffer)(kResizeWindow,
                                                                              {64, 48});
        add("window_and_modes", w);
    }
    {
        // The frame's steps out of order, with a camera made main and given back.
        Writer w;
        w(kCreateCamera)(kSetMainCamera, {0})(kCreateModel, {kLitCube})(kRenderPushedPipes);
        w(kSwapBuffer)(kFrameEnd)(kProcessCurrentPipe)(kPushToPipe, {0})(kFrameBegin);
        w(kRelease, {1})(kRenderTransparentPipeline)(kPushNewPipe, {1, 0xFF})(kPushToPipe, {0});
        w(kFrameBegin)(kProcessCurrentPipe)(kRenderPushedPipes)(kClearTransparentPipeline);
        w(kSwapBuffer)(kCleanPushedObjsAndSubModels)(kFrameEnd);
        add("frame_out_of_order", w);
    }
    {
        // A queued part change: the loading thread's first step runs while the host draws the
        // actor, in queued mode (one pump, then frames before the next) and in direct mode.
        Writer w;
        w(kCreateLight, {0})(kCreateActor)(kSetBodyPart, {0, 0, 0})(kSetBodyPart, {0, 1, 1});
        w(kLookAt, {0})(kQueueMode, {1})(kSetBodyPartEx, {0, 0, 3})(kWaitForIOTasks);
        w(kDrawFrame, {0})(kDrawFrame, {0})(kWaitForIOTasks)(kDrawFrame, {0});
        w(kSetBodyPartEx, {0, 1, 4})(kWaitForIOTasks)(kDrawFrame, {0})(kPumpUntilIdle);
        w(kDrawFrame, {0})(kQueueMode, {0})(kSetBodyPartEx, {0, 0, 5})(kDrawFrame, {0});
        w(kWaitForIOTasks)(kDrawFrame, {0})(kPumpUntilIdle)(kDrawFrame, {0});
        add("round2_1_body_part_step_while_frames_draw", w);
    }
    {
        // ReleaseAllEntities, a new model, then the old wrappers given back: the new model stays.
        Writer w;
        w(kCreateModel, {kTexturedCube})(kCreateModel, {kLitCube})(kCreateActor);
        w(kReleaseAllEntities)(kCreateModel, {kTexturedCube})(kCreateActor)(kRelease, {2});
        w(kRelease, {2})(kRelease, {2})(kLookAt, {0})(kDrawFrame, {0xFF})(kUpdateFrame, {0, 4});
        add("round2_2_release_all_entities_then_create", w);
    }
    {
        // The actor snapshot inside the host's frame (refused), then between frames.
        Writer w;
        w(kCreateActor)(kSetBodyPart, {0, 0, 0})(kCreateModel, {kLitCube})(kLookAt, {0});
        w(kSnapshotInFrame, {0}).OpenPipe(0xFF)(kPushToPipe, {0})(kPushToPipe, {1});
        w(kSnapshot, {0, 24})(kProcessCurrentPipe)(kSnapshot, {0, 24})(kRenderPushedPipes);
        w(kCleanPushedObjsAndSubModels).CloseFrame()(kSnapshot, {0, 24})(kDrawFrame, {0xFF});
        add("round2_3_snapshot_inside_a_frame", w);
    }
    {
        // A released actor's channel wrapper, kept while the next actor is made; the same after
        // ReleaseAllEntities.
        Writer w;
        w(kCreateActor)(kGetChannel, {0, 0})(kRelease, {1})(kCreateActor)(kGetChannel, {0, 0});
        w(kChannelWeight, {1, 3})(kChannelWeight, {0, 1})(kRelease, {2});
        w(kGetChannel, {0, 1})(kReleaseAllEntities)(kCreateActor)(kGetChannel, {0, 1});
        w(kChannelWeight, {1, 2})(kCreateModel, {kSkinned})(kGetChannel, {0, 0});
        w(kRelease, {1})(kChannelWeight, {0, 4});
        add("round2_4_channel_of_released_actor", w);
    }
    {
        // One box in the widget renderers of two factories, given back, then both drawn.
        Writer w;
        w(kCreateWidget, {0})(kAddWidget, {0, 0})(kAddWidget, {0, 1})(kCreateWidget, {1});
        w(kAddWidget, {0, 0})(kRelease, {1})(kLookAt, {0})(kFrameBegin)(kClear);
        w(kRenderWidgets, {0, 0})(kRenderWidgets, {1, 1})(kFrameEnd)(kRelease, {0});
        w(kFrameBegin)(kRenderWidgets, {0, 1})(kRenderWidgets, {1, 1})(kFrameEnd);
        add("round2_5_widget_in_two_factories_renderers", w);
    }
    {
        // A sky ball made and materials looked up while a loading step runs.
        Writer w;
        w(kQueueMode, {1})(kCreateLevelEx)(kWaitForIOTasks)(kCreateSkyBall)(kGetShader, {0});
        w(kGetShader, {1})(kWaitForIOTasks)(kCreateSkyBall)(kGetShader, {7})(kPumpUntilIdle);
        w(kQueueMode, {0})(kFrameBegin)(kCreateLevelEx)(kFrameEnd)(kCreateSkyBall);
        w(kGetShader, {2})(kFrameBegin)(kGetShader, {3})(kCreateSkyBall)(kFrameEnd)(kPumpUntilIdle);
        add("round2_6_sky_ball_and_shader_during_a_loading_step", w);
    }
    {
        // A level given back before its queued load ran: its slot stays untouched.
        Writer w;
        w(kFrameBegin)(kCreateLevelEx)(kRelease, {0})(kFrameEnd)(kPumpUntilIdle);
        w(kQueueMode, {1})(kCreateLevelEx)(kRelease, {0})(kWaitForIOTasks)(kPumpUntilIdle);
        w(kCreateLevelEx)(kReleaseAllEntities)(kPumpUntilIdle)(kQueueMode, {0});
        add("round2_7_released_levels_queued_load", w);
    }
    {
        // A queued release of a model the open pipe holds, run while the frame goes on.
        Writer w;
        w(kQueueMode, {1})(kCreateModel, {kGlassCube})(kCreateModel, {kLitCube})(kLookAt, {0});
        w.OpenPipe(0xFF)(kPushToPipe, {0})(kPushToPipe, {1})(kProcessCurrentPipe);
        w(kReleaseAsyn, {0})(kWaitForIOTasks)(kRenderPushedPipes)(kWaitForIOTasks);
        w(kCleanPushedObjsAndSubModels)(kReleaseAsyn, {0})(kWaitForIOTasks).CloseFrame();
        w(kPumpUntilIdle)(kQueueMode, {0});
        add("round2_8_queued_release_of_a_piped_model", w);
    }
    {
        // Copies, attachments, the texture bits and the material's edits, with frames drawn.
        Writer w;
        w(kCreateModel, {kTexturedCube})(kCreateModel, {kSkinned})(kCreateActor)(kCreateActor);
        w(kClone, {0})(kClone, {1})(kCloneFrom, {0, 1})(kAttachTo, {0, 2})(kAttachTo, {1, 3});
        w(kPlaceAtBone, {2, 0, 0})(kPlaceAtBone, {4, 1, 3})(kCreateRenderTarget, {24, 24});
        w(kCreateTexture, {8, 8})(kPinMaterial, {kTextured})(kPassTexture, {0, 0, 0});
        w(kLock, {0, 0})(kUnlock, {0})(kLock, {1, 0})(kUnlock, {1})(kSaveToFile, {0, 1});
        w(kSaveToFile, {1, 0})(kSaveToFile, {2, 2})(kSetPassTexture, {0, 0, 0, 1});
        w(kLookAt, {0})(kDrawFrame, {0xFF})(kLoadFromXmlText, {0, 0})(kLoadFromXmlText, {0, 1});
        w(kLoadFromXmlText, {0, 2})(kLoadFromXmlText, {0, 3})(kDrawFrame, {0xFF});
        w(kSetPassTexture, {0, 0, 0, 0xFF})(kRelease, {9})(kDrawFrame, {0xFF});
        w(kLock, {1, 0})(kDrawFrame, {0xFF})(kRelease, {1});
        add("copies_attachments_textures_and_material_edits", w);
    }
    {
        // DeleteRenderer with objects, queued work and a locked texture held, then a second
        // renderer that draws.
        Writer w;
        w(kCreateModel, {kTexturedCube})(kCreateActor)(kCreateTexture, {8, 8})(kLock, {0, 0});
        w(kQueueMode, {1})(kCreateModelAsyn, {kLitCube})(kSetBodyPartEx, {0, 0, 2});
        w(kCreateLevelEx)(kWaitForIOTasks)(kDeleteRenderer)(kCreateModel, {kLitCube});
        w(kCreateActor)(kLookAt, {0})(kDrawFrame, {0xFF})(kSnapshot, {0, 16});
        add("delete_renderer_mid_sequence", w);
    }
    {
        // As the fuzzer found it: a ReleaseObjectAsyn of an actor and a model that queued loads
        // made; the release tasks end and both stay in use in their pools until DeleteRenderer.
        Writer w;
        w(kCreateActorAsyn)(kCreateModelAsyn, {kLitCube})(kPumpUntilIdle)(kReleaseAsyn, {0});
        w(kPumpUntilIdle)(kReleaseAsyn, {0})(kPumpUntilIdle);
        add("found_release_asyn_of_loaded_objects", w);
    }
    return seeds;
}

}  // namespace ZelHostFuzz
