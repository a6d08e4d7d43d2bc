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
#include "Interface/IActor.h"
#include "Interface/IBillboard.h"
#include "Interface/ICamera.h"
#include "Interface/IDecal.h"
#include "Interface/ILevel.h"
#include "Interface/ILight.h"
#include "Interface/IMatProxyTable.h"
#include "Interface/IParticleVB.h"
#include "Interface/IProxyFactory.h"
#include "Interface/IRender.h"
#include "Interface/IShader.h"
#include "Interface/ISkyBall.h"
#include "Interface/IZelTextBox.h"
#include "Interface/ZelEngine.h"
#include "Platform/Win32/Win32System.h"
#include "demo/DemoDataTree.h"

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
                                                 "RenderTarget Rendering"};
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
};
constexpr std::uint32_t kAnyActor = kActor | kNewActor;
constexpr std::uint32_t kAnyModel = kModel | kSkeletal | kAnyActor | kSky;
constexpr std::uint32_t kDrawable = kAnyModel | kLevel | kBillboard | kDecal | kLight;
constexpr std::uint32_t kWrapped = kDrawable | kCamera | kParticles | kRenderTarget | kTexture;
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
        render_ = CreateRenderer();
        if (!render_)
            return false;
        // The log manager made with the renderer takes the log; records stop here instead.
        Zel::SetLogHandler(&DropLogRecord);
        ZelI::RenderWindowParams params;
        params.width = 64;
        params.height = 48;
        const bool open = render_->CreateRenderWindow(&params) == 100;
        if (open) {
            // The device's waits (a lost device, a full queue) return at once.
            Zel::Globals::GetSingleton()->GetSceneManager()->SetDeviceWait([](std::uint32_t) {});
            factory_ = CreateIProxyFactory();
            render_->OpenActionLib("actions.xml");
            Trace("window open");
            for (int n = 0; n < kMaxOps && pos_ < size_; ++n) Step();
            Trace("end of input: everything given back");
            GiveEverythingBack();
        }
        delete factory_;
        factory_ = nullptr;
        DeleteRenderer();
        // The library's unload: the next renderer starts from nothing.
        Zel::Globals::DeleteSingleton();
        return open;
    }

private:
    struct Entry {
        std::uint32_t kind;
        int id;
        // The interface the kind names: IModel for the models, skinned models and sky balls,
        // IActor for both actor kinds.
        void* object;
    };
    struct Slot {
        void* value = nullptr;
        std::uint32_t kind = 0;
        std::uint32_t task = 0;
        bool adopted = false;
    };

    std::uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }

    void Trace(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        if (!trace_)
            return;
        va_list args;
        va_start(args, format);
        std::fputs("  hostseq: ", stderr);
        std::vfprintf(stderr, format, args);
        std::fputc('\n', stderr);
        va_end(args);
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

    void Keep(std::uint32_t kind, void* object, const char* call) {
        if (!object) {
            Trace("%s -> null", call);
            return;
        }
        // The library may hand back a wrapper the sequence already holds (a pooled wrapper it
        // reuses): one entry each, so that it is given back once.
        for (const Entry& e : live_)
            if (e.object == object) {
                Trace("%s -> %s again", call, Name(&e).c_str());
                return;
            }
        live_.push_back(Entry{kind, nextId_++, object});
        Trace("%s = %s", Name(&live_.back()).c_str(), call);
    }

    void Drop(const Entry* e) { live_.erase(live_.begin() + (e - live_.data())); }

    // The results that queued creations wrote into their slots join the tables, read once the
    // task reports it has ended, as a host polls: before that the worker may be writing the slot.
    void AdoptFilledSlots() {
        for (Slot& slot : slots_) {
            if (slot.adopted)
                continue;
            const int state = render_->GetTaskState(slot.task);
            if (state != 0 && state != 9 && state <= 10)
                continue;
            slot.adopted = true;
            if (!slot.value)
                continue;
            char call[64];
            std::snprintf(call, sizeof(call), "slot of task %u", slot.task);
            if (!Full())
                Keep(slot.kind, slot.value, call);
            else
                Trace("%s filled, left to DeleteRenderer (table full)", call);
        }
    }

    Slot* NewSlot(std::uint32_t kind) {
        slots_.emplace_back();
        slots_.back().kind = kind;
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
            default:
                AsObject(e)->Release();
                break;
        }
        Drop(e);
    }

    void GiveEverythingBack() {
        AdoptFilledSlots();
        while (!live_.empty()) GiveBack(&live_.back());
    }

    ZelI::IMaterial* Material(std::uint8_t which) {
        const std::string& name = MaterialNames()[which % MaterialNames().size()];
        return render_->FindMaterial(name.c_str());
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
                slots_.back().adopted = true;
                Keep(kLevel,
                     render_->CreateAndLoadLevelEx(
                         kLevelFile, reinterpret_cast<std::intptr_t>(&slots_.back().value), 0),
                     "CreateAndLoadLevelEx(grid.xml, slot)");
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
                if (!Full() && factory_) {
                    ZelI::IZelTextBox* box = factory_->CreateTextBox(2, 2, 40, 20);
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
                Keep(kTexture,
                     static_cast<ZelI::IMaterial*>(material->object)->GetPassTexture(pass, stage),
                     call);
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
                Drop(e);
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
                int rounds = 0;
                for (; rounds < 2000 && render_->GetWorkerTaskCount(0) > 0; ++rounds)
                    render_->WaitForIOTasks(0);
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
                ZelI::ISkeletonModel* skeletal =
                    !model                     ? nullptr
                    : model->kind == kSkeletal ? dynamic_cast<ZelI::ISkeletonModel*>(
                                                     static_cast<ZelI::IModel*>(model->object))
                                               : static_cast<ZelI::IActor*>(model->object);
                if (skeletal)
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
            default:
                return false;
        }
    }

    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
    bool trace_;
    ZelI::IRender* render_ = nullptr;
    ZelI::IProxyFactory* factory_ = nullptr;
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
    return seeds;
}

}  // namespace ZelHostFuzz
