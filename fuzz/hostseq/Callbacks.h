// The callback operations of a host sequence: listeners a host tool registers on the object
// factories and the resource managers, each carrying a few calls of its own that it makes while
// the library tells it of an object handed out, returned or destroyed, or of a resource loaded or
// removed. The calls reach the library from inside its own work, on the host's thread or on the
// loading thread: objects made and given back, queued creations, cancels, unloads by name,
// listeners added and removed, and on the host's thread every entity released.
//
// What a listener makes is its own (a list apart from the host's table, given back at the end or
// left to DeleteRenderer), so that a call from inside an operation never moves the entries the
// operation holds. A listener told while another listener's call runs on the same thread does
// nothing, and a run makes a bounded number of calls from listeners.
#pragma once

#include <atomic>
#include <mutex>
#include <thread>

#include "Interface/IEffFactoryProxy.h"
#include "Interface/IHardWareResMngProxy.h"
#include "Interface/IResMngProxy.h"
#include "fuzz/hostseq/Sequence.h"
#include "fuzz/hostseq/Tasks.h"

namespace ZelHostFuzz {

// The sequence whose listeners the library tells; listeners are plain functions.
inline std::atomic<Sequence*>& CurrentSequence() {
    static std::atomic<Sequence*> current{nullptr};
    return current;
}

// The lists a listener goes on: a factory's hand-outs, returns or destructions, a resource
// manager's loads or removals, or a buffer manager's creations or releases. The seeds name some by their place (Seeds.h): add at the end.
struct ListenerList {
    const char* name;
    ZelI::IInsFactoryProxy* (ZelI::IGlobalEnvironment::*factory)();
    ZelI::IResMngProxy* (ZelI::IGlobalEnvironment::*manager)();
    int which;  // 0 hand-outs or loads, 1 returns or removals, 2 destructions
    ZelI::IHardWareResMngProxy* (ZelI::IGlobalEnvironment::*buffers)() = nullptr;
};

inline const std::vector<ListenerList>& ListenerLists() {
    using Env = ZelI::IGlobalEnvironment;
    static const std::vector<ListenerList> lists = {
        {"EntityFactory acquire", &Env::GetEntityFactory, nullptr, 0},
        {"EntityFactory release", &Env::GetEntityFactory, nullptr, 1},
        {"EntityFactory destroy", &Env::GetEntityFactory, nullptr, 2},
        {"SubEntityFactory acquire", &Env::GetSubEntityFactory, nullptr, 0},
        {"SubEntityFactory release", &Env::GetSubEntityFactory, nullptr, 1},
        {"SceneNodeFactory release", &Env::GetSceneNodeFactory, nullptr, 1},
        {"LevelFactory acquire", &Env::GetLevelFactory, nullptr, 0},
        {"LevelFactory release", &Env::GetLevelFactory, nullptr, 1},
        {"BillBoardFactory acquire", &Env::GetBillBoardFactory, nullptr, 0},
        {"BillBoardFactory release", &Env::GetBillBoardFactory, nullptr, 1},
        {"ParticleFactory release", &Env::GetParticleFactory, nullptr, 1},
        {"LightFactory acquire", &Env::GetLightFactory, nullptr, 0},
        {"LightFactory release", &Env::GetLightFactory, nullptr, 1},
        {"SkeletonModelFactory acquire", &Env::GetSkeletonModelFactory, nullptr, 0},
        {"SkeletonModelFactory release", &Env::GetSkeletonModelFactory, nullptr, 1},
        {"ActorFactory acquire", &Env::GetActorFactory, nullptr, 0},
        {"ActorFactory release", &Env::GetActorFactory, nullptr, 1},
        {"NewActorFactory release", &Env::GetNewActorFactory, nullptr, 1},
        {"ActionFactory acquire", &Env::GetActionFactory, nullptr, 0},
        {"MaterialManager create", nullptr, &Env::GetMaterialManager, 0},
        {"MaterialManager remove", nullptr, &Env::GetMaterialManager, 1},
        {"TextureManager create", nullptr, &Env::GetTextureManager, 0},
        {"TextureManager remove", nullptr, &Env::GetTextureManager, 1},
        {"GeometryManager create", nullptr, &Env::GetGeometryManager, 0},
        {"GeometryManager remove", nullptr, &Env::GetGeometryManager, 1},
        {"ImageManager create", nullptr, &Env::GetImageManager, 0},
        {"SkeletonManager create", nullptr, &Env::GetSkeletonManager, 0},
        {"ActionManager create", nullptr, &Env::GetActionManager, 0},
        {"VertexBufferManager create", nullptr, nullptr, 0, &Env::GetVertexBufferManager},
        {"VertexBufferManager release", nullptr, nullptr, 1, &Env::GetVertexBufferManager},
        {"IndexBufferManager create", nullptr, nullptr, 0, &Env::GetIndexBufferManager},
        {"IndexBufferManager release", nullptr, nullptr, 1, &Env::GetIndexBufferManager},
    };
    return lists;
}

// A bound to what listeners do in one run, and the listeners' objects held at once.
constexpr int kMaxListenerCalls = 48;
constexpr std::size_t kMaxListenerObjects = 8;

// The resource a manager's listener is told of on this thread, and that manager's list: an
// unload from the listener names it.
struct ToldResource {
    std::string name;
    int list = -1;
    const void* instance = nullptr;  // the object or buffer a factory's or buffers' list tells of
};
inline ToldResource& ToldNow() {
    thread_local ToldResource told;
    return told;
}

// Listener N told of a resource by name (empty: an instance).
template <int N>
void TellListener(const char* name) {
    if (Sequence* s = CurrentSequence().load()) {
        const ToldResource before = ToldNow();
        ToldNow().name = name ? name : "";
        s->Told(N);
        ToldNow() = before;
    }
}

template <int N>
void InstanceTold(void* instance, std::uint32_t) {
    const void* before = ToldNow().instance;
    ToldNow().instance = instance;
    TellListener<N>(nullptr);
    ToldNow().instance = before;
}

template <int N>
void ResourceTold(const char* name, std::uint32_t) {
    TellListener<N>(name);
}

template <int... N>
constexpr auto InstanceTrampolines(std::integer_sequence<int, N...>) {
    return std::array<ZelI::IInsFactoryProxy::InstanceListener, sizeof...(N)>{&InstanceTold<N>...};
}

template <int... N>
constexpr auto ResourceTrampolines(std::integer_sequence<int, N...>) {
    return std::array<ZelI::IResMngProxy::ResourceListener, sizeof...(N)>{&ResourceTold<N>...};
}

inline void Sequence::CurrentSequenceSet(Sequence* sequence) {
    CurrentSequence().store(sequence);
}

inline bool Sequence::OnHostThread() const {
    return std::this_thread::get_id() == hostThread_;
}

// Puts listener n on the list given with the calls given; false when the list's proxy is not
// there. The library is called without the listeners' lock held: a listener told on the loading
// thread meanwhile takes it while the library's lock is held there.
inline bool Sequence::Register(int n, int list, const std::vector<std::uint8_t>& calls,
                               std::uint32_t task) {
    static const auto instance =
        InstanceTrampolines(std::make_integer_sequence<int, kListenerCount>());
    static const auto resource =
        ResourceTrampolines(std::make_integer_sequence<int, kListenerCount>());
    ZelI::IGlobalEnvironment* env =
        factories_[0] ? factories_[0]->GetGlobalEnvironment() : nullptr;
    if (!env)
        return false;
    list = static_cast<int>(list % ListenerLists().size());
    const ListenerList& l = ListenerLists()[list];
    {
        std::lock_guard<std::mutex> lock(listenerMutex_);
        if (listeners_[n].on || listeners_[n].placing)
            return false;
        listeners_[n].placing = true;
        listeners_[n].taken = false;
        listeners_[n].calls = calls;
        listeners_[n].task = task;
        listeners_[n].list = list;
    }
    std::uint32_t index = 0xFFFFFFFFu;
    if (l.factory) {
        if (ZelI::IInsFactoryProxy* factory = (env->*l.factory)())
            index = l.which == 0   ? factory->AddAcquireListener(instance[n])
                    : l.which == 1 ? factory->AddReleaseListener(instance[n])
                                   : factory->AddDestroyListener(instance[n]);
    } else if (l.buffers) {
        if (ZelI::IHardWareResMngProxy* buffers = (env->*l.buffers)())
            index = l.which == 0 ? buffers->AddCreateListener(instance[n])
                                 : buffers->AddReleaseListener(instance[n]);
    } else if (ZelI::IResMngProxy* manager = (env->*l.manager)()) {
        index = l.which == 0 ? manager->AddCreateListener(resource[n])
                             : manager->AddRemoveListener(resource[n]);
    }
    std::lock_guard<std::mutex> lock(listenerMutex_);
    listeners_[n].placing = false;
    listeners_[n].index = index;
    listeners_[n].on = index != 0xFFFFFFFFu;
    return listeners_[n].on;
}

// Takes listener n off its list.
inline void Sequence::Unregister(int n) {
    int list = 0;
    std::uint32_t index = 0;
    {
        std::lock_guard<std::mutex> lock(listenerMutex_);
        if (!listeners_[n].on)
            return;
        listeners_[n].on = false;
        list = listeners_[n].list;
        index = listeners_[n].index;
    }
    ZelI::IGlobalEnvironment* env =
        factories_[0] ? factories_[0]->GetGlobalEnvironment() : nullptr;
    if (!env)
        return;
    const ListenerList& l = ListenerLists()[list];
    if (l.factory) {
        if (ZelI::IInsFactoryProxy* factory = (env->*l.factory)()) {
            if (l.which == 0)
                factory->RemoveAcquireListener(index);
            else if (l.which == 1)
                factory->RemoveReleaseListener(index);
            else
                factory->RemoveDestroyListener(index);
        }
    } else if (l.buffers) {
        if (ZelI::IHardWareResMngProxy* buffers = (env->*l.buffers)()) {
            if (l.which == 0)
                buffers->RemoveCreateListener(index);
            else
                buffers->RemoveReleaseListener(index);
        }
    } else if (ZelI::IResMngProxy* manager = (env->*l.manager)()) {
        if (l.which == 0)
            manager->RemoveCreateListener(index);
        else
            manager->RemoveRemoveListener(index);
    }
    std::lock_guard<std::mutex> lock(listenerMutex_);
    listeners_[n].taken = !listeners_[n].placing && !listeners_[n].on;
}

// A free listener's number; -1 when all are on their lists.
inline int Sequence::FreeListener() {
    std::lock_guard<std::mutex> lock(listenerMutex_);
    for (int n = 0; n < kListenerCount; ++n)
        if (!listeners_[n].on && !listeners_[n].placing)
            return n;
    return -1;
}

// Listener n was told: it makes its calls, unless a listener's call is already running on this
// thread, the listeners are off, or the run's bound is reached.
inline void Sequence::Told(int n) {
    std::vector<std::uint8_t> calls;
    std::uint32_t task = 0;
    int list = 0;
    {
        std::lock_guard<std::mutex> lock(listenerMutex_);
        // Once its Remove has returned, a listener is told nothing more; on the loading thread
        // a telling may have begun before.
        if (listeners_[n].taken && OnHostThread())
            Fail("listener %d (%s) was told after its Remove returned", n,
                 ListenerLists()[listeners_[n].list].name);
        if (!listeners_[n].on)
            return;
        calls = listeners_[n].calls;
        task = listeners_[n].task;
        list = listeners_[n].list;
    }
    CheckToldBuffer(list);
    SubjectTold(n);
    ToldNow().list = ListenerLists()[list].manager && !ToldNow().name.empty() ? list : -1;
    const std::string who = "listener " + std::to_string(n) + " (" + ListenerLists()[list].name;
    MakeCalls(who, calls, task);
}

// A buffer a creation list tells of is one its manager holds already: a listener that looks it
// up finds it.
inline void Sequence::CheckToldBuffer(int list) {
    const ListenerList& l = ListenerLists()[list];
    const void* buffer = ToldNow().instance;
    if (!l.buffers || l.which != 0 || !buffer)
        return;
    ZelI::IGlobalEnvironment* env =
        factories_[0] ? factories_[0]->GetGlobalEnvironment() : nullptr;
    ZelI::IHardWareResMngProxy* buffers = env ? (env->*l.buffers)() : nullptr;
    if (buffers && !buffers->Contains(buffer))
        Fail("%s told of a buffer its manager does not hold", l.name);
}

inline void EffectProxyListener(void*, std::uint32_t) {}

// A listener put on or taken off a list of the effect proxies. An index names an entry of the
// manager that was set when it was given: a removal reaches that manager only while it is set
// (one made while no manager was set reaches none), and the manager's lists hold exactly the
// host's listeners added and not removed there.
inline void Sequence::EffectListenerOp(int list, bool remove, std::uint8_t which) {
    static const char* const kLists[] = {"create", "remove", "instance", "destroy"};
    ZelI::IGlobalEnvironment* env =
        factories_[0] ? factories_[0]->GetGlobalEnvironment() : nullptr;
    ZelI::IResMngProxy* manager = env ? env->GetEffectManager() : nullptr;
    ZelI::IEffFactoryProxy* factory = env ? env->GetEffectFactory() : nullptr;
    if (!manager || !factory)
        return;
    std::vector<bool>& expected = effectEntries_[list];
    constexpr std::uint32_t kNone = 0xFFFFFFFFu;
    if (!remove) {
        if (effectListeners_.size() >= 32)
            return;
        const ZelI::IResMngProxy::ResourceListener resource =
            reinterpret_cast<ZelI::IResMngProxy::ResourceListener>(&EffectProxyListener);
        const std::uint32_t index =
            list == HostEffects::kCreated    ? manager->AddCreateListener(resource)
            : list == HostEffects::kReleased ? manager->AddRemoveListener(resource)
            : list == HostEffects::kHandedOut
                ? factory->AddListener(0, &EffectProxyListener)
                : factory->AddDestroyListener(&EffectProxyListener);
        Trace("effect %s listener added -> %u", kLists[list], index);
        std::uint32_t wanted = kNone;
        if (effectsSet_) {
            wanted = 0;
            while (wanted < expected.size() && expected[wanted]) ++wanted;
            if (wanted == expected.size())
                expected.push_back(false);
            expected[wanted] = true;
        }
        if (index != wanted)
            Fail("an effect %s listener's index is %u, the manager's free entry %u", kLists[list],
                 index, wanted);
        effectListeners_.push_back({list, index});
    } else {
        std::vector<std::size_t> mine;
        for (std::size_t k = 0; k < effectListeners_.size(); ++k)
            if (effectListeners_[k].list == list)
                mine.push_back(k);
        if (mine.empty())
            return;
        const std::size_t k = mine[which % mine.size()];
        const std::uint32_t index = effectListeners_[k].index;
        if (list == HostEffects::kCreated)
            manager->RemoveCreateListener(index);
        else if (list == HostEffects::kReleased)
            manager->RemoveRemoveListener(index);
        else if (list == HostEffects::kHandedOut)
            factory->RemoveListener(0, index);
        else
            factory->RemoveDestroyListener(index);
        Trace("effect %s listener %u removed%s", kLists[list], index,
              effectsSet_ ? "" : " with no manager set");
        // Taken off with the manager set (or never on one); kept for a later removal otherwise.
        if (effectsSet_ || index == kNone) {
            if (index != kNone)
                expected[index] = false;
            effectListeners_.erase(effectListeners_.begin() + std::ptrdiff_t(k));
        }
    }
    for (int l = 0; l < HostEffects::kListenerLists; ++l) {
        std::vector<bool> held = effects_.Entries(l);
        std::vector<bool> want = effectEntries_[l];
        while (!held.empty() && !held.back()) held.pop_back();
        while (!want.empty() && !want.back()) want.pop_back();
        if (held != want)
            Fail("the effect manager's %s list holds %zu entries, the host put %zu there",
                 kLists[l], std::size_t(std::count(held.begin(), held.end(), true)),
                 std::size_t(std::count(want.begin(), want.end(), true)));
    }
}

// The effect manager called back: the calls the host gave that callback run.
inline void Sequence::EffectTold(int callback) {
    static const char* const kNames[kEffectCallbacks] = {"LoadEffect", "UnloadEffect",
                                                         "CompleteEffect", "Begin"};
    std::vector<std::uint8_t> calls;
    {
        std::lock_guard<std::mutex> lock(listenerMutex_);
        calls = effectCalls_[callback];
    }
    MakeCalls(std::string("effect manager (") + kNames[callback], calls, 0);
}

// A callback's calls, unless a callback's calls already run on this thread, the callbacks are
// off, or the run's bound is reached.
inline void Sequence::MakeCalls(const std::string& who, const std::vector<std::uint8_t>& calls,
                                std::uint32_t task) {
    thread_local int depth = 0;
    if (depth > 0 || calls.empty())
        return;
    {
        std::lock_guard<std::mutex> lock(listenerMutex_);
        if (!listenersLive_ || listenerCalls_ >= kMaxListenerCalls)
            return;
        listenerCalls_ += static_cast<int>(calls.size());
    }
    ++depth;
    for (std::uint8_t call : calls) ListenerCallRun(who, call, calls, task);
    --depth;
}

// One call a callback makes.
inline void Sequence::ListenerCallRun(const std::string& who, std::uint8_t byte,
                                      const std::vector<std::uint8_t>& calls, std::uint32_t task) {
    const int arg = byte >> 3;
    const bool host = OnHostThread();
    Trace("  %s, %s thread): %s(%d)", who.c_str(), host ? "host's" : "loading",
          ListenerCallName(byte), arg);
    switch (byte & 7) {
        case kCallCreateModel: {
            {
                std::lock_guard<std::mutex> lock(listenerMutex_);
                if (heard_.size() >= kMaxListenerObjects)
                    return;
            }
            // Below 16 a model of the files; from 16 an object of another kind.
            ZelI::IObject* object = nullptr;
            std::string call;
            switch (arg < 16 ? -1 : arg % 6) {
                case 0:
                    call = "CreateActor";
                    object = render_->CreateActor(kActorFile, 0, 0);
                    break;
                case 1:
                    call = "CreateNewActor";
                    object = render_->CreateNewActor(kActorFile, 0);
                    break;
                case 2:
                    call = "CreateAndLoadLevel";
                    object = render_->CreateAndLoadLevel(kLevelFile);
                    break;
                case 3:
                    call = "CreateNamedBillBoard";
                    object = render_->CreateNamedBillBoard("HeardBoard", 1);
                    break;
                case 4:
                    call = "CreateLight";
                    object = render_->CreateLight(0);
                    break;
                case 5:
                    call = "CreateParticleVB";
                    object = render_->CreateParticleVB();
                    break;
                default: {
                    const std::string& file = ModelFiles()[arg % ModelFiles().size()];
                    call = "CreateModel(\"" + file + "\")";
                    object = render_->CreateModel(file.c_str(), 0);
                    // A creation from inside a callback answers as the host's own calls do.
                    if (host)
                        SameAnswer(call, object != nullptr);
                    break;
                }
            }
            if (!object)
                return;
            if (host)
                for (Entry& e : live_)
                    if (AsObject(&e) == object && !e.bound)
                        Fail("a callback's %s handed out %s, which the host holds unbound",
                             call.c_str(), Name(&e).c_str());
            std::lock_guard<std::mutex> lock(listenerMutex_);
            heard_.push_back(object);
            return;
        }
        case kCallRelease: {
            ZelI::IObject* object = nullptr;
            {
                std::lock_guard<std::mutex> lock(listenerMutex_);
                if (heard_.empty())
                    return;
                object = heard_.back();
                heard_.pop_back();
            }
            object->Release();
            return;
        }
        case kCallCreateModelAsyn: {
            const std::string& file = ModelFiles()[arg % ModelFiles().size()];
            void** slot = nullptr;
            {
                std::lock_guard<std::mutex> lock(listenerMutex_);
                if (heardSlots_.size() >= kMaxListenerObjects)
                    return;
                heardSlots_.emplace_back();
                slot = &heardSlots_.back().value;
            }
            const std::uint32_t id = render_->CreateModelAsyn(file.c_str(), slot, 0);
            std::lock_guard<std::mutex> lock(listenerMutex_);
            for (HeardSlot& s : heardSlots_)
                if (&s.value == slot)
                    s.task = id;
            return;
        }
        case kCallCancelTask: {
            // Even: the task newest when the listener was added, odd: the newest now, which
            // may be the one whose work is telling the callback. Never a release: a cancelled
            // release would leave the host's record of its object wrong, not the library.
            const std::uint32_t id = (arg & 1) ? newestQueued_.load() : task;
            if (!id)
                return;
            const int answer = render_->CancelTask(id, nullptr);
            Trace("  CancelTask(%u) -> %d", id, answer);
            return;
        }
        case kCallRemoveListener:
            Unregister(arg % kListenerCount);
            return;
        case kCallAddListener:
            if (const int other = FreeListener(); other >= 0)
                Register(other, arg, calls, task);
            return;
        case kCallUnload: {
            ZelI::IGlobalEnvironment* env =
                factories_[0] ? factories_[0]->GetGlobalEnvironment() : nullptr;
            if (!env)
                return;
            // Odd: the resource a manager's listener is told of, through that manager; even, or
            // told of none: a texture of the tree's materials.
            static const char* const kTextures[] = {"../resources/textures/checker.png",
                                                    "../resources/textures/glass.png"};
            const ToldResource& told = ToldNow();
            const bool theTold = (arg & 1) && told.list >= 0;
            const std::string name = theTold ? told.name : kTextures[(arg >> 1) & 1];
            if (ZelI::IResMngProxy* manager = theTold ? (env->*ListenerLists()[told.list].manager)()
                                                      : env->GetTextureManager()) {
                const bool unloaded = manager->Unload(name.c_str());
                Trace("  Unload(\"%s\") -> %d", name.c_str(), unloaded ? 1 : 0);
            }
            return;
        }
        case kCallReleaseAllEntities:
            if (!host)
                return;
            render_->ReleaseAllEntities();
            releasedAllInside_ = true;
            return;
        default:
            return;
    }
}

// After each operation: a ReleaseAllEntities made from a listener took every entity the host held
// before the operation, and what they handed out; an entity the operation made or took back may
// have been made after it, and is checked no more.
inline void Sequence::AfterListeners(int firstNew) {
    if (!releasedAllInside_)
        return;
    releasedAllInside_ = false;
    ++epoch_;
    for (Entry& e : live_) {
        if (!(e.kind & kEntity))
            continue;
        if (e.levelSlot && e.levelSlot->value == Untouched())
            e.levelSlot->watched = true;
        if (e.id < firstNew) {
            e.bound = false;
            OwnerGone(e.id, false);
        } else {
            e.checked = false;
            OwnerGone(e.id, true);
        }
    }
    for (auto& [task, e] : releasing_)
        if (e.kind & kEntity)
            e.bound = false;
}

// The listeners call nothing from now on (ListenersOff), and their objects are given back:
// without afterDelete, the queued work they asked for is waited for and
// what it made and what they made given back, and they leave their lists; with afterDelete the
// renderer that made them is gone, and they are only forgotten.
inline void Sequence::ListenersOff() {
    std::lock_guard<std::mutex> lock(listenerMutex_);
    listenersLive_ = false;
}

inline void Sequence::ListenersDone(bool afterDelete) {
    ListenersOff();
    if (afterDelete) {
        effects_.Forget();
        effectSlots_.clear();
        std::lock_guard<std::mutex> lock(listenerMutex_);
        for (auto& calls : effectCalls_) calls.clear();
        for (Listener& listener : listeners_) listener = Listener{};
        heard_.clear();
        heardSlots_.clear();
        return;
    }
    UnloadHandedEffects();
    // The loading thread is idle: no listener call is under way.
    std::vector<ZelI::IObject*> models;
    {
        std::lock_guard<std::mutex> lock(listenerMutex_);
        models.swap(heard_);
    }
    // A queued creation a callback asked for that succeeded has its model in its slot.
    for (HeardSlot& slot : heardSlots_) {
        const int state = slot.task ? render_->GetTaskState(slot.task) : 0;
        if (state != 0 && state != 9 && state <= 10)
            continue;
        if (slot.task && state == 0 && !slot.value)
            Fail("task %u, queued from a callback, succeeded and left its slot empty", slot.task);
        if (slot.value)
            models.push_back(static_cast<ZelI::IModel*>(slot.value));
        slot.value = nullptr;
    }
    for (auto it = models.rbegin(); it != models.rend(); ++it) {
        Trace("a callback's object->Release()");
        (*it)->Release();
    }
    for (int n = 0; n < kListenerCount; ++n) Unregister(n);
}

// The host's end: every effect handed over whose unload has not run is unloaded, as a host
// gives back what it holds; the queued work is waited for.
inline void Sequence::UnloadHandedEffects() {
    PumpUntilIdle();
    for (void* slot : effectSlots_)
        if (HostEffects::Effect* effect = effects_.Find(slot); effect && !effects_.Unloaded(effect)) {
            const std::uint32_t task = render_->UnloadEffectAsyn(effect, &effects_, 0);
            Trace("task %u = UnloadEffectAsyn(%s) at the end", task, effect->name.c_str());
        }
    PumpUntilIdle();
}

// The listener and effect-manager operations; false for an operation of another family.
inline bool Sequence::CallbackOps(int op) {
    switch (op) {
        case kAddListener: {
            // List, then the count of calls (1 to 4) and a byte each.
            const std::uint8_t list = Byte();
            const int count = 1 + Byte() % 4;
            std::vector<std::uint8_t> calls;
            for (int i = 0; i < count; ++i) calls.push_back(Byte());
            std::uint32_t task = 0;
            for (auto it = tasks_.rbegin(); it != tasks_.rend() && !task; ++it)
                if (!releasing_.count(*it))
                    task = *it;
            if (const int n = FreeListener(); n >= 0) {
                const bool on = Register(n, list, calls, task);
                Trace("listener %d on %s (%d calls) %s", n,
                      ListenerLists()[list % ListenerLists().size()].name, count,
                      on ? "added" : "refused");
            }
            return true;
        }
        case kEffectManager: {
            // Installed (odd) or taken away (even), then a callback, the count of its calls (0 to
            // 4) and a byte each.
            const bool install = Byte() & 1;
            const int callback = Byte() % kEffectCallbacks;
            const int count = Byte() % 5;
            std::vector<std::uint8_t> calls;
            for (int i = 0; i < count; ++i) calls.push_back(Byte());
            {
                std::lock_guard<std::mutex> lock(listenerMutex_);
                effectCalls_[callback] = calls;
            }
            Trace("SetSpecialEffectManager(%s), %d calls from its callback %d",
                  install ? "manager" : "null", count, callback);
            render_->SetSpecialEffectManager(install ? &effects_ : nullptr);
            effectsSet_ = install;
            return true;
        }
        case kEffectListener: {
            const std::uint8_t what = Byte();
            EffectListenerOp((what >> 1) % HostEffects::kListenerLists, what & 1, Byte());
            return true;
        }
        case kCreateEffect: {
            const char* name = HostEffects::Name(Byte());
            const int priority = Byte() % 3;
            if (effectSlots_.size() >= 16)
                return true;
            effectSlots_.push_back(nullptr);
            char call[96];
            std::snprintf(call, sizeof(call), "CreateEffectAsyn(\"%s\", slot, manager, %d)", name,
                          priority);
            Queued(render_->CreateEffectAsyn(name, &effectSlots_.back(), &effects_, priority), call);
            return true;
        }
        case kUnloadEffect: {
            // An effect handed over, counting from the newest; odd: the deep unload.
            const std::uint8_t which = Byte();
            std::vector<HostEffects::Effect*> handed;
            for (auto it = effectSlots_.rbegin(); it != effectSlots_.rend(); ++it)
                if (HostEffects::Effect* effect = effects_.Find(*it))
                    handed.push_back(effect);
            if (handed.empty())
                return true;
            HostEffects::Effect* effect = handed[(which >> 1) % handed.size()];
            if (!effects_.AskUnload(effect))
                return true;
            char call[96];
            std::snprintf(call, sizeof(call), "UnloadEffect%sAsyn(%s, manager)",
                          (which & 1) ? "Deeply" : "", effect->name.c_str());
            Queued((which & 1) ? render_->UnloadEffectDeeplyAsyn(effect, &effects_, 0)
                               : render_->UnloadEffectAsyn(effect, &effects_, 0),
                   call);
            return true;
        }
        case kRemoveListener: {
            const int n = Byte() % kListenerCount;
            Trace("listener %d removed", n);
            Unregister(n);
            return true;
        }
        default:
            return false;
    }
}

}  // namespace ZelHostFuzz
