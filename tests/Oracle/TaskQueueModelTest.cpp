// The loading queue as a host drives it through the render interface, against a small model of
// the queue: random sequences of queued calls, state queries (each one pump), cancels, releases
// and stops of the worker, run from fixed seeds on the engine and on the model. Every answer
// agrees (task ids given or refused, states, results, cancel answers, the tasks pending), and so
// do the actors' levels and the models alive after each call. A failing seed prints the shortest
// sequence that still fails. The short sequences queue levels of detail and releases; the long
// ones (hundreds of calls) every kind the recipe's actors and models take: levels, material
// rebuilds, body-part loads, actions, material libraries, model and actor loads, releases queued
// and at once, actors made anew, the worker stopped and started, queued mode on and off; and
// effect loads whose completion, told inside the pump, cancels a task and queues another.
//
// The model: tasks move from the submitted list into the active list at a pump (urgent ones ahead
// of everything, "next" ones right behind the head, each behind those of its priority queued
// before it); a pump gives the main-thread part to the task the worker stepped, moves the
// submitted and the cancelled tasks and lets the worker step the head; a task is done on the pump
// after its last step, and its change made unless it was cancelled, its actor released or the
// host spoke later on what it changes (a later level, a later part for the slot); cancels answer
// by where the task is (one not begun and never handed to the worker is dropped at once); a
// stopped worker runs its queue to its end and takes no new task.
#include <gtest/gtest.h>
#include <sched.h>

#include <cstdint>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Core/threadio.h"
#include "Core/threadmng.h"
#include "Interface/IActor.h"
#include "Interface/IAnimationChannel.h"
#include "Interface/IGlobalEnvironment.h"
#include "Interface/IInsFactoryProxy.h"
#include "Interface/IInsList.h"
#include "Interface/IModel.h"
#include "Interface/IProxyFactory.h"
#include "Interface/ZelEngine.h"
#include "demo/DemoDataTree.h"
#include "fixtures/ConfigFixtures.h"
#include "tests/Host/HostEffectManager.h"
#include "tests/Host/HostWindowFixture.h"

namespace ZelTest {
namespace {

constexpr int kModels = 3;
constexpr int kOpsPerSequence = 40;
constexpr int kLongOpsPerSequence = 300;
// Seeds 1 to this run in CI; ZEL_ORACLE_SEEDS=N runs seeds 1 to N by hand.
constexpr int kDefaultSeeds = 64;
constexpr int kLongSeeds = 16;

enum class Op {
    Lod,
    Pump,
    State,
    Cancel,
    Release,
    Stop,
    Rebuild,
    PartEx,
    PartNow,
    Remove,
    Start,
    LoadModel,
    LoadActor,
    ReleaseActor,
    ReleaseActorAsyn,
    RemakeActor,
    ReleaseNow,
    MakeNow,
    Mode,
    Action,
    Library,
    Sync,
    Wait,
    Play,
    Effect
};

struct Step {
    Op op;
    int a = 0;  // priority (Lod, Rebuild, PartEx), task (State, Cancel), model (Release)
    int b = 0;  // level in tenths (Lod), slot (PartEx, PartNow, Remove)
    int c = 0;  // which of the slot's parts (PartEx, PartNow)
    int d = 0;  // the actor (Lod, Rebuild, PartEx, PartNow, Remove and the actor's own steps)
};

// The channel's roads to an action (Play's b): made resident by a queued task for PlayAction or
// for SetNextAction, or played at once.
const char* const kPlayRoads[] = {"PlayActionAsyn", "SetNextActionAsyn", "PlayAction"};

// The parts a slot of the recipe's actor takes: its own and the next slot's.
std::string PartName(int slot, int which) {
    return "part" + std::to_string(slot + which) + ".bp3";
}

// The recipe's actions and a name that names none; a part's material library and a missing one.
const char* ActionName(int which) {
    static const char* const kNames[] = {"walk", "idle", "nosuch"};
    return kNames[which % 3];
}
const char* LibraryName(int which) {
    return which % 2 ? "nosuch.xml" : "part0.xml";
}

// The longest list of tasks a host's wait leaves, of the pacing file a restart writes.
int Most(int which) {
    static const int kMost[] = {0, 1, 2, 800};
    return kMost[which % 4];
}

std::string Describe(const Step& s) {
    std::ostringstream out;
    if (s.d != 0)
        out << "actor " << s.d << ": ";
    switch (s.op) {
        case Op::Lod:
            out << "SetLodAsyn(0." << s.b << ", " << s.a << ")";
            break;
        case Op::Pump:
            out << "GetTaskState(0)";
            break;
        case Op::State:
            out << "GetTaskState(task " << s.a << ")";
            break;
        case Op::Cancel:
            out << "CancelTask(task " << s.a << ")";
            break;
        case Op::Sync:
            out << "RunTaskSync(task " << s.a << ", 0)";
            break;
        case Op::Release:
            out << "ReleaseObjectAsyn(model " << s.a << ")";
            break;
        case Op::Stop:
            out << "StopWorker(0)" << (s.b ? ", the worker stopped already or not" : "");
            break;
        case Op::Rebuild:
            out << "RebuildMaterialsAsyn(" << s.a << ")";
            break;
        case Op::PartEx:
            out << "SetBodyPartEx(" << s.b << ", " << PartName(s.b, s.c) << ", " << s.a << ")";
            break;
        case Op::PartNow:
            out << "SetBodyPart(" << s.b << ", " << PartName(s.b, s.c) << ")";
            break;
        case Op::Remove:
            out << "RemoveBodyPart(" << s.b << ")";
            break;
        case Op::Start:
            if (s.b)
                out << "\"multithread.ini\" asking for at most " << Most(s.c)
                    << " tasks, CreateRenderWindow on the window there";
            else
                out << "start the worker";
            break;
        case Op::Wait:
            out << "WaitForIOTasks(0)";
            break;
        case Op::Play:
            out << "channel 0: " << kPlayRoads[s.b % 3] << "(" << ActionName(s.c) << ", "
                << (s.b % 3 == 2 ? "loop" : "loop, " + std::to_string(s.a)) << ")";
            break;
        case Op::LoadModel:
            out << "CreateModelAsyn(textured cube, " << s.a << ")";
            break;
        case Op::ReleaseActor:
            out << "IActor::Release()";
            break;
        case Op::ReleaseActorAsyn:
            out << "ReleaseObjectAsyn(actor)";
            break;
        case Op::RemakeActor:
            out << "CreateActor, SetLod(0)";
            break;
        case Op::ReleaseNow:
            out << "model " << s.a << "->Release()";
            break;
        case Op::MakeNow:
            out << "CreateModel(textured cube)";
            break;
        case Op::Mode:
            out << "DoCommand(17): queued mode " << (s.a ? "on" : "off");
            break;
        case Op::Action:
            out << "LoadActionAsyn(" << ActionName(s.c) << ", actor, " << s.a << ")";
            break;
        case Op::Library:
            out << "QueueNamedTask(" << LibraryName(s.c) << ", " << s.a << ")";
            break;
        case Op::LoadActor:
            out << (s.c ? "CreateNewActorAsyn" : "CreateActorAsyn") << "(actor, " << s.a << ")";
            break;
        case Op::Effect:
            out << "CreateEffectAsyn(" << s.a << "), whose completion cancels the task queued "
                << 1 + s.b % 3 << " after it, counts the tasks, asks its own state"
                << (s.c % 2 != 0 ? ", cancels itself, counts again, waits for itself" : "")
                << " and queues CreateModelAsyn(textured cube, 0)";
            break;
    }
    return out.str();
}

// ---- The model ---------------------------------------------------------------------------------

// The states an effect's load runs through when the manager asks for nothing: begin, main, the
// sub-task step (no children), end. Cancelled, it still passes through them, doing nothing.
const std::vector<int> kEffectLoadSteps{3, 4, 5, 6};

class QueueModel {
public:
    QueueModel() : alive_(kModels, true) {}

    // Answers whether the task is queued (the engine then gives an id). The actor's requests
    // (levels, rebuilds, parts) are for the actor of that number in the life it has when they
    // are queued; one released before their host's part fails them (18).
    bool QueueLod(std::uint32_t id, std::uint32_t priority, int tenths, int actor = 0) {
        return Queue(ForActor({id, priority, 1, false, tenths, -1}, actor));
    }
    // A release of a model, or of actor n given as kModels + n.
    bool QueueRelease(std::uint32_t id, int model) {
        const Task t{id, 2, 1, false, -1, model};
        return Queue(model >= kModels ? ForActor(t, model - kModels) : t);
    }
    // A task of one step that changes nothing the model follows (a material rebuild).
    bool QueuePlain(std::uint32_t id, std::uint32_t priority, int actor = 0) {
        return Queue(ForActor({id, priority, 1, false, -1, -1}, actor));
    }
    // An action read for the actor on the worker: 16 when the name names none or the actor was
    // released before the worker's step.
    // A channel's request ends so too, with failure instead of 16.
    bool QueueAction(std::uint32_t id, std::uint32_t priority, int actor, bool named,
                     int failure = 16) {
        Task t = ForActor({id, priority, 1, false, -1, -1}, actor);
        t.action = true;
        t.failure = failure;
        t.result = named ? 0 : failure;
        return Queue(t);
    }
    // A task of one step that ends with this result.
    bool QueueWithResult(std::uint32_t id, std::uint32_t priority, int result) {
        Task t{id, priority, 1, false, -1, -1};
        t.result = result;
        return Queue(t);
    }
    // The host's direct release of a model: a release queued for it before does nothing.
    void ReleaseModel(int model) { alive_[std::size_t(model)] = false; }
    // A model made before the call answers, the host's from then on.
    void MakeModel() { ++loaded_; }
    // The host's direct release of the actor, and a new actor made in its place (its level set
    // to 0 at once).
    void ReleaseActor(int actor) { actors_[actor].alive = false; }
    void RemakeActor(int actor) {
        ActorState& a = actors_[actor];
        a = ActorState{true, a.life + 1, 0, ++word_, {}, {}};
    }
    bool IsActorAlive(int actor) const { return actors_[actor].alive; }
    int Lod(int actor) const { return actors_[actor].lod; }
    // A body-part load: two steps; the part is put on at the second unless the task was cancelled
    // or the host spoke about the slot after queuing it (a later load taken, a part set or taken
    // off at once), which ends it at the host's part of the step it is in.
    // part numbers the part's file (PartName), -1 none.
    bool QueuePart(std::uint32_t id, std::uint32_t priority, int slot, int actor, int part) {
        Task t = ForActor({id, priority, 1, false, -1, -1}, actor);
        t.slot = slot;
        t.part = part;
        t.states = {3, 4};
        return Queue(t);
    }
    // A model or actor load: its object is the host's once the task completes. A model's load
    // runs its file, its materials one by one and its build.
    // Actors are not among the scene's entities the model counts.
    bool QueueLoad(std::uint32_t id, std::uint32_t priority, std::vector<int> states,
                   bool entity) {
        Task t{id, priority, 1, false, -1, -1};
        t.load = true;
        t.entity = entity;
        t.states = std::move(states);
        return Queue(t);
    }
    // An effect load whose completion (on the host's thread, inside the pump) runs the host's
    // call: the hook sees the lists as that pump has them, the effect out of them.
    bool QueueEffect(std::uint32_t id, std::uint32_t priority, std::function<void()> hook) {
        Task t{id, priority, 1, false, -1, -1};
        t.states = kEffectLoadSteps;
        t.effect = true;
        t.hook = std::move(hook);
        return Queue(t);
    }
    // Whether a load is queued or under way: its object may be in the scene before it is the
    // host's.
    bool Loading() const {
        for (const auto& [id, t] : tasks_)
            if (t.load && !Has(finished_, id))
                return true;
        return false;
    }
    // SetBodyPart in direct mode and RemoveBodyPart: the host's word on the slot, at once.
    void SetPartNow(int slot, int actor, int part) {
        actors_[actor].held[slot] = ++word_;
        actors_[actor].worn[slot] = part;
    }
    // Whether the slot wears that part (the host's or a load's that was put on).
    bool Wears(int slot, int actor, int part) const {
        const auto worn = actors_[actor].worn.find(slot);
        return worn != actors_[actor].worn.end() && worn->second == part;
    }
    // A running worker goes on as it was; a worker started again takes the pacing file's longest
    // list, most.
    void Start(int most = 0) {
        if (!stopped_)
            return;
        most_ = most;
        stopped_ = false;
        stepped_ = 0;
    }
    // The worker's tasks queued, under way or still to run their cancel step: the task whose
    // completion runs now among them (out of every list meanwhile).
    int Pending() const {
        return int(submitted_.size() + active_.size() + cancelList_.size()) +
               (completing_ != 0 ? 1 : 0);
    }

    // GetTaskState (id) as the render interface answers it; 0 pumps only.
    int State(std::uint32_t id) {
        Pump();
        return Look(id);
    }
    // GetTaskState (id) from inside a pump (a completion), whose own pump is refused.
    int Look(std::uint32_t id) {
        // The task whose completion runs: its end step, or its cancel step still to run once
        // cancelled there.
        if (id != 0 && id == completing_)
            return tasks_[id].cancelled ? kCancelling : 6;
        if (Has(finished_, id)) {
            const int result = tasks_[id].result;
            finished_.remove(id);
            tasks_.erase(id);
            return result;  // 0: done, result below the failure codes
        }
        if (Has(active_, id) || Has(submitted_, id))
            return tasks_[id].state;
        // A cancel that the next pump carries out (made inside this one).
        if (Has(cancelList_, id))
            return kCancelling;
        return 9;
    }
    int Cancel(std::uint32_t id) {
        // From its own completion: answered as a finished task, its cancel step run at the next
        // pump.
        if (id != 0 && id == completing_) {
            if (tasks_[id].cancelled)
                return 4;
            tasks_[id].cancelled = true;
            return 3;
        }
        if (Has(active_, id)) {
            Task& t = tasks_[id];
            if (t.state == kCancelling || t.cancelled)
                return 4;
            t.cancelled = true;
            if (t.state != 1)
                return 2;
            // Not begun and not the task the worker was handed (the head between pumps): dropped
            // at once.
            if (id != stepped_) {
                active_.remove(id);
                tasks_.erase(id);
            }
            return 1;
        }
        if (Has(finished_, id)) {
            Task& t = tasks_[id];
            if (t.cancelled)
                return 4;
            t.cancelled = true;
            finished_.remove(id);
            // A stopped worker runs no cancel step: the task goes at once.
            if (stopped_)
                tasks_.erase(id);
            else
                cancelList_.push_back(id);
            return 3;
        }
        if (Has(cancelList_, id))
            return 4;
        if (Has(submitted_, id)) {
            submitted_.remove(id);
            tasks_.erase(id);
        }
        return -1;
    }
    // RunTaskSync (id, 0): pumps until the task has ended and answers its result; a task that
    // ended already answers at once. -2 for an id no list holds; -1 for a cancelled task, one
    // that cannot end (a stopped worker) or lists that hold nothing to run.
    int RunSync(std::uint32_t id) {
        if (Has(finished_, id))
            return Collect(id);
        if (!Has(submitted_, id) && !Has(active_, id) && !Has(cancelList_, id))
            return -2;
        if (stopped_ || tasks_[id].cancelled || (submitted_.empty() && active_.empty()))
            return -1;
        ended_ = 0;
        while (ended_ != id) {
            if (tasks_.count(id) == 0 || tasks_[id].cancelled)
                return -1;
            Pump();
        }
        if (Has(finished_, id))
            Collect(id);
        return endedResult_;
    }
    // RunTaskSync (id, 0) from inside a pump: a finished task is answered, any other one the
    // lists hold refused (-1), as the wait cannot pump there.
    int RunSyncInPump(std::uint32_t id) {
        if (Has(finished_, id))
            return Collect(id);
        if (id != 0 && id == completing_)
            return -1;
        if (!Has(submitted_, id) && !Has(active_, id) && !Has(cancelList_, id))
            return -2;
        return -1;
    }
    // WaitForIOTasks: pumps while more tasks are pending than the pacing allows (no minimum
    // time).
    void Wait() {
        while (!stopped_ && Pending() > most_) Pump();
    }
    void Stop() {
        while (!stopped_ && (!submitted_.empty() || !active_.empty() || !cancelList_.empty()))
            Pump();
        stopped_ = true;
    }
    bool Stopped() const { return stopped_; }
    bool IsAlive(int model) const { return alive_[std::size_t(model)]; }
    int Alive() const {
        int n = 0;
        for (bool a : alive_) n += a ? 1 : 0;
        return n + loaded_;
    }

private:
    static constexpr int kCancelling = 29;
    struct Task {
        std::uint32_t id;
        std::uint32_t priority;
        int state;
        bool cancelled;
        int tenths;   // a level change, or -1
        int release;  // the model a release gives back, or -1
        int slot = -1;  // the slot a part load fills, or -1
        int part = -1;  // the part it puts on
        bool load = false;  // a model or actor handed to the host at the end
        bool entity = false;  // the load's object is one of the scene's entities
        bool effect = false;  // an effect's load
        std::vector<int> states{3};  // the states its steps run in
        std::size_t stage = 0;
        int actor = -1;  // the actor of a level, rebuild or part request, or -1
        int life = 0;    // the actor's life it was queued for
        int result = 0;
        bool steppedCancelled = false;  // cancelled when the worker ran its last step
        bool steppedDead = false;       // its actor was gone when the worker ran its last step
        bool action = false;            // an action read for the actor
        int failure = 16;               // its result when it finds no action
        std::uint64_t word = 0;  // when the host asked, among the host's words on the actor
        std::function<void()> hook{};  // the host's call from the task's completion
    };

    int Collect(std::uint32_t id) {
        const int result = tasks_[id].result;
        finished_.remove(id);
        tasks_.erase(id);
        return result;
    }
    static bool Has(const std::list<std::uint32_t>& list, std::uint32_t id) {
        for (std::uint32_t x : list)
            if (x == id)
                return true;
        return false;
    }
    bool Queue(const Task& task) {
        if (stopped_)
            return false;
        tasks_[task.id] = task;
        tasks_[task.id].word = ++word_;
        submitted_.push_back(task.id);
        return true;
    }
    void Pump() {
        if (stopped_)
            return;
        if (!active_.empty())
            ProcessStepped();
        MoveSubmitted();
        for (std::uint32_t id : cancelList_) {
            tasks_[id].cancelled = true;
            tasks_[id].state = kCancelling;
            active_.push_back(id);
        }
        cancelList_.clear();
        if (active_.empty())
            return;
        // The worker steps the head; what the step did is handed over at the next pump.
        stepped_ = active_.front();
        tasks_[stepped_].steppedCancelled = tasks_[stepped_].cancelled;
        tasks_[stepped_].steppedDead = ActorGone(tasks_[stepped_]);
    }
    void ProcessStepped() {
        const std::uint32_t id = stepped_ ? stepped_ : active_.front();
        stepped_ = 0;
        Task& t = tasks_[id];
        if (t.state == 1) {
            if (id == active_.front()) {
                bool dropped = false;
                while (!active_.empty() && tasks_[active_.front()].state == 1 &&
                       tasks_[active_.front()].cancelled) {
                    tasks_.erase(active_.front());
                    active_.pop_front();
                    dropped = true;
                }
                if (dropped)
                    return;
            } else if (t.cancelled) {
                active_.remove(id);
                tasks_.erase(id);
                return;
            }
            t.state = 3;
            return;
        }
        const int state = t.state;
        const bool gone = ActorGone(t);
        // A part load the host overruled (a later load of the slot taken, a part set or taken
        // off at once) ends at the host's part of the step it is in, as a cancelled task does.
        // Its actor released: a load step that failed for it ends it (18), else it goes on to
        // its next step, which fails; any other request ends at the host's part of its step.
        const bool overruled =
            t.slot >= 0 && !gone && actors_[t.actor].held[t.slot] > t.word;
        if (t.slot >= 0 && state == 3 && t.steppedDead) {
            t.result = 18;
        } else if (state != kCancelling && t.slot >= 0 && state == 3 && gone) {
            t.state = t.states[++t.stage];
            return;
        } else if (state != kCancelling && !t.cancelled && !overruled && !gone &&
                   t.stage + 1 < t.states.size()) {
            t.state = t.states[++t.stage];
            return;
        }
        // A model's load cancelled after it began still passes through its big steps, which
        // then do nothing: its materials end at the first material step the worker ran after the
        // cancel.
        if (state != kCancelling && t.cancelled && (t.entity || t.effect) && state < 6) {
            if (state == 5 && !t.steppedCancelled)
                t.state = t.states[++t.stage];
            else
                t.state = state + 1;
            return;
        }
        if (state != kCancelling) {
            // The last step is done on the pump after it, which carries out the change unless
            // the task was cancelled meanwhile or its actor is gone.
            t.state = 7;
            if (t.action && t.steppedDead)
                t.result = t.failure;
            else if (gone && !t.action && t.release < 0)
                t.result = 18;  // a release of an object released already does nothing
            ActorState* actor = t.actor >= 0 && !gone ? &actors_[t.actor] : nullptr;
            // Of the levels asked for, the one asked for last holds, whatever ran first.
            if (actor && !t.cancelled && t.tenths >= 0 && t.word > actor->lodWord) {
                actor->lod = t.tenths;
                actor->lodWord = t.word;
            }
            // A release does nothing to an object released before it ran.
            if (!t.cancelled && t.release >= kModels && !gone)
                actors_[t.release - kModels].alive = false;
            else if (!t.cancelled && t.release >= 0)
                alive_[std::size_t(t.release)] = false;
            if (actor && !t.cancelled && !overruled && t.slot >= 0) {
                actor->held[t.slot] = t.word;
                actor->worn[t.slot] = t.part;
            }
            if (!t.cancelled && t.entity)
                ++loaded_;
        }
        if (state != kCancelling && !t.cancelled) {
            ended_ = id;
            endedResult_ = t.result;
        }
        active_.remove(id);
        if (state != kCancelling && !t.cancelled && t.hook) {
            // The host's completion may cancel other tasks and queue new ones: never the map
            // entry of this one, which stays.
            const std::function<void()> hook = std::move(t.hook);
            completing_ = id;
            hook();
            completing_ = 0;
        }
        if (state != kCancelling && t.cancelled)
            cancelList_.push_back(id);
        else if (state != kCancelling && t.release < 0)
            finished_.push_back(id);
        else
            tasks_.erase(id);
    }
    void MoveSubmitted() {
        // Any priority but 1 and 2 goes to the end and ranks below both.
        const auto rank = [](std::uint32_t p) { return p == 1 || p == 2 ? p : 0u; };
        for (std::uint32_t id : submitted_) {
            const std::uint32_t p = tasks_[id].priority;
            if ((p == 1 || p == 2) && !active_.empty()) {
                std::size_t place = p == 2 ? 0 : 1;
                std::size_t index = 0;
                for (std::uint32_t other : active_) {
                    ++index;
                    if (rank(tasks_[other].priority) >= p && tasks_[other].state != kCancelling)
                        place = std::max(place, index);
                }
                active_.insert(std::next(active_.begin(), static_cast<std::ptrdiff_t>(place)),
                               id);
            } else {
                active_.push_back(id);
            }
        }
        submitted_.clear();
    }

    std::map<std::uint32_t, Task> tasks_;
    std::list<std::uint32_t> submitted_, active_, finished_, cancelList_;
    std::uint32_t stepped_ = 0;
    std::uint32_t completing_ = 0;  // the task whose completion runs now, or 0
    std::uint32_t ended_ = 0;  // the task that ended last, and its result
    int endedResult_ = 0;
    bool stopped_ = false;
    int most_ = 0;  // the pacing's longest list: the data tree's file asks for none
    std::vector<bool> alive_;
    std::uint64_t word_ = 0;
    int loaded_ = 0;  // objects loads handed to the host
    struct ActorState {
        bool alive = true;
        int life = 0;
        int lod = 0;
        std::uint64_t lodWord = 0;          // the host's word whose level holds
        std::map<int, std::uint64_t> held;  // by slot, the host's last word taken
        std::map<int, int> worn;            // by slot, the part put on last
    };
    ActorState actors_[2];

    Task ForActor(Task t, int actor) const {
        t.actor = actor;
        t.life = actors_[actor].life;
        return t;
    }
    bool ActorGone(const Task& t) const {
        return t.actor >= 0 && (!actors_[t.actor].alive || actors_[t.actor].life != t.life);
    }

};

// ---- The engine beside the model ---------------------------------------------------------------

std::vector<Step> MakeSequence(std::uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<Step> steps;
    for (int n = 0; n < kOpsPerSequence; ++n) {
        const std::uint32_t roll = random() % 100;
        Step s{Op::Pump};
        if (roll < 30)
            s = {Op::Lod, int(random() % 3), int(1 + random() % 9)};
        else if (roll < 55)
            s = {Op::Pump};
        else if (roll < 70)
            s = {Op::State, int(random() % 64)};
        else if (roll < 85)
            s = {Op::Cancel, int(random() % 64)};
        else if (roll < 97)
            s = {Op::Release, int(random() % kModels)};
        else
            s = {Op::Stop};
        steps.push_back(s);
    }
    return steps;
}

// The states a textured cube's load runs through: its file, its materials one by one, its build.
const std::vector<int> kModelLoadSteps{3, 4, 5, 5, 5, 5, 5, 5, 5, 5, 5, 6};

class TaskQueueModelTest : public OpenWindowTest {
protected:
    TaskQueueModelTest() : factory_(CreateIProxyFactory()) {}

    // Runs the sequence on the engine and the model; the first disagreement, or empty.
    std::string Run(const std::vector<Step>& steps);
    std::vector<Step> Shortest(std::vector<Step> steps);
    // Runs the sequences of seeds 1 to seeds (ZEL_ORACLE_SEEDS by hand); each failing one is
    // reported with its shortest failing sequence.
    void RunSeeds(std::vector<Step> (*make)(std::uint32_t), int seeds);

    std::uint32_t Entities() {
        ZelI::IInsList* list =
            factory_->GetGlobalEnvironment()->GetEntityFactory()->GetInUseList();
        return list ? list->GetCount() : 0u;
    }
    Zel::threadio& Worker() { return *Zel::threadmng::GetInstance()->GetThread(0); }
    // One pump cycle per state query: the worker ends its step before the host's next call.
    void Parked() { ASSERT_EQ(Worker().WaitForPark(INFINITE), 1); }

    std::unique_ptr<ZelI::IProxyFactory> factory_;
};

std::string TaskQueueModelTest::Run(const std::vector<Step>& steps) {
    if (!Worker().IsStarted()) {
        EXPECT_EQ(Worker().Start(nullptr), 0);
    }
    DrainWorker(*Render());
    const std::string act = (std::filesystem::current_path() / "actor.act").string();
    ZelI::IActor* actors[2] = {};
    for (ZelI::IActor*& made : actors) {
        made = Render()->CreateActor(act.c_str(), 0, 0);
        if (!made)
            return "no actor";
        made->SetLod(0.0f);
    }
    const std::string cube = ZelDemo::HostModelName("models/textured_cube.dm3");
    std::vector<ZelI::IModel*> models;
    for (int n = 0; n < kModels; ++n) models.push_back(Render()->CreateModel(cube.c_str(), 0));
    const std::uint32_t baseline = Entities() - kModels;
    DrainWorker(*Render());

    // What each actor's channel 0 plays: as the actor was made, then as a PlayAction of a name
    // its tree holds left it; nothing else changes it (a queued request only makes the action
    // resident, a name the tree lacks leaves the channel as it was).
    // Each actor's channel 0 is asked for once, as the actor is made, and its wrapper given back
    // at the end, in direct mode (in queued mode the release would run a task of its own).
    ZelI::IAnimationChannel* channels[2] = {actors[0]->GetChannel(0), actors[1]->GetChannel(0)};
    std::vector<ZelI::IAnimationChannel*> heldChannels{channels[0], channels[1]};
    const auto playing = [&channels](int k) {
        char name[128] = {};
        if (!channels[k])
            return std::string("(no channel)");
        channels[k]->GetCurrentActionName(name, sizeof name);
        return std::string(name);
    };
    std::string played[2] = {playing(0), playing(1)};
    QueueModel model;
    bool queuedMode = false;
    // The loads' result slots: whether an actor's (an IActor*), else a model's (an IModel*).
    std::deque<std::pair<bool, void*>> slots;
    std::vector<std::uint32_t> ids;
    std::uint32_t stand = 0x70000000u;  // the model's ids for tasks the engine refused
    bool paced = false;  // a restart wrote a pacing file of its own
    std::string disagreement;
    // The effects queued, each with its manager, whose completion the host is told of inside a
    // pump: there it cancels a task and queues a model's load. The model runs the same calls
    // from the effect's completion in its own pump and compares the answers.
    struct EffectRun {
        CompletingEffectManager manager;
        std::size_t index = 0;   // where the effect's id is among the ids
        std::size_t after = 0;   // the task cancelled: the one queued that many after the next
        std::uint32_t target = 0;
        int cancel = 0;
        int state = 0;  // the cancelled task's state, a second cancel and a wait of it, asked
        int again = 0;  // from the completion
        int wait = 0;
        int count = 0;  // the worker's task count, asked after the cancel
        int own = 0;    // the effect's own state and cancel, a count and a wait of it, asked
        int ownCancel = 0;  // last, when the step asks for them
        int ownCount = 0;
        int ownWait = 0;
        bool cancelOwn = false;
        std::uint32_t queued = 0;
        void* effect = nullptr;  // the load's result slot
        bool told = false;     // the engine's completion ran
        bool modelled = false;  // the model's did
    };
    std::deque<EffectRun> effects;
    std::string completionWhy;
    for (std::size_t n = 0; n < steps.size() && disagreement.empty(); ++n) {
        const Step& s = steps[n];
        std::ostringstream why;
        // The actor the step is for; a host calls nothing on an actor it released.
        ZelI::IActor* actor = model.IsActorAlive(s.d) ? actors[s.d] : nullptr;
        const bool forActor = s.op == Op::Lod || s.op == Op::Rebuild || s.op == Op::PartEx ||
                              s.op == Op::Action || s.op == Op::Play ||
                              s.op == Op::PartNow || s.op == Op::Remove ||
                              s.op == Op::ReleaseActor || s.op == Op::ReleaseActorAsyn;
        if (forActor && !actor)
            continue;
        // c set: one of the eight tasks queued last, where most of the long sequences' work is.
        auto task = [&](int k) {
            if (ids.empty())
                return 0u;
            if (s.c == 0)
                return ids[std::size_t(k) % ids.size()];
            return ids[ids.size() - 1 - std::size_t(k) % std::min<std::size_t>(ids.size(), 8)];
        };
        // In queued mode with a running worker, the call just made ran a task of its own to its
        // end (urgent, waited for as RunTaskSync waits): the model queues it with queue(id) and
        // runs it, answering its result. Nothing in direct mode or with the worker stopped,
        // where the call did its work at once.
        const auto runOwn = [&](const auto& queue) -> std::optional<int> {
            if (!queuedMode || model.Stopped())
                return std::nullopt;
            Parked();
            const std::uint32_t own = ++stand;
            queue(own);
            return model.RunSync(own);
        };
        // The same for a call whose task cannot fail.
        const auto ownTask = [&](const auto& queue) {
            const std::optional<int> result = runOwn(queue);
            if (result && *result != 0)
                why << "the call's own task ended with " << *result;
            return result.has_value();
        };
        switch (s.op) {
            case Op::Lod:
            case Op::Release: {
                // A host keeps no pointer to a model it released: its wrapper may already be a
                // new model's.
                if (s.op == Op::Release && !model.IsAlive(s.a))
                    break;
                const std::uint32_t id =
                    s.op == Op::Lod
                        ? actor->SetLodAsyn((float(s.b) + 0.5f) / 10.0f, s.a)
                        : Render()->ReleaseObjectAsyn(models[std::size_t(s.a)]);
                const std::uint32_t modelId = id != 0 ? id : ++stand;
                const bool queued = s.op == Op::Lod
                                        ? model.QueueLod(modelId, std::uint32_t(s.a), s.b, s.d)
                                        : model.QueueRelease(modelId, s.a);
                if ((id != 0) != queued)
                    why << "engine id " << id << ", model " << (queued ? "queued" : "refused");
                if (id != 0)
                    ids.push_back(id);
                break;
            }
            case Op::Effect: {
                EffectRun& run = effects.emplace_back();
                run.index = ids.size();
                run.after = std::size_t(s.b % 3);
                run.cancelOwn = s.c % 2 != 0;
                run.manager.onComplete = [&] {
                    run.told = true;
                    // Most often a task next in line, or waiting behind it.
                    const std::size_t at = run.index + 1 + run.after;
                    run.target = at < ids.size() ? ids[at] : 0;
                    run.cancel = Render()->CancelTask(run.target, nullptr);
                    run.state = Render()->GetTaskState(run.target);
                    run.again = Render()->CancelTask(run.target, nullptr);
                    run.wait = Render()->RunTaskSync(run.target, 0);
                    run.count = Render()->GetWorkerTaskCount(0);
                    const std::uint32_t own = ids[run.index];
                    run.own = Render()->GetTaskState(own);
                    if (run.cancelOwn) {
                        run.ownCancel = Render()->CancelTask(own, nullptr);
                        run.ownCount = Render()->GetWorkerTaskCount(0);
                        run.ownWait = Render()->RunTaskSync(own, 0);
                    }
                    void*& slot = slots.emplace_back(false, nullptr).second;
                    run.queued = Render()->CreateModelAsyn(cube.c_str(), &slot, 0);
                };
                const std::uint32_t id =
                    Render()->CreateEffectAsyn("fx", &run.effect, &run.manager, std::int32_t(s.a));
                const std::uint32_t modelId = id != 0 ? id : ++stand;
                const bool queued = model.QueueEffect(modelId, std::uint32_t(s.a), [&, modelId] {
                    run.modelled = true;
                    std::ostringstream out;
                    if (!run.told)
                        out << "the effect completed in the model only";
                    const int expected = run.target == 0 ? -1 : model.Cancel(run.target);
                    if (run.cancel != expected)
                        out << "the completion's cancel answered " << run.cancel << ", model "
                            << expected;
                    const int state = run.target == 0 ? 9 : model.Look(run.target);
                    const int again = run.target == 0 ? -1 : model.Cancel(run.target);
                    const int wait = run.target == 0 ? -2 : model.RunSyncInPump(run.target);
                    if (run.state != state || run.again != again || run.wait != wait)
                        out << "from the completion, the cancelled task's state, second cancel "
                            << "and wait answered " << run.state << ", " << run.again << ", "
                            << run.wait << "; model " << state << ", " << again << ", " << wait;
                    if (run.count != model.Pending())
                        out << (out.tellp() > 0 ? "; " : "") << "from the completion, the task count answered " << run.count
                            << ", model " << model.Pending();
                    const int own = model.Look(modelId);
                    if (run.own != own)
                        out << (out.tellp() > 0 ? "; " : "") << "from the completion, its own state answered " << run.own
                            << ", model " << own;
                    if (run.cancelOwn) {
                        const int ownCancel = model.Cancel(modelId);
                        const int ownCount = model.Pending();
                        const int ownWait = model.RunSyncInPump(modelId);
                        if (run.ownCancel != ownCancel || run.ownCount != ownCount ||
                            run.ownWait != ownWait)
                            out << (out.tellp() > 0 ? "; " : "") << "from the completion, its own cancel, the count and a wait of "
                                << "it answered " << run.ownCancel << ", " << run.ownCount << ", "
                                << run.ownWait << "; model " << ownCancel << ", " << ownCount
                                << ", " << ownWait;
                    }
                    const std::uint32_t loadId = run.queued != 0 ? run.queued : ++stand;
                    if (!model.QueueLoad(loadId, 0, kModelLoadSteps, true) || run.queued == 0)
                        out << "the completion's load: engine id " << run.queued;
                    if (run.queued != 0)
                        ids.push_back(run.queued);
                    if (completionWhy.empty())
                        completionWhy = out.str();
                });
                if ((id != 0) != queued)
                    why << "engine id " << id << ", model " << (queued ? "queued" : "refused");
                if (id != 0)
                    ids.push_back(id);
                break;
            }
            case Op::Wait: {
                const int engine = Render()->WaitForIOTasks(0);
                Parked();
                model.Wait();
                if (engine != 0)
                    why << "answered " << engine;
                break;
            }
            case Op::Pump: {
                const int engine = Render()->GetTaskState(0);
                Parked();
                const int expected = model.State(0);
                if (engine != expected)
                    why << "answered " << engine << ", model " << expected;
                break;
            }
            case Op::State: {
                const std::uint32_t id = task(s.a);
                const int engine = Render()->GetTaskState(id);
                Parked();
                const int expected = model.State(id);
                if (engine != expected)
                    why << "answered " << engine << ", model " << expected;
                break;
            }
            case Op::Cancel: {
                const std::uint32_t id = task(s.a);
                const int engine = Render()->CancelTask(id, nullptr);
                const int expected = id == 0 ? -1 : model.Cancel(id);
                if (engine != expected)
                    why << "answered " << engine << ", model " << expected;
                break;
            }
            case Op::Sync: {
                const std::uint32_t id = task(s.a);
                const int engine = Render()->RunTaskSync(id, 0);
                Parked();
                const int expected = model.RunSync(id);
                if (engine != expected)
                    why << "answered " << engine << ", model " << expected;
                break;
            }
            case Op::Stop: {
                // b set: called on a stopped worker too, which stays stopped.
                if (model.Stopped() && s.b == 0)
                    break;
                const int answer = Render()->StopWorker(0);
                model.Stop();
                if (answer != 0)
                    why << "answered " << answer;
                break;
            }
            case Op::Start:
                // b set: the host's road, a render window made again where one is (a running
                // worker runs on as it was); else the loading thread started itself.
                if (s.b != 0) {
                    std::ofstream("multithread.ini", std::ios::binary)
                        << ZelFixtures::WriteMultithreadIni(0, Most(s.c), -1);
                    paced = true;
                    if (!OpenHostWindow())
                        why << "CreateRenderWindow refused";
                    else if (!Worker().IsStarted())
                        why << "the worker was not started";
                    model.Start(Most(s.c));
                    break;
                }
                if (!model.Stopped())
                    break;
                if (Worker().Start(nullptr) != 0)
                    why << "the worker did not start";
                model.Start();
                break;
            case Op::LoadModel:
            case Op::LoadActor: {
                void*& slot = slots.emplace_back(s.op == Op::LoadActor, nullptr).second;
                const std::uint32_t id =
                    s.op == Op::LoadModel ? Render()->CreateModelAsyn(cube.c_str(), &slot, s.a)
                    : s.c                 ? Render()->CreateNewActorAsyn(act.c_str(), &slot, s.a, 0)
                                          : Render()->CreateActorAsyn(act.c_str(), &slot, s.a, 0);
                const std::uint32_t modelId = id != 0 ? id : ++stand;
                const bool queued =
                    model.QueueLoad(modelId, std::uint32_t(s.a),
                                    s.op == Op::LoadModel ? kModelLoadSteps : std::vector<int>{3},
                                    s.op == Op::LoadModel);
                if ((id != 0) != queued)
                    why << "engine id " << id << ", model " << (queued ? "queued" : "refused");
                if (id != 0)
                    ids.push_back(id);
                break;
            }
            case Op::Rebuild:
            case Op::PartEx: {
                const std::int64_t answer =
                    s.op == Op::Rebuild
                        ? std::int64_t(actor->RebuildMaterialsAsyn(s.a))
                        : std::int64_t(actor->SetBodyPartEx(
                              s.b, PartName(s.b, s.c).c_str(), s.a));
                // The part's call answers -1 for nothing queued, the rebuild's 0.
                const bool given = answer > 0;
                const std::uint32_t id = given ? std::uint32_t(answer) : 0;
                const std::uint32_t modelId = given ? id : ++stand;
                const bool queued =
                    s.op == Op::Rebuild
                        ? model.QueuePlain(modelId, std::uint32_t(s.a), s.d)
                        : model.QueuePart(modelId, std::uint32_t(s.a), s.b, s.d, s.b + s.c);
                if (given != queued || (!given && answer != (s.op == Op::Rebuild ? 0 : -1)))
                    why << "engine answered " << answer << ", model "
                        << (queued ? "queued" : "refused");
                if (given)
                    ids.push_back(id);
                break;
            }
            case Op::PartNow: {
                // The part is put on before the call answers, on either road. In queued mode a
                // part the slot wears already stays on without a load; a load fails when a
                // release queued before it took the actor meanwhile.
                const bool put = actor->SetBodyPart(s.b, PartName(s.b, s.c).c_str());
                std::optional<int> result;
                if (!model.Wears(s.b, s.d, s.b + s.c))
                    result = runOwn(
                        [&](std::uint32_t own) { model.QueuePart(own, 2, s.b, s.d, s.b + s.c); });
                if (!result)
                    model.SetPartNow(s.b, s.d, s.b + s.c);
                if (put != (!result || *result == 0))
                    why << "the part " << (put ? "was put on" : "was refused") << ", model "
                        << (result ? *result : 0);
                break;
            }
            case Op::Remove:
                actor->RemoveBodyPart(s.b);
                model.SetPartNow(s.b, s.d, -1);
                break;
            case Op::ReleaseActor: {
                // 0 on either road: its own task's result in queued mode, which cannot fail.
                if (const int answer = actor->Release(); answer != 0)
                    why << "answered " << answer;
                if (!ownTask([&](std::uint32_t own) { model.QueueRelease(own, kModels + s.d); }))
                    model.ReleaseActor(s.d);
                break;
            }
            case Op::ReleaseActorAsyn: {
                const std::uint32_t id = Render()->ReleaseObjectAsyn(actor);
                const bool queued = model.QueueRelease(id != 0 ? id : ++stand, kModels + s.d);
                if ((id != 0) != queued)
                    why << "engine id " << id << ", model " << (queued ? "queued" : "refused");
                if (id != 0)
                    ids.push_back(id);
                break;
            }
            case Op::Action:
            case Op::Library: {
                const std::uint32_t id =
                    s.op == Op::Action
                        ? Render()->LoadActionAsyn(ActionName(s.c), actor, s.a)
                        : Render()->QueueNamedTask(LibraryName(s.c), 0, 0, s.a);
                const std::uint32_t modelId = id != 0 ? id : ++stand;
                const bool queued =
                    s.op == Op::Action
                        ? model.QueueAction(modelId, std::uint32_t(s.a), s.d, s.c % 3 != 2)
                        : model.QueueWithResult(modelId, std::uint32_t(s.a), s.c % 2 ? 14 : 0);
                if ((id != 0) != queued)
                    why << "engine id " << id << ", model " << (queued ? "queued" : "refused");
                if (id != 0)
                    ids.push_back(id);
                break;
            }
            case Op::Play: {
                // The channel's request fails (22) for a name the actor's tree does not hold.
                constexpr int kChannelFailure = 22;
                ZelI::IAnimationChannel* channel = channels[s.d];
                if (!channel) {
                    why << "no channel 0";
                    break;
                }
                const bool named = s.c % 3 != 2;
                if (s.b % 3 == 2) {
                    // Played before the call answers: in queued mode with a running worker
                    // after the call's own task made the action resident.
                    const int answer = channel->PlayAction(ActionName(s.c), true);
                    runOwn([&](std::uint32_t own) {
                        model.QueueAction(own, 2, s.d, named, kChannelFailure);
                    });
                    // The wait may have run a release of the actor queued before: no channel
                    // is left to play on, and the host calls nothing on the actor.
                    const bool alive = model.IsActorAlive(s.d);
                    if (answer != (named || !alive ? 0 : 1))
                        why << "answered " << answer;
                    if (named && alive)
                        played[s.d] = playing(s.d);
                    break;
                }
                const std::uint32_t id =
                    s.b % 3 == 0 ? channel->PlayActionAsyn(ActionName(s.c), true, s.a)
                                 : channel->SetNextActionAsyn(ActionName(s.c), true, s.a);
                const bool queued = model.QueueAction(id != 0 ? id : ++stand, std::uint32_t(s.a),
                                                      s.d, named, kChannelFailure);
                if ((id != 0) != queued)
                    why << "engine id " << id << ", model " << (queued ? "queued" : "refused");
                if (id != 0)
                    ids.push_back(id);
                break;
            }
            case Op::Mode:
                queuedMode = s.a != 0;
                Render()->DoCommand(17, queuedMode ? "true" : "false", 0, nullptr, 0);
                break;
            case Op::MakeNow:
                // Made before the call answers, perhaps in the wrapper of a model released just
                // before whose queued release has not run yet.
                slots.emplace_back(false, Render()->CreateModel(cube.c_str(), 0));
                if (!ownTask(
                        [&](std::uint32_t own) { model.QueueLoad(own, 2, kModelLoadSteps, true); }))
                    model.MakeModel();
                if (!slots.back().second)
                    why << "no model made";
                break;
            case Op::ReleaseNow:
                if (!model.IsAlive(s.a))
                    break;
                if (const int answer = models[std::size_t(s.a)]->Release(); answer != 0)
                    why << "answered " << answer;
                if (!ownTask([&](std::uint32_t own) { model.QueueRelease(own, s.a); }))
                    model.ReleaseModel(s.a);
                break;
            case Op::RemakeActor:
                if (model.IsActorAlive(s.d))
                    break;
                actors[s.d] = Render()->CreateActor(act.c_str(), 0, 0);
                ownTask([&](std::uint32_t own) { model.QueueLoad(own, 2, {3}, false); });
                if (!actors[s.d]) {
                    why << "no actor made";
                    break;
                }
                actors[s.d]->SetLod(0.0f);
                model.RemakeActor(s.d);
                channels[s.d] = actors[s.d]->GetChannel(0);
                heldChannels.push_back(channels[s.d]);
                played[s.d] = playing(s.d);
                break;
        }
        if (why.str().empty() && !completionWhy.empty())
            why << completionWhy;
        for (const EffectRun& run : effects)
            if (why.str().empty() && run.told != run.modelled)
                why << "an effect's completion ran in the " << (run.told ? "engine" : "model")
                    << " only";
        const int pending = Render()->GetWorkerTaskCount(0);
        if (why.str().empty() && pending != model.Pending())
            why << pending << " tasks pending, model " << model.Pending();
        for (int k = 0; k < 2 && why.str().empty(); ++k) {
            if (!model.IsActorAlive(k))
                continue;
            const int lod = int(actors[k]->GetLod() * 10.0f + 0.5f);
            if (lod != model.Lod(k))
                why << "actor " << k << "'s level " << lod << ", model " << model.Lod(k);
            else if (playing(k) != played[k])
                why << "actor " << k << " plays " << playing(k) << ", played " << played[k];
        }
        const int alive = int(Entities() - baseline);
        if (why.str().empty() && !model.Loading() && alive != model.Alive())
            why << alive << " models alive, model " << model.Alive();
        if (!why.str().empty())
            disagreement = "step " + std::to_string(n + 1) + " " + Describe(s) + ": " + why.str();
    }
    Render()->DoCommand(17, "false", 0, nullptr, 0);
    // The data tree's pacing back for what follows.
    if (paced) {
        std::ofstream("multithread.ini", std::ios::binary)
            << ZelFixtures::WriteMultithreadIni(0, 0, 0);
        EXPECT_EQ(Render()->StopWorker(0), 0);
        EXPECT_TRUE(OpenHostWindow());
    }
    if (!Worker().IsStarted()) {
        EXPECT_EQ(Worker().Start(nullptr), 0);
    }
    DrainWorker(*Render());
    for (ZelI::IAnimationChannel* channel : heldChannels)
        if (channel)
            channel->Release();
    // What the model says is left is released once: a released model's wrapper may be a loaded
    // model's now.
    model.Start();
    model.Stop();
    for (int k = 0; k < kModels; ++k)
        if (model.IsAlive(k))
            models[std::size_t(k)]->Release();
    for (const auto& [isActor, made] : slots) {
        if (made && isActor)
            static_cast<ZelI::IActor*>(made)->Release();
        else if (made)
            static_cast<ZelI::IModel*>(made)->Release();
    }
    for (int k = 0; k < 2; ++k)
        if (model.IsActorAlive(k))
            actors[k]->Release();
    DrainWorker(*Render());
    return disagreement;
}

// Hundreds of calls over every kind of task the recipe's actor and models take: levels, material
// rebuilds, body-part loads of two steps (queued, set at once and taken off), releases, cancels
// of tasks at and away from the head, the worker stopped and started again.
std::vector<Step> MakeLongSequence(std::uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<Step> steps;
    for (int n = 0; n < kLongOpsPerSequence; ++n) {
        const std::uint32_t roll = random() % 100;
        const int priority = int(random() % 3);
        const int slot = int(random() % 3) * 2;  // 0, 2, 4
        const int which = int(random() % 2);
        Step s{Op::Pump};
        if (roll < 12)
            s = {Op::Lod, priority, int(1 + random() % 9)};
        else if (roll < 16)
            s = {Op::Rebuild, priority};
        else if (roll < 20)
            s = {random() % 2 ? Op::Action : Op::Library, priority, 0, int(random() % 3)};
        else if (roll < 34)
            s = {Op::PartEx, priority, slot, which};
        else if (roll < 38)
            s = {Op::PartNow, 0, slot, which};
        else if (roll < 41)
            s = {Op::Remove, 0, slot};
        else if (roll < 62)
            s = {Op::Pump};
        else if (roll < 74)
            s = {Op::State, int(random() % 64), 0, 1};
        else if (roll < 88)
            s = {Op::Cancel, int(random() % 64), 0, 1};
        else if (roll < 88)
            s = {Op::Release, int(random() % kModels)};
        else if (roll < 89)
            s = {random() % 2 ? Op::ReleaseNow : Op::MakeNow, int(random() % kModels)};
        else if (roll < 90)
            s = {random() % 2 ? Op::ReleaseActor : Op::ReleaseActorAsyn};
        else if (roll < 91)
            s = {random() % 2 ? Op::RemakeActor : Op::Mode, int(random() % 2)};
        else if (roll < 93)
            s = {Op::LoadModel, priority};
        else if (roll < 94)
            s = {Op::LoadActor, priority, 0, which};
        else if (roll < 97)
            s = {Op::Stop};
        else
            s = {Op::Start};
        // Most requests go to the first actor; a quarter to the second, released and made anew
        // more often.
        s.d = random() % 4 == 0 ? 1 : 0;
        steps.push_back(s);
    }
    return steps;
}

// The long sequences' kinds with the other roads through the queue: priorities beyond 0, 1 and
// 2 (any other value queues at the end), RunTaskSync on tasks queued, under way, finished,
// cancelled, released with their actor and forgotten, and models made in queued mode, both of
// which pump what else is queued meanwhile.
std::vector<Step> MakeSyncSequence(std::uint32_t seed) {
    std::vector<Step> steps = MakeLongSequence(seed);
    std::mt19937 random(seed ^ 0x5eedu);
    static const int kPriorities[] = {0, 1, 2, 3, 7, -1};
    for (Step& s : steps) {
        if (s.op == Op::Lod || s.op == Op::Rebuild || s.op == Op::PartEx || s.op == Op::Action ||
            s.op == Op::Library || s.op == Op::LoadModel || s.op == Op::LoadActor)
            s.a = kPriorities[random() % std::size(kPriorities)];
        const std::uint32_t roll = random() % 60;
        if ((s.op == Op::Pump || s.op == Op::State) && roll < 20)
            s = {Op::Sync, int(random() % 64), 0, int(random() % 2), s.d};
        else if (s.op == Op::Pump && roll < 24)
            s = {Op::MakeNow};
        else if (s.op == Op::Pump && roll < 26)
            s = {Op::Mode, int(roll % 2)};
    }
    return steps;
}

// The sync sequences' kinds with the worker stopped and started again often, through the host's
// own road (StopWorker, also on a stopped worker, and CreateRenderWindow on the window there, also
// with the worker running): work queued, under way, cancelled, finished and not yet answered, and
// releases queued before a stop; calls made while the worker stands still (queued ones refused,
// queued mode's calls done at once, cancels and answers of finished tasks, RunTaskSync) and after
// it starts again; the host's waits, paced by the file the restart found; the actor's channel
// asked for actions, queued and at once.
std::vector<Step> MakeRestartSequence(std::uint32_t seed) {
    std::vector<Step> steps = MakeSyncSequence(seed);
    std::mt19937 random(seed ^ 0x57a27u);
    for (Step& s : steps) {
        const std::uint32_t roll = random() % 100;
        if (s.op == Op::Stop || s.op == Op::Start)
            s = {s.op, 0, 1, int(random() % 4), s.d};
        else if ((s.op == Op::Pump || s.op == Op::State) && roll < 12)
            s = {roll < 6 ? Op::Stop : Op::Start, 0, 1, int(random() % 4), s.d};
        else if ((s.op == Op::Pump || s.op == Op::State) && roll < 24)
            s = {Op::Wait};
        else if ((s.op == Op::Library || s.op == Op::Rebuild || s.op == Op::Lod) && roll < 45)
            s = {Op::Play, s.a, int(random() % 3), int(random() % 3), s.d};
        else if (s.op == Op::Lod && roll < 10)
            s = {Op::Release, int(random() % kModels), 0, 0, s.d};
    }
    return steps;
}

// The long sequences with every cancel followed up on the same task: cancelled again at once,
// or its state asked (a pump) and then cancelled again, or a pump, its state and a second
// cancel; most of the tasks named wait behind the head of the worker's list, so a cancel drops
// them at once, and the tasks pending are compared after every step.
std::vector<Step> MakeCancelFollowUpSequence(std::uint32_t seed) {
    std::mt19937 random(seed ^ 0xca9ce1u);
    std::vector<Step> steps;
    for (const Step& s : MakeLongSequence(seed)) {
        steps.push_back(s);
        if (s.op != Op::Cancel)
            continue;
        const Step same{Op::State, s.a, 0, 1, s.d};
        switch (random() % 3) {
            case 0:
                break;
            case 1:
                steps.push_back(same);
                break;
            default:
                steps.push_back({Op::Pump, 0, 0, 0, s.d});
                steps.push_back(same);
                break;
        }
        steps.push_back({Op::Cancel, s.a, 0, 1, s.d});
    }
    return steps;
}

// The long sequences with effect loads among them, whose completions (inside the pump that ends
// each) cancel one of the three tasks queued next after the effect, most often one waiting in the
// worker's list, often the one next in line, and queue a model's load that may take over the
// cancelled task's object; the tasks pending are compared after every step.
std::vector<Step> MakeCompletionSequence(std::uint32_t seed) {
    std::mt19937 random(seed ^ 0xeffec7u);
    std::vector<Step> steps;
    for (const Step& s : MakeLongSequence(seed)) {
        if (random() % 8 == 0)
            steps.push_back(
                {Op::Effect, int(random() % 3), int(random() % 3), int(random() % 2)});
        steps.push_back(s);
    }
    return steps;
}

// Cuts the sequence after the step that failed, then leaves out runs of steps, halving their
// length down to one step, while the sequence still fails.
std::vector<Step> TaskQueueModelTest::Shortest(std::vector<Step> steps) {
    const std::string failure = Run(steps);
    const std::size_t failed = std::size_t(std::atoi(failure.c_str() + failure.find(' ') + 1));
    if (failed > 0 && failed < steps.size())
        steps.resize(failed);
    for (std::size_t run = std::max<std::size_t>(1, steps.size() / 2);; run /= 2) {
        for (std::size_t from = steps.size(); from-- > 0;) {
            const std::size_t begin = from >= run - 1 ? from - (run - 1) : 0;
            std::vector<Step> shorter = steps;
            shorter.erase(shorter.begin() + std::ptrdiff_t(begin),
                          shorter.begin() + std::ptrdiff_t(from + 1));
            if (!Run(shorter).empty()) {
                steps = std::move(shorter);
                from = begin;
            }
        }
        if (run == 1)
            break;
    }
    return steps;
}

void TaskQueueModelTest::RunSeeds(std::vector<Step> (*make)(std::uint32_t), int seeds) {
    WriteActorRecipe();
    if (const char* asked = std::getenv("ZEL_ORACLE_SEEDS"))
        seeds = std::max(1, std::atoi(asked));
    for (int seed = 1; seed <= seeds; ++seed) {
        const std::vector<Step> steps = make(std::uint32_t(seed));
        const std::string failure = Run(steps);
        if (failure.empty())
            continue;
        std::ostringstream report;
        report << "seed " << seed << ": " << failure << "\nshortest failing sequence:";
        const std::vector<Step> shortest = Shortest(steps);
        for (const Step& s : shortest) report << "\n  " << Describe(s);
        report << "\n  -> " << Run(shortest);
        ADD_FAILURE() << report.str();
    }
}

TEST_F(TaskQueueModelTest, EveryAnswerAgreesWithTheModel) {
    RunSeeds(&MakeSequence, kDefaultSeeds);
}

TEST_F(TaskQueueModelTest, LongSequencesOfEveryKindAgreeWithTheModel) {
    RunSeeds(&MakeLongSequence, kLongSeeds);
}

TEST_F(TaskQueueModelTest, SyncRunsAndEveryPriorityAgreeWithTheModel) {
    RunSeeds(&MakeSyncSequence, kLongSeeds);
}

TEST_F(TaskQueueModelTest, RestartsOfTheWorkerThroughTheHostsRoadAgreeWithTheModel) {
    RunSeeds(&MakeRestartSequence, kLongSeeds);
}

TEST_F(TaskQueueModelTest, CancelsFollowedByStatesAndSecondCancelsAgreeWithTheModel) {
    RunSeeds(&MakeCancelFollowUpSequence, kLongSeeds);
}

TEST_F(TaskQueueModelTest, CompletionsThatCancelAndQueueAgreeWithTheModel) {
    RunSeeds(&MakeCompletionSequence, kLongSeeds);
}

// A worker started again after a stop takes part in the host's very next pump, however late its
// thread first gets to run: one pump moves a queued level in, the worker steps it, and the pump
// after that has it begun. The host's thread keeps to one processor, which the new worker thread
// shares, as on a loaded machine: the worker's first pass comes only when the host waits.
TEST_F(TaskQueueModelTest, TheFirstPumpAfterAStartRunsACycle) {
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    struct Restore {
        cpu_set_t& set;
        ~Restore() { sched_setaffinity(0, sizeof set, &set); }
    } restore{all};
    WriteActorRecipe();
    if (!Worker().IsStarted()) {
        ASSERT_EQ(Worker().Start(nullptr), 0);
    }
    DrainWorker(*Render());
    ZelI::IActor* actor = Render()->CreateActor(
        (std::filesystem::current_path() / "actor.act").string().c_str(), 0, 0);
    ASSERT_NE(actor, nullptr);
    constexpr int kRounds = 20;
    int late = 0;
    for (int round = 0; round < kRounds; ++round) {
        ASSERT_EQ(Render()->StopWorker(0), 0);
        ASSERT_EQ(Worker().Start(nullptr), 0);
        const std::uint32_t id = actor->SetLodAsyn(0.35f, 0);
        ASSERT_NE(id, 0u);
        Render()->GetTaskState(0);
        Parked();
        if (Render()->GetTaskState(id) != 3)
            ++late;
        DrainWorker(*Render());
        EXPECT_EQ(Render()->GetTaskState(id), 0);
    }
    EXPECT_EQ(late, 0) << "rounds whose first pump after the start was refused";
    EXPECT_EQ(int(actor->GetLod() * 10.0f + 0.5f), 3);
    actor->Release();
}

}  // namespace
}  // namespace ZelTest
