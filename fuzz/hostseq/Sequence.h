// One host sequence: a renderer of its own, the host's record of what it holds, and the
// operations it decodes. The class is declared here; its checks (Checks.h), its record
// (Record.h) and each family of operations (Frame.h, Creation.h, ...) are defined beside it,
// and fuzz/HostSequence.h brings them all together.
#pragma once

#include <signal.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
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
#include "Interface/IGlobalConfig.h"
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
#include "Pipeline/RenderSystem.h"
#include "Device/d3d9/RenderDeviceD3D9.h"
#include "Platform/D3D9/SoftDevice9.h"
#include "Platform/Win32/Win32System.h"
#include "Platform/Win32/Win32Window.h"
#include "fuzz/hostseq/DataTree.h"
#include "fuzz/hostseq/EffectManager.h"
#include "fuzz/hostseq/Kinds.h"
#include "fuzz/hostseq/Operations.h"

namespace ZelHostFuzz {

class Sequence {
public:
    Sequence(const std::uint8_t* data, std::size_t size)
        : data_(data),
          size_(size),
          trace_(std::getenv("ZEL_HOSTFUZZ_TRACE") != nullptr),
          hostThread_(std::this_thread::get_id()) {
        effects_.told = [this](EffectCallback callback) { EffectTold(callback); };
        effects_.modelFile = ModelFiles()[1];
        effects_.materialName = MaterialNames()[1];
        effects_.damagedLibrary = OtherCutFiles()[3].name;
    }

    // Listener n on a list was told (Callbacks.h): it makes its calls.
    void Told(int n);
    void EffectListenerOp(int list, bool remove, std::uint8_t which);
    void CheckToldBuffer(int list);

    // Runs the whole input on a renderer of its own; false when the renderer could not be made
    // (nothing was fuzzed).
    bool Run() {
        const bool open = OpenRenderer();
        CurrentSequenceSet(this);
        if (open) {
            Trace("window open");
            for (int n = 0; n < kMaxOps && pos_ < size_ && render_; ++n) {
                Step();
                CheckAnswers();
            }
            if (render_) {
                Trace("end of input: everything given back");
                ListenersDone(false);
                GiveEverythingBack();
            }
        }
        ListenersOff();
        CloseRenderer();
        ListenersDone(true);
        CurrentSequenceSet(nullptr);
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

    // Objects in use in the pools the host's objects come from, and the host's live actors.
    struct Counts {
        static constexpr int kKinds = 9;
        std::uint32_t n[kKinds] = {};
        bool operator==(const Counts& other) const { return std::equal(n, n + kKinds, other.n); }
    };

    // ---- The renderer and the findings -------------------------------------------------------

    bool OpenRenderer() {
        render_ = CreateRenderer();
        effectsSet_ = false;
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

    // givenBack, when given, runs after DeleteRenderer while the library is still loaded: what the
    // host gives back past the renderer.
    // With keepTools the host tools' factories outlive the renderer: after DeleteRenderer and
    // givenBack their widget renderers draw, the host's widgets are given back, the renderers
    // draw again and the factories are deleted.
    void CloseRenderer(const std::function<void()>& givenBack = {}, bool keepTools = false) {
        const auto deleteFactories = [this] {
            for (ZelI::IProxyFactory*& factory : factories_) {
                delete factory;
                factory = nullptr;
            }
        };
        if (!keepTools)
            deleteFactories();
        DeleteRenderer();
        if (givenBack)
            givenBack();
        if (keepTools) {
            for (ZelI::IProxyFactory* factory : factories_)
                if (ZelI::IWidgetRender* widgets = factory ? factory->GetWidgetRender() : nullptr) {
                    Trace("factory->GetWidgetRender()->Render() after DeleteRenderer");
                    widgets->Render();
                }
            for (Entry& e : live_)
                if (e.kind == kWidget) {
                    Trace("%s->Release() after DeleteRenderer", Name(&e).c_str());
                    static_cast<ZelI::IWidget*>(e.object)->Release();
                }
            for (ZelI::IProxyFactory* factory : factories_)
                if (ZelI::IWidgetRender* widgets = factory ? factory->GetWidgetRender() : nullptr)
                    widgets->Render();
            deleteFactories();
        }
        // The library's unload: the next renderer starts from nothing, and what the host never
        // gave back goes with the library.
        Zel::Globals::DeleteSingleton();
        render_ = nullptr;
    }

    [[noreturn]] void Fail(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        va_list args;
        va_start(args, format);
        PrintLine("hostseq: wrong answer: ", format, args);
        va_end(args);
        std::abort();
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

    // ---- The checks (Checks.h) ----------------------------------------------------------------

    void CheckAnswers();
    static void* Untouched();
    Counts LiveCounts();
    static std::string Describe(const Counts& counts);
    void GiveEverythingBack();

    // ---- The host's record (Record.h) ---------------------------------------------------------

    Entry* Pick(std::uint32_t kinds, std::uint8_t which);
    std::string Name(const Entry* e) const;
    bool Full() const;
    Entry* Keep(std::uint32_t kind, void* object, const char* call, int owner = 0);
    void Drop(const Entry* e, bool queued = false);
    void OwnerGone(int id, bool queued);
    void AdoptFilledSlots(bool all = false);
    Slot* NewSlot(std::uint32_t kind);
    void Queued(Slot* slot, std::uint32_t task, const char* what);
    void Queued(std::uint32_t task, const char* what);
    static ZelI::IMoveObject* AsMoveObject(const Entry* e);
    static ZelI::IObject* AsObject(const Entry* e);
    static ZelI::IModel* AsModel(const Entry* e);
    static ZelI::ISkeletonModel* AsSkeletal(const Entry* e);
    static ZelI::ITexture* AsTexture(const Entry* e);
    ZelI::IMaterial* Material(std::uint8_t which);
    void GiveBack(Entry* e);

    // ---- The operations: each family in a file of its own ---------------------------------------

    // The operations that are one call without arguments: the frame's steps.
    struct PlainCall {
        Op op;
        void (ZelI::IRender::*call)();
    };

    // One operation: the byte that picks it, then the family that takes it.
    void Step() {
        const int op = Byte() % kOpCount;
        AdoptFilledSlots();
        const int firstNew = nextId_;
        RunOp(op);
        AfterListeners(firstNew);
    }

    void RunOp(int op) {
        static constexpr bool (Sequence::*kFamilies[])(int) = {
            &Sequence::FrameOps,    &Sequence::CreationOps,  &Sequence::GivingBackOps,
            &Sequence::TaskOps,     &Sequence::ActorOps,     &Sequence::AttachmentOps,
            &Sequence::PickingOps,  &Sequence::WorldOps,     &Sequence::TextureOps,
            &Sequence::MaterialOps, &Sequence::HandedOutOps, &Sequence::EffectOps,
            &Sequence::RelationOps, &Sequence::CallbackOps, &Sequence::ToldSubjectOps,
            &Sequence::SteppedOps,  &Sequence::HostCallOps,
        };
        for (bool (Sequence::*family)(int) : kFamilies)
            if ((this->*family)(op))
                return;
    }

    bool FrameOps(int op);  // Frame.h
    static const PlainCall* FindPlainCall(int op);
    // Pushes every drawable the host holds into the open pipe (Stepped.h), the stand-in where
    // one is set.
    void PushEverything();
    void CloseFrame();
    // What the host sees of one frame: its draw calls and the window's pixels.
    struct Shown {
        std::uint64_t draws = 0;
        std::vector<DWORD> pixels;
        bool operator==(const Shown& other) const {
            return draws == other.draws && pixels == other.pixels;
        }
    };
    Shown WholeFrame(ZelI::ILight* light, int inside);
    // The software device under the renderer; null without one.
    static SoftDevice9* Soft();
    bool CreationOps(int op);    // Creation.h
    void SameAnswer(const std::string& call, bool made);
    bool GivingBackOps(int op);  // GivingBack.h
    bool TaskOps(int op);        // Tasks.h
    int PumpUntilIdle();
    int TaskState(std::uint32_t id);
    int Cancel(std::uint32_t id);
    bool Handed(std::uint32_t id) const;
    bool CallbacksMayQueue();
    void CancelThenAsk(std::uint32_t id);
    void Restored(int id);
    bool ActorOps(int op);  // Actors.h
    void Snapshot(Entry* actor, int size);
    bool AttachmentOps(int op);  // Attachments.h
    bool PickingOps(int op);     // Picking.h
    bool WorldOps(int op);       // World.h
    void LookAtScene();
    bool TextureOps(int op);     // Textures.h
    bool MaterialOps(int op);    // Materials.h
    static std::string MaterialText(int which, const std::string& name);
    bool HandedOutOps(int op);  // HandedOut.h
    bool EffectOps(int op);     // Effects.h
    void PostEffect(int kind, std::uint8_t a, std::uint8_t b);
    bool RelationOps(int op);   // Relations.h
    std::string RaysNotComingBack();
    void ViewRoad(std::uint8_t road, std::uint8_t a, std::uint8_t b, std::uint8_t c);
    bool CallbackOps(int op);   // Callbacks.h
    bool ToldSubjectOps(int op);  // ToldSubject.h
    bool SteppedOps(int op);      // Stepped.h
    bool HostCallOps(int op);     // HostCalls.h
    void HostCallRun(int call);
    void RunTaskSyncOp(std::uint32_t id);
    void SameFrame(bool judged, const Shown& expected, const Shown& got, const char* call,
                   const char* what);
    void InDirectMode(const std::function<void()>& f);
    void* MakeOfKind(std::uint32_t kind);
    void SubjectTold(int n);
    static std::string Looks(std::uint32_t kind, void* object);
    void SubjectCallRun(int call, Entry* e, std::uint8_t arg);
    static void CurrentSequenceSet(Sequence* sequence);
    bool OnHostThread() const;
    bool Register(int n, int list, const std::vector<std::uint8_t>& calls, std::uint32_t task);
    void Unregister(int n);
    int FreeListener();
    void EffectTold(int callback);
    void MakeCalls(const std::string& who, const std::vector<std::uint8_t>& calls,
                   std::uint32_t task);
    void ListenerCallRun(const std::string& who, std::uint8_t byte,
                         const std::vector<std::uint8_t>& calls, std::uint32_t task);
    void UnloadHandedEffects();
    void AfterListeners(int firstNew);
    void ListenersOff();
    void ListenersDone(bool afterDelete);
    // Whether the culling switches are on, and both set.
    bool CullingOn();
    void SetCulling(bool on);
    bool CullingChangesFrame(ZelI::ILight* lamp, std::string* apart);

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
    // The angle of the camera's last LookAt.
    float lookAngle_ = 0.0f;
    // Whole frames draw the shadow pass after their pipe.
    bool shadowPass_ = false;
    // The post effects whole frames draw after their pipes, the motion blur's bracket reset
    // first so that no frame trails into the next.
    struct FramePost {
        bool motionBlur = false;
        int blurKernel = -1;  // none
        int blurPasses = 0;
        bool distortion = false;
    } post_;
    std::vector<Entry> live_;
    // Whole frames push in the object `in` where the host's `out` stands (Stepped.h).
    struct StandIn {
        const void* out = nullptr;
        ZelI::IMoveObject* in = nullptr;
    } standIn_;
    // A model whole frames push besides the host's drawables: an effect's (Stepped.h).
    ZelI::IModel* alsoPushed_ = nullptr;
    // Stable addresses: the worker writes a queued creation's result here, possibly until
    // DeleteRenderer.
    std::deque<Slot> slots_;
    std::vector<std::uint32_t> tasks_;
    // The tasks whose end the queue reported, or that it answered it no longer knows.
    std::set<std::uint32_t> gone_;
    // Whether each creation and file made an object when first called, and in which mode.
    struct Answer {
        bool made;
        bool queued;
    };
    std::map<std::string, Answer> answers_;
    // The host's record of each object whose release is queued, by the release's task.
    std::map<std::uint32_t, Entry> releasing_;
    // The files the actor and level creations take.
    const char* actorFile_ = kActorFile;
    const char* levelFile_ = kLevelFile;
    int nextId_ = 1;
    // The host's listeners (Callbacks.h): told on the host's thread or on the loading thread, so
    // what they share with the sequence is under listenerMutex_.
    static constexpr int kListenerCount = 8;
    struct Listener {
        bool on = false;
        bool placing = false;  // being put on its list
        bool taken = false;    // taken off its list: the library tells it no more
        int list = 0;
        std::uint32_t index = 0;
        std::vector<std::uint8_t> calls;
        std::uint32_t task = 0;  // the task a cancel names
    };
    struct HeardSlot {
        void* value = nullptr;
        std::uint32_t task = 0;
    };
    std::thread::id hostThread_;
    std::mutex listenerMutex_;
    Listener listeners_[kListenerCount];
    bool listenersLive_ = true;
    int listenerCalls_ = 0;
    // The objects the callbacks made and hold, and the slots of their queued creations.
    std::vector<ZelI::IObject*> heard_;
    std::deque<HeardSlot> heardSlots_;
    // The host's effect manager, the calls each of its callbacks makes (under listenerMutex_),
    // and the slots of the effect loads (written on the host's thread inside a pump).
    HostEffects effects_;
    bool effectsSet_ = false;  // the host's manager is the renderer's
    // The listeners the host put on the effect proxies' lists (its index: none when no manager
    // was set), and the entries each list of the host's manager should hold.
    struct EffectListenerRecord {
        int list;
        std::uint32_t index;
    };
    std::vector<EffectListenerRecord> effectListeners_;
    std::vector<bool> effectEntries_[HostEffects::kListenerLists];
    std::vector<std::uint8_t> effectCalls_[kEffectCallbacks];
    std::deque<void*> effectSlots_;
    // The newest task queued that is no release: the one a callback's cancel names, from
    // whichever thread.
    std::atomic<std::uint32_t> newestQueued_{0};
    // The object a call runs on while a listener waits to release it (ToldSubject.h): the
    // listener's number (-1: none), the entry, whether it went and the next object of its kind
    // the listener made; under subjectMutex_, the listener being told on either thread.
    struct ToldSubjectState {
        std::atomic<int> listener{-1};
        Entry* entry = nullptr;
        bool released = false;
        void* next = nullptr;
        void Reset() {
            listener.store(-1);
            entry = nullptr;
            released = false;
            next = nullptr;
        }
    } subject_;
    // Held while the listener releases the subject (the next one made tells it again), and
    // while the call's end disarms it.
    std::recursive_mutex subjectMutex_;
    // A listener called ReleaseAllEntities during the operation.
    bool releasedAllInside_ = false;
    // A listener released the object of the call it was told in (ToldSubject.h).
    bool subjectWent_ = false;
};

}  // namespace ZelHostFuzz
