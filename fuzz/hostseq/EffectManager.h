// The host's special-effect manager of a host sequence: it makes an effect of its own for each
// load the library asks of it (one with a model and a material, one with an empty model, one
// with a model whose file is missing, one with material libraries missing and damaged, or a
// refusal), lists the effect's model and material for
// the library to give back when asked to unload it, and tells the sequence of each call the
// library makes into it, so that the sequence's calls for that callback run (Callbacks.h).
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "Interface/IModel.h"
#include "Interface/ISpecialEffectManager.h"
#include "tests/Host/HostEffectManager.h"

namespace ZelHostFuzz {

// The callbacks of the manager that carry the host's calls.
enum EffectCallback : int { kOnLoad, kOnUnload, kOnComplete, kOnBegin, kEffectCallbacks };

// The questions the library forwards are answered as the tests' manager answers them.
class HostEffects final : public ZelTest::HostEffectManager {
public:
    // One effect the manager made.
    struct Effect {
        std::string name;
        ZelI::IModel* model = nullptr;        // written by the library
        ZelI::IMaterial* material = nullptr;  // written by the library, one reference held
        bool unloaded = false;                // an unload listed what it holds
        bool unloadAsked = false;             // the host queued its unload
    };

    // The effect names the sequence asks for: the manager's answer depends on the name.
    static const char* Name(int which) {
        static const char* const kNames[] = {"fx_model", "fx_nil", "fx_missing", "fx_refused",
                                             "fx_damaged_library"};
        return kNames[which % 5];
    }

    void Begin() override { Tell(kOnBegin); }
    bool LoadEffect(ZelI::EffectLoadRequest* request) override {
        const std::string name = request->effectName;
        if (name == Name(3))
            return false;
        Effect* effect = nullptr;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (effects_.size() >= kMaxEffects)
                return false;
            effects_.emplace_back();
            effect = &effects_.back();
            effect->name = name;
        }
        *request->effectOut = effect;
        request->models[0].fileName = name == Name(0)   ? modelFile.c_str()
                                      : name == Name(1) ? "nil"
                                                        : "../resources/models/missing.dm3";
        request->models[0].out = &effect->model;
        // A library that names no file, then one cut short, beside a model that loads.
        if (name == Name(4)) {
            request->models[0].fileName = modelFile.c_str();
            request->materialLibraries[0] = "../data/Materials/missing.xml";
            request->materialLibraries[1] = damagedLibrary.c_str();
        }
        if (name == Name(0) && !materialName.empty()) {
            request->materials[0].name = materialName.c_str();
            request->materials[0].out = &effect->material;
        }
        Tell(kOnLoad);
        return true;
    }
    void UnloadEffect(ZelI::EffectTaskBatch* batch) override { Unload(batch); }
    void UnloadEffectDeeply(ZelI::EffectTaskBatch* batch) override { Unload(batch); }
    void CompleteEffect(void*) override { Tell(kOnComplete); }

    bool ContainsEffect(const void* effect) override { return Find(effect) != nullptr; }

    // The listener lists: each keeps its entries in place, an added listener taking the first
    // empty one, a removal emptying its entry.
    enum ListenerList : int { kCreated, kReleased, kHandedOut, kDestroyed, kListenerLists };
    using Listener = void (*)(void*, std::uint32_t);
    std::uint32_t AddCreateListener(Listener l) override { return AddTo(kCreated, l); }
    void RemoveCreateListener(std::uint32_t i) override { RemoveFrom(kCreated, i); }
    std::uint32_t AddReleaseListener(Listener l) override { return AddTo(kReleased, l); }
    void RemoveReleaseListener(std::uint32_t i) override { RemoveFrom(kReleased, i); }
    std::uint32_t AddInstanceListener(std::int32_t list, Listener l) override {
        return list == 0 ? AddTo(kHandedOut, l) : 0xFFFFFFFFu;
    }
    void RemoveInstanceListener(std::int32_t list, std::uint32_t i) override {
        if (list == 0)
            RemoveFrom(kHandedOut, i);
    }
    std::uint32_t AddDestroyListener(Listener l) override { return AddTo(kDestroyed, l); }
    void RemoveDestroyListener(std::uint32_t i) override { RemoveFrom(kDestroyed, i); }
    // Which entries of a list hold a listener.
    std::vector<bool> Entries(int list) {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<bool> held;
        for (Listener l : listeners_[list]) held.push_back(l != nullptr);
        return held;
    }

    // The effect the manager made at that address; null for any other.
    Effect* Find(const void* effect) {
        std::lock_guard<std::mutex> lock(mutex_);
        for (Effect& e : effects_)
            if (&e == effect)
                return &e;
        return nullptr;
    }
    // Marks the effect's unload as asked for; false when it was unloaded or asked before.
    bool AskUnload(Effect* effect) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (effect->unloaded || effect->unloadAsked)
            return false;
        effect->unloadAsked = true;
        return true;
    }
    // Whether an unload listed what the effect holds.
    bool Unloaded(const Effect* effect) {
        std::lock_guard<std::mutex> lock(mutex_);
        return effect->unloaded;
    }
    // How many effects the manager made so far, and the newest of those made after the first
    // count of them (null when none was).
    std::size_t Count() {
        std::lock_guard<std::mutex> lock(mutex_);
        return effects_.size();
    }
    Effect* NewestSince(std::size_t count) {
        std::lock_guard<std::mutex> lock(mutex_);
        return effects_.size() > count ? &effects_.back() : nullptr;
    }
    // Forgets every effect: the renderer that loaded them is gone.
    void Forget() {
        std::lock_guard<std::mutex> lock(mutex_);
        effects_.clear();
    }

    // Told of each callback that carries the host's calls.
    std::function<void(EffectCallback)> told;
    // The model file and the material of the effect with a model, and a material library cut
    // short.
    std::string modelFile;
    std::string damagedLibrary;
    std::string materialName;

private:
    static constexpr std::size_t kMaxEffects = 12;

    void Tell(EffectCallback callback) {
        if (told)
            told(callback);
    }

    void Unload(ZelI::EffectTaskBatch* batch) {
        if (Effect* effect = Find(batch->effect)) {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!effect->unloaded) {
                effect->unloaded = true;
                batch->firstRelease[0] = effect->model;
                batch->materials[0] = effect->material;
            }
        }
        Tell(kOnUnload);
    }

    std::uint32_t AddTo(int list, Listener listener) {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<Listener>& entries = listeners_[list];
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (!entries[i]) {
                entries[i] = listener;
                return static_cast<std::uint32_t>(i);
            }
        }
        entries.push_back(listener);
        return static_cast<std::uint32_t>(entries.size() - 1);
    }
    void RemoveFrom(int list, std::uint32_t index) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (index < listeners_[list].size())
            listeners_[list][index] = nullptr;
    }

    std::mutex mutex_;
    std::deque<Effect> effects_;
    std::vector<Listener> listeners_[kListenerLists];
};

}  // namespace ZelHostFuzz
