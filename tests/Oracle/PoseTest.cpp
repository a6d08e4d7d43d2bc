// Poses follow the action files. The test writes the actor's two actions itself, reads the
// files back with a reader of its own, and samples what they hold with a reference of its own: a
// track's pose at time t is frame int(t / interval), turned towards the frame after it by the
// fraction of the interval passed. A reference channel plays what the host asked for on a timeline (loops wrap, one-shots
// hold their last pose at their end and stop after it, sequences run their entries back to back,
// a queued list follows the sequence, a next action is faded in from its first pose over the
// cross-fade time, or over what was left of the current one when it was named, and then plays
// from its start; a list of two poses turns the first towards the second over its fade; an
// action played, or an entry or round begun, blends in from the pose the bones stood in over
// the blend-in time, and poses are compared once that time has run). Host sequences generated
// from seeds play
// through the actor's channel, and after every step the animated bones' rotations, the
// channel's finished answer and its play time agree with the reference. A failing seed prints
// itself and the smallest sequence that still fails.
//
// Steps are multiples of 1/8 s, zero, 2^20 s, or not numbers, so that every time the engine
// and the reference reach is exact and the poses on either side of a loop's end are never
// confused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Interface/IActor.h"
#include "Interface/IAnimationChannel.h"
#include "modelgen/ActorRecipe.h"
#include "modelgen/CompressedActionFile.h"
#include "tests/Host/HostWindowFixture.h"

namespace ZelTest {
namespace {

constexpr float kInterval = 1.0f / 30.0f;
constexpr double kPi = 3.14159265358979;

struct Quat {
    double x = 0, y = 0, z = 0, w = 1;
};

Quat AxisAngle(double ax, double ay, double az, double degrees) {
    const double h = 0.5 * degrees * kPi / 180.0;
    return {ax * std::sin(h), ay * std::sin(h), az * std::sin(h), std::cos(h)};
}

double Dot(const Quat& a, const Quat& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
}

// From a to b by u along the shorter arc.
Quat Slerp(const Quat& a, Quat b, double u) {
    double d = Dot(a, b);
    if (d < 0) {
        b = {-b.x, -b.y, -b.z, -b.w};
        d = -d;
    }
    double wa = 1 - u, wb = u;
    if (d < 0.999999) {
        const double angle = std::acos(d);
        wa = std::sin((1 - u) * angle) / std::sin(angle);
        wb = std::sin(u * angle) / std::sin(angle);
    }
    return {wa * a.x + wb * b.x, wa * a.y + wb * b.y, wa * a.z + wb * b.z, wa * a.w + wb * b.w};
}

// The angle between two rotations, in degrees.
double AngleBetween(const Quat& a, const Quat& b) {
    const double n = std::sqrt(Dot(a, a) * Dot(b, b));
    const double d = n > 0 ? std::fabs(Dot(a, b)) / n : 0.0;
    return 2.0 * std::acos(std::min(1.0, d)) * 180.0 / kPi;
}

// The test's two actions, in a list.
const char* const kWalkIdle[] = {"walk", "idle"};

// The bones the test's actions turn.
const char* const kBones[2] = {"Bip01 L Calf", "Bip01 R Calf"};

// One action: per bone the rotation of every frame.
struct ActionFrames {
    std::string name;
    float length = 0;
    std::vector<Quat> frames[2];
    float interval = kInterval;
};

// walk: one second; the left calf turns about x from 20 to 80 degrees, the right one swings
// about y. idle: half a second; the left calf turns about z from -30 to 30, the right one about
// x from 5 to 45.
const std::vector<ActionFrames>& Actions() {
    static const std::vector<ActionFrames> actions = [] {
        ActionFrames walk{"walk", 1.0f, {}, kInterval}, idle{"idle", 0.5f, {}, kInterval};
        for (int f = 0; f <= 30; ++f) {
            const double t = f / 30.0;
            walk.frames[0].push_back(AxisAngle(1, 0, 0, 20 + 60 * t));
            walk.frames[1].push_back(AxisAngle(0, 1, 0, 10 + 40 * std::sin(kPi * t)));
        }
        for (int f = 0; f <= 15; ++f) {
            const double t = f / 30.0;
            idle.frames[0].push_back(AxisAngle(0, 0, 1, -30 + 120 * t));
            idle.frames[1].push_back(AxisAngle(1, 0, 0, 5 + 80 * t));
        }
        return std::vector<ActionFrames>{walk, idle};
    }();
    return actions;
}

// The actions as read back from their files, in the order of Actions().
std::vector<ActionFrames> g_read;

int ActionIndex(const std::string& name) {
    for (std::size_t i = 0; i < Actions().size(); ++i)
        if (Actions()[i].name == name)
            return static_cast<int>(i);
    return -1;
}

ZelModelGen::CompressedActionDesc Describe(const ActionFrames& action) {
    ZelModelGen::CompressedActionDesc desc;
    desc.length = action.length;
    desc.frameCount = static_cast<std::uint32_t>(action.frames[0].size());
    for (int b = 0; b < 2; ++b) {
        ZelModelGen::CompressedTrackDesc track;
        track.boneIndex = static_cast<std::uint32_t>(ZelModelGen::ActorBoneIndex(kBones[b]));
        track.frameInterval = kInterval;
        for (const Quat& q : action.frames[b])
            track.rotations.push_back({static_cast<float>(q.x), static_cast<float>(q.y),
                                       static_cast<float>(q.z), static_cast<float>(q.w)});
        desc.tracks.push_back(track);
    }
    return desc;
}

// ---- The action file read back ----
//
// A reader of the compressed action file of its own, written from the layout the fixture writer
// states: a bit stream, most significant bit first, of the header (length, track count, bone
// indices, one descriptor per track, nine class code lengths), then per track from a byte
// boundary frame 0 raw and frames 1 to N-1 as run-length class coded residuals of 16-bit
// quantised values. Positions are displacements from the position rebuilt so far; rotations
// carry x, y, z and the difference of |w| from the unit length, w's sign a bit per frame.

class BitReader {
public:
    explicit BitReader(std::vector<unsigned char> bytes) : bytes_(std::move(bytes)) {}
    std::uint32_t Bits(unsigned n) {
        std::uint32_t value = 0;
        for (unsigned i = 0; i < n; ++i) {
            const std::size_t byte = at_ / 8;
            const unsigned bit = byte < bytes_.size() ? (bytes_[byte] >> (7 - at_ % 8)) & 1u : 0u;
            value = (value << 1) | bit;
            ++at_;
        }
        return value;
    }
    bool Bit() { return Bits(1) != 0; }
    float Float() {
        const std::uint32_t bits = Bits(32);
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    void Align() { at_ = (at_ + 7) / 8 * 8; }
    bool Overran() const { return at_ > bytes_.size() * 8; }

private:
    std::vector<unsigned char> bytes_;
    std::size_t at_ = 0;
};

float Dequantised(std::uint32_t q) {
    return static_cast<float>((static_cast<double>(q) - 32768.0) / 32768.0);
}

float UnitW(float x, float y, float z) {
    return std::sqrt(std::max(0.0f, 1.0f - (x * x + y * y + z * z)));
}

struct FileTrack {
    std::uint32_t bone = 0;
    float interval = 0;
    std::vector<Quat> rotations;  // per frame; empty when the rotation is constant
};

struct FileAction {
    float length = 0;
    std::vector<FileTrack> tracks;
};

std::optional<FileAction> ReadActionFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
    if (bytes.empty())
        return std::nullopt;
    BitReader bits(std::move(bytes));
    FileAction action;
    action.length = bits.Float();
    const std::uint32_t count = bits.Bits(9);
    action.tracks.resize(count);
    for (FileTrack& t : action.tracks) t.bone = bits.Bits(9);
    std::uint32_t frames = 0;
    bool counted = false;
    std::vector<std::pair<bool, bool>> animated(count);  // moves, turns
    const auto component = [&bits] {
        if (bits.Bit())
            return Dequantised(bits.Bits(16));
        return bits.Float();
    };
    for (std::uint32_t i = 0; i < count; ++i) {
        if (bits.Bit()) {
            if (!counted)
                frames = bits.Bits(16);
            counted = true;
            if (frames != 0) {
                const bool moves = bits.Bit();
                animated[i] = {moves, bits.Bit()};
            }
        }
        action.tracks[i].interval = bits.Float();
        if (animated[i].first) {
            bits.Bit();
        } else if (bits.Bit()) {
            for (int k = 0; k < 3; ++k) component();
        }
        if (!animated[i].second)
            for (int k = 0; k < 4; ++k) component();
    }
    // The canonical class code: per length the symbols in increasing order, codes counted up
    // from the length's limit.
    // A length is 4 bits: room for 15 and the one above it.
    std::uint32_t lengths[9], perLength[17] = {}, limit[17] = {}, rank[17] = {};
    for (std::uint32_t& l : lengths) ++perLength[l = bits.Bits(4)];
    for (int l = 9; l >= 1; --l) limit[l] = (perLength[l + 1] + limit[l + 1] + 1) / 2;
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint32_t> symbolOf;  // (length, code)
    for (std::uint32_t symbol = 0; symbol < 9; ++symbol)
        if (lengths[symbol])
            symbolOf[{lengths[symbol], limit[lengths[symbol]] + rank[lengths[symbol]]++}] = symbol;
    bits.Align();
    for (std::uint32_t i = 0; i < count; ++i) {
        const auto [moves, turns] = animated[i];
        if (moves || turns) {
            bool negative = turns && bits.Bit();
            float running[3] = {};
            if (moves)
                for (float& p : running) p = bits.Float();
            Quat first;
            if (turns) {
                const float x = bits.Float(), y = bits.Float(), z = bits.Float();
                const float w = UnitW(x, y, z) + bits.Float();
                first = {x, y, z, negative ? -w : w};
                action.tracks[i].rotations.push_back(first);
            }
            const unsigned components = (moves ? 3u : 0u) + (turns ? 4u : 0u);
            std::vector<std::uint32_t> run(components, 0), symbol(components, 0);
            std::vector<std::int64_t> previous(components, 0), previousSize(components, 0);
            for (std::uint32_t f = 1; f < frames; ++f) {
                negative = turns && bits.Bit();
                std::int64_t value[7] = {};
                for (unsigned c = 0; c < components; ++c) {
                    if (run[c] == 0) {
                        run[c] = bits.Bit() ? bits.Bits(3) + 2 : 1;
                        std::uint32_t code = 0, length = 0;
                        int found = -1;
                        while (found < 0 && length < 16) {
                            code = (code << 1) | bits.Bits(1);
                            const auto it = symbolOf.find({++length, code});
                            if (it != symbolOf.end())
                                found = static_cast<int>(it->second);
                        }
                        if (found < 0)
                            return std::nullopt;
                        symbol[c] = static_cast<std::uint32_t>(found);
                    }
                    --run[c];
                    const bool minus = bits.Bit();
                    const std::int64_t magnitude = bits.Bits(2 * (8 - symbol[c]));
                    const std::int64_t size = magnitude ^ previousSize[c];
                    value[c] = previous[c] + (minus ? -size : size);
                    if (size < 8192)
                        previousSize[c] = size;
                    previous[c] = value[c];
                }
                if (moves)
                    for (int k = 0; k < 3; ++k)
                        running[k] += Dequantised(static_cast<std::uint32_t>(value[k]));
                if (turns) {
                    const std::int64_t* r = value + (moves ? 3 : 0);
                    const float x = Dequantised(static_cast<std::uint32_t>(r[0]));
                    const float y = Dequantised(static_cast<std::uint32_t>(r[1]));
                    const float z = Dequantised(static_cast<std::uint32_t>(r[2]));
                    const float w =
                        UnitW(x, y, z) + Dequantised(static_cast<std::uint32_t>(r[3]));
                    action.tracks[i].rotations.push_back({x, y, z, negative ? -w : w});
                }
            }
        }
        bits.Align();
    }
    if (bits.Overran())
        return std::nullopt;
    return action;
}

// The file's pose of the bone at t (0 <= t <= length).
Quat SampleFile(const ActionFrames& action, int bone, double t) {
    const std::vector<Quat>& frames = action.frames[bone];
    const auto count = static_cast<int>(frames.size());
    const float interval = action.interval;
    const int f = std::min(static_cast<int>(t / interval), count - 1);
    if (f == count - 1)
        return frames[static_cast<std::size_t>(f)];
    const double u = (t - f * static_cast<double>(interval)) / interval;
    return Slerp(frames[static_cast<std::size_t>(f)], frames[static_cast<std::size_t>(f) + 1], u);
}

// ---- The host's sequence ----

// Dress: the actor's fifth part taken off and put on again, which must not change what plays.
// Layer: an action played on the second channel, weighed against the first by the weight given.
enum class OpKind {
    Play,
    Sequence,
    SequenceLoop,
    Queue,
    Next,
    Unknown,
    Step,
    Seek,
    Weight,
    Dress,
    Layer,
    CrossFadeList
};

struct Op {
    OpKind kind = OpKind::Step;
    std::vector<std::string> names;
    bool loop = false;
    float crossFade = 0;  // Next
    float step = 0;       // Step; the time of Seek; the layer weight of Weight
};

std::string Describe(const Op& op) {
    std::ostringstream out;
    const char* kinds[] = {"PlayTreeAction",
                           "PlaySequence",
                           "PlaySequenceLoop",
                           "QueueSequence",
                           "SetNextTreeAction",
                           "PlayTreeAction(unknown)",
                           "UpdateFrame",
                           "SetPlayTime",
                           "SetLayerWeight",
                           "RemoveBodyPart(4), SetBodyPart(4, part4.bp3)",
                           "channel 1: SetLayerWeight, PlayTreeAction",
                           "PlayCrossFadeList"};
    out << kinds[static_cast<int>(op.kind)];
    if (op.kind == OpKind::Dress)
        return out.str();
    if (op.kind == OpKind::Layer)
        out << "(weight " << op.step << ")";
    if (op.kind == OpKind::Step || op.kind == OpKind::Seek || op.kind == OpKind::Weight) {
        out << "(" << op.step << ")";
        return out.str();
    }
    out << "(";
    for (std::size_t i = 0; i < op.names.size(); ++i) out << (i ? "," : "") << op.names[i];
    out << (op.loop ? ", loop" : ", once");
    if (op.kind == OpKind::Next)
        out << ", cross-fade " << op.crossFade;
    if (op.kind == OpKind::CrossFadeList)
        out << ", fade " << op.crossFade;
    out << ")";
    return out.str();
}

std::string Describe(const std::vector<Op>& ops) {
    std::string text;
    for (const Op& op : ops) text += "  " + Describe(op) + "\n";
    return text;
}

std::vector<std::string> RandomNames(std::mt19937& rng, std::size_t least) {
    std::vector<std::string> names;
    const std::size_t count = least + rng() % 2;
    for (std::size_t i = 0; i < count; ++i) names.push_back(rng() % 2 ? "walk" : "idle");
    return names;
}

float RandomStep(std::mt19937& rng) {
    switch (rng() % 16) {
        case 0:
            return 0.0f;
        case 1:
            return 1048576.0f;  // 2^20 s, exact with eighths on top
        case 2:
            return std::numeric_limits<float>::quiet_NaN();
        case 3:
            return std::numeric_limits<float>::infinity();
        default:
            return 0.125f * static_cast<float>(1 + rng() % 5);
    }
}

// With lists, a play may be a cross-fade list of two poses too.
std::vector<Op> Generate(std::uint32_t seed, bool lists = false) {
    std::mt19937 rng(seed);
    std::vector<Op> ops;
    const auto play = [&] {
        Op op;
        switch (rng() % (lists ? 4 : 3)) {
            case 3:
                op.kind = OpKind::CrossFadeList;
                op.names = RandomNames(rng, 2);
                op.names.resize(2);
                op.crossFade = 0.25f * static_cast<float>(1 + rng() % 3);
                break;
            case 0:
                op.kind = OpKind::Play;
                op.names = RandomNames(rng, 1);
                op.names.resize(1);
                break;
            case 1:
                op.kind = OpKind::Sequence;
                op.names = RandomNames(rng, 2);
                break;
            default:
                op.kind = OpKind::SequenceLoop;
                op.names = RandomNames(rng, 2);
                break;
        }
        op.loop = rng() % 2;
        return op;
    };
    ops.push_back(play());
    const std::size_t steps = 8 + rng() % 10;
    for (std::size_t i = 0; i < steps; ++i) {
        if (rng() % 5 == 0) {
            Op op;
            switch (rng() % 7) {
                case 0:
                    op = play();
                    break;
                case 1:
                case 2:
                    op.kind = OpKind::Queue;
                    op.names = RandomNames(rng, 1);
                    op.loop = rng() % 2;
                    break;
                case 3:
                    op.kind = OpKind::Next;
                    op.names = {rng() % 2 ? "walk" : "idle"};
                    op.loop = rng() % 2;
                    op.crossFade = 0.125f * static_cast<float>(rng() % 4);
                    break;
                case 4:
                    op.kind = OpKind::Unknown;
                    op.names = {"no_such_action"};
                    op.loop = rng() % 2;
                    break;
                case 5:
                    // Into the entry, to its end, past it, past the whole sequence, or before
                    // the start.
                    op.kind = OpKind::Seek;
                    op.step = rng() % 8 == 0 ? -0.25f : 0.125f * static_cast<float>(rng() % 25);
                    break;
                default: {
                    // A channel alone shows its pose whatever it weighs.
                    const float weights[] = {0.0f, 0.5f, 1.0f, 4.0f, -1.0f};
                    op.kind = OpKind::Weight;
                    op.step = weights[rng() % 5];
                    break;
                }
            }
            ops.push_back(op);
        }
        Op step;
        step.step = RandomStep(rng);
        ops.push_back(step);
    }
    return ops;
}

// ---- The reference channel ----

class ReferenceChannel {
public:
    // Whether the channel plays op at all in its state (the test issues only those).
    bool Accepts(const Op& op) const {
        switch (op.kind) {
            case OpKind::Queue:
                return (playing_ || played_) && !next_ && pending_.empty();
            case OpKind::Next:
                // One per sequence: a second one could meet the first one's fade, which refuses.
                return !playing_ || (!next_ && !nextUsed_);
            default:
                return true;
        }
    }

    void Apply(const Op& op) {
        switch (op.kind) {
            case OpKind::Play:
            case OpKind::Sequence:
            case OpKind::SequenceLoop:
                Start(op.names, op.loop);
                list_ = op.kind == OpKind::Sequence;
                // An action played blends in over the whole blend-in time; a sequence's entry
                // over no more than the entry's length.
                blendLeft_ = op.kind == OpKind::Play ? blendIn_ : std::min(blendIn_, Length(0));
                break;
            case OpKind::CrossFadeList:
                Start(op.names, op.loop);
                single_ = list_ = false;
                fade_ = op.crossFade;
                break;
            case OpKind::Queue: {
                if (!playing_) {
                    // Nothing plays after a one-shot's end: the list takes over at the next
                    // step, its first entry begun there.
                    Start(op.names, op.loop);
                    single_ = list_ = false;
                    nextLoop_ = op.loop;
                    entry_ = entries_.size();
                    break;
                }
                // A list of poses shows its first action still: it plays from its start.
                StillToAction();
                list_ = single_ = false;
                // The sequence is what plays now, alone; the list follows it.
                const std::size_t e = Entry();
                time_ -= Before(e);
                entries_ = {entries_[e]};
                entry_ = 0;
                pending_.clear();
                for (const std::string& name : op.names) pending_.push_back(ActionIndex(name));
                nextLoop_ = op.loop;
                break;
            }
            case OpKind::Next:
                if (!playing_) {
                    // After a one-shot's end the next action plays at once.
                    Op play = op;
                    play.kind = OpKind::Play;
                    Apply(play);
                    nextUsed_ = true;
                    break;
                }
                nextUsed_ = true;
                StillToAction();
                if (!single_ && !list_) {
                    // A sequence keeps the action alone to follow it, looping as asked.
                    pending_ = {ActionIndex(op.names[0])};
                    nextLoop_ = op.loop;
                    break;
                }
                if (list_) {
                    // The entry of a list that plays is the action the next one follows.
                    const std::size_t e = Entry();
                    time_ -= Before(e);
                    entries_ = {entries_[e]};
                    entry_ = 0;
                    list_ = false;
                    single_ = true;
                }
                next_ = ActionIndex(op.names[0]);
                nextLoop_ = op.loop;
                // Named with less of the current action left than the cross-fade time, the
                // next one fades in over what is left.
                crossFade_ = static_cast<float>(
                    std::min<double>(op.crossFade, std::max(Total() - time_, 0.0)));
                break;
            case OpKind::Unknown:
            case OpKind::Weight:
            case OpKind::Dress:
            case OpKind::Layer:
                break;  // nothing changes (an unknown name answers 1); a channel alone shows its
                        // pose
            case OpKind::Seek:
                Seek(op.step);
                break;
            case OpKind::Step:
                Advance(std::isfinite(op.step) && op.step > 0 ? op.step : 0.0);
                break;
        }
    }

    // The rotation of bone b (0 or 1), or null for the bind pose.
    std::optional<Quat> Pose(int b) const {
        if (!playing_)
            return std::nullopt;
        if (fade_ > 0) {
            // A list of two poses: the first turned towards the second as the fade runs.
            const Quat from = SampleFile(g_read[static_cast<std::size_t>(entries_[0])], b, 0.0);
            const Quat to = SampleFile(g_read[static_cast<std::size_t>(entries_[1])], b, 0.0);
            return Slerp(from, to, time_ / fade_);
        }
        const std::size_t e = Entry();
        const ActionFrames& current = g_read[static_cast<std::size_t>(entries_[e])];
        const double t = time_ - Before(e);
        const Quat pose = SampleFile(current, b, loop_ && t >= current.length ? 0.0 : t);
        if (!next_ || crossFade_ <= 0 || current.length - t > crossFade_)
            return pose;
        const double f = (current.length - t) / crossFade_;
        return Slerp(pose, SampleFile(g_read[static_cast<std::size_t>(*next_)], b, 0.0), 1 - f);
    }
    // The blend-in time the channel was given; each action or entry that begins blends in from
    // the pose the bones stood in.
    void SetBlendIn(double time) { blendIn_ = time; }
    // Whether a blend-in may still move the pose away from the action's own.
    bool BlendingIn() const { return blendLeft_ > 0.0; }
    // The host's finished answer: 1 once a one-shot ran past its end, -1 before anything played.
    int Finished() const { return playing_ ? 0 : (played_ ? 1 : -1); }
    // The time into a list played by PlaySequence counts from its current entry's start; into
    // anything else from the start of what plays.
    double PlayTime() const {
        if (!playing_)
            return 0.0;
        return list_ ? time_ - Before(Entry()) : time_;
    }

private:
    double Length(std::size_t e) const {
        return g_read[static_cast<std::size_t>(entries_[e])].length;
    }
    double Before(std::size_t e) const {
        double sum = 0;
        for (std::size_t i = 0; i < e; ++i) sum += Length(i);
        return sum;
    }
    double Total() const { return Before(entries_.size()); }
    // The entry that plays at the time: a non-looping sequence holds its last entry at its end.
    std::size_t Entry() const {
        std::size_t e = 0;
        while (e + 1 < entries_.size() && time_ >= Before(e + 1)) ++e;
        return e;
    }

    // A list of poses that a next action or a queued list follows: its first action plays from
    // its start.
    void StillToAction() {
        if (!(fade_ > 0))
            return;
        fade_ = 0;
        entries_ = {entries_[0]};
        entry_ = 0;
        time_ = 0;
        single_ = true;
    }

    void Start(const std::vector<std::string>& names, bool loop) {
        fade_ = 0;
        entries_.clear();
        for (const std::string& name : names) entries_.push_back(ActionIndex(name));
        loop_ = loop;
        single_ = entries_.size() == 1;
        time_ = 0;
        entry_ = 0;
        playing_ = played_ = true;
        next_.reset();
        pending_.clear();
    }

    // t into [0, length): wrapped when looping, else clamped to [0, length].
    static double Fit(double t, double length, bool loop) {
        if (!(length > 0) || !(t > 0))
            return 0.0;
        return loop ? std::fmod(t, length) : std::min(t, length);
    }

    // A seek is taken by one action or list entry (within that entry) and by a looping
    // sequence (across it); while a next action or a queued list waits, it is not.
    void Seek(double t) {
        if (!playing_ || next_ || !pending_.empty())
            return;
        if (fade_ > 0) {
            time_ = Fit(t, fade_, loop_);
            return;
        }
        if (single_ || list_) {
            const std::size_t e = Entry();
            time_ = Before(e) + Fit(t, Length(e), loop_);
            return;
        }
        time_ = Fit(t, Total(), loop_);
        // The entry a looping sequence is set to begins again: the first whose end the time does
        // not pass (a time at an entry's end is that entry's, which the next step leaves).
        entry_ = 0;
        while (entry_ + 1 < entries_.size() && time_ > Before(entry_ + 1)) ++entry_;
        blendLeft_ = std::min(blendIn_, Length(entry_));
    }

    void Advance(double dt) {
        if (!playing_)
            return;
        blendLeft_ = std::max(blendLeft_ - dt, 0.0);
        time_ += dt;
        if (fade_ > 0) {
            // A list of poses wraps (or ends) at the end of its fade; nothing begins.
            if (time_ >= fade_) {
                if (loop_) {
                    time_ = std::fmod(time_, fade_);
                } else {
                    playing_ = false;
                    time_ = 0;
                }
            }
            return;
        }
        const bool turned = AdvanceEntries();
        // A wrap, a hand-over to another entry or to a queued list begins the entry the time is
        // in (a next action taking over does not, nor a fade into it, which ends a blend-in).
        const bool begun = playing_ && (turned || Entry() != entry_);
        entry_ = Entry();
        if (begun)
            blendLeft_ = std::min(blendIn_, Length(Entry()));
        if (next_ && crossFade_ > 0 && Total() - time_ <= crossFade_)
            blendLeft_ = 0.0;
    }

    // Whether the time wrapped or went on into a queued list (either begins the entry it is in).
    bool AdvanceEntries() {
        if (next_) {
            // The next action takes over from its start once the current one reaches its end.
            if (time_ >= Total()) {
                list_ = false;
                single_ = true;
                entries_ = {*next_};
                loop_ = nextLoop_;
                time_ = 0;
                next_.reset();
            }
            return false;
        }
        bool turned = false;
        if (!pending_.empty()) {
            if (time_ < Total())
                return false;
            turned = true;
            time_ -= Total();
            entries_ = pending_;
            list_ = single_ = false;
            loop_ = nextLoop_;
            pending_.clear();
        }
        // A single action wraps once it passes its end, a sequence once it reaches it; at its
        // very end a looping action shows its start.
        const bool wraps = single_ ? time_ > Total() : time_ >= Total();
        if (loop_ && wraps) {
            time_ = std::fmod(time_, Total());
            turned = true;
        } else if (!loop_ && time_ > Total()) {
            playing_ = false;
            time_ = 0;
        }
        return turned;
    }

    std::vector<int> entries_;
    bool list_ = false;    // played by PlaySequence
    bool single_ = false;  // one action played alone (not a sequence that came down to one)
    bool loop_ = false;
    double time_ = 0;  // from the start of entry 0
    bool playing_ = false;
    bool played_ = false;
    std::optional<int> next_;
    // The loop of what follows: of the next action, or of the queued list.
    bool nextLoop_ = false;
    bool nextUsed_ = false;
    float crossFade_ = 0;
    double blendIn_ = 0;
    double blendLeft_ = 0;
    // The fade of a list of two poses that plays; 0 when none does.
    double fade_ = 0;
    // The entry the channel was last stepped or set into: one the host's seek reaches the end
    // of is left in the channel's next step.
    std::size_t entry_ = 0;
    std::vector<int> pending_;
};

// ---- The engine's side ----

class PoseTest : public OpenWindowTest {
protected:
    void SetUp() override {
        OpenWindowTest::SetUp();
        for (const ZelModelGen::RecipeFile& f : ZelModelGen::MakeRecipe("actor"))
            ASSERT_TRUE(f.file.Save(f.name)) << f.name;
        for (int b = 0; b < 2; ++b)
            bones_[b] = static_cast<std::uint32_t>(ZelModelGen::ActorBoneIndex(kBones[b]));
        g_read.clear();
        for (const ActionFrames& action : Actions()) {
            const std::string file = action.name + ".ac6";
            ASSERT_TRUE(ZelModelGen::WriteCompressedActionFile(Describe(action)).Save(file));
            g_read.push_back(ReadBack(file, action));
        }
        ASSERT_TRUE(Render()->OpenActionLib("actions.xml"));
    }

    // The action as its file holds it; the frames it was written from only check the reader.
    ActionFrames ReadBack(const std::string& file, const ActionFrames& written) {
        ActionFrames read{written.name, 0.0f, {}, 0.0f};
        const std::optional<FileAction> action = ReadActionFile(file);
        EXPECT_TRUE(action) << file;
        if (!action)
            return written;
        read.length = action->length;
        for (const FileTrack& track : action->tracks)
            for (int b = 0; b < 2; ++b)
                if (track.bone == bones_[b]) {
                    read.frames[b] = track.rotations;
                    read.interval = track.interval;
                }
        for (int b = 0; b < 2; ++b) {
            EXPECT_EQ(read.frames[b].size(), written.frames[b].size()) << file << " " << b;
            for (std::size_t f = 0; f < read.frames[b].size() && f < written.frames[b].size();
                 ++f)
                EXPECT_LT(AngleBetween(read.frames[b][f], written.frames[b][f]), 0.05)
                    << file << " bone " << b << " frame " << f;
        }
        return read.frames[0].empty() ? written : read;
    }

    static Quat Rotation(ZelI::IActor& actor, std::uint32_t bone) {
        const float* r = actor.GetBoneRotation(bone);
        return r ? Quat{r[0], r[1], r[2], r[3]} : Quat{0, 0, 0, 0};
    }

    static int Call(ZelI::IAnimationChannel& channel, const Op& op) {
        std::vector<const char*> names;
        for (const std::string& name : op.names) names.push_back(name.c_str());
        const auto count = static_cast<std::uint32_t>(names.size());
        switch (op.kind) {
            case OpKind::Play:
            case OpKind::Unknown:
                return channel.PlayTreeAction(names[0], op.loop);
            case OpKind::Sequence:
                channel.PlaySequence(names.data(), count, op.loop);
                return 0;
            case OpKind::SequenceLoop:
                channel.PlaySequenceLoop(names.data(), count, op.loop);
                return 0;
            case OpKind::Queue:
                channel.QueueSequence(names.data(), count, op.loop);
                return 0;
            case OpKind::Next:
                channel.SetCrossFadeTime(op.crossFade);
                return channel.SetNextTreeAction(names[0], op.loop);
            case OpKind::Seek:
                channel.SetPlayTime(op.step);
                return 0;
            case OpKind::CrossFadeList:
                channel.PlayCrossFadeList(names.data(), &op.crossFade, count, op.loop);
                return 0;
            case OpKind::Weight:
                channel.SetLayerWeight(op.step);
                return 0;
            case OpKind::Step:
            case OpKind::Dress:
            case OpKind::Layer:
                break;
        }
        return 0;
    }

    // The first disagreement of the engine with the reference over the sequence, or nothing.
    std::optional<std::string> Run(const std::vector<Op>& ops) {
        const std::string act = (std::filesystem::current_path() / "actor.act").string();
        const bool newer = kind_ == ActorKind::Newer || kind_ == ActorKind::NewerAfterAnother;
        if (kind_ == ActorKind::AfterAnother || kind_ == ActorKind::NewerAfterAnother)
            PlayAndRelease(act, newer);
        ZelI::IActor* actor = newer ? Render()->CreateNewActor(act.c_str(), 0)
                                    : Render()->CreateActor(act.c_str(), 0, 0);
        if (!actor)
            return "no actor";
        for (int n = 0; n < 9; ++n)
            actor->SetBodyPart(n, ("part" + std::to_string(n) + ".bp3").c_str());
        actor->Show();
        actor->UpdateFrame(0.0f);
        for (const std::string& name : loadFirst_) {
            if (!Render()->LoadAction(name.c_str(), actor)) {
                actor->Release();
                return "LoadAction(" + name + ") failed";
            }
        }
        const Quat bind[2] = {Rotation(*actor, bones_[0]), Rotation(*actor, bones_[1])};
        ZelI::IAnimationChannel* channel = actor->GetChannel(0);
        std::optional<std::string> failure;
        if (!channel) {
            failure = "no channel";
        } else {
            channel->SetBlendInTime(blendIn_);
            failure = Compare(*actor, *channel, ops, bind);
        }
        actor->Release();
        return failure;
    }

    // Two channels' poses of a bone weighed by their layer weights (one that is not a positive
    // number weighs nothing): the second turned from the first by its share of the sum; weights
    // that sum to nothing give the bind pose (null), as no pose does. A channel alone shows its
    // own pose whatever it weighs.
    static std::optional<Quat> Layered(const std::optional<Quat>& first,
                                       const std::optional<Quat>& second, const float weights[2]) {
        if (!first || !second)
            return first ? first : second;
        const auto weight = [](float w) { return std::isfinite(w) && w > 0.0f ? double(w) : 0.0; };
        const double sum = weight(weights[0]) + weight(weights[1]);
        if (!(sum > 0.0))
            return std::nullopt;
        return Slerp(*first, *second, weight(weights[1]) / sum);
    }

    // An actor of the recipe made, dressed and played with every channel setting a host may
    // change, in the middle of a fade with a list queued, then released: the next actor the host
    // makes may be built in what it left.
    void PlayAndRelease(const std::string& act, bool newer) {
        ZelI::IActor* used = newer ? Render()->CreateNewActor(act.c_str(), 0)
                                   : Render()->CreateActor(act.c_str(), 0, 0);
        ASSERT_NE(used, nullptr);
        for (int n = 0; n < 9; ++n)
            used->SetBodyPart(n, ("part" + std::to_string(n) + ".bp3").c_str());
        used->Show();
        for (std::uint32_t c = 0; c < 2; ++c) {
            ZelI::IAnimationChannel* channel = used->GetChannel(c);
            if (!channel)
                continue;
            channel->SetBlendInTime(0.25f);
            channel->SetCrossFadeTime(0.5f);
            channel->SetLayerWeight(3.0f);
            channel->PlayTreeAction(c ? "idle" : "walk", false);
            channel->SetNextTreeAction(c ? "walk" : "idle", true);
            channel->SetPlayTime(0.5f);
        }
        used->UpdateFrame(0.375f);
        used->Release();
    }

    std::optional<std::string> Compare(ZelI::IActor& actor, ZelI::IAnimationChannel& channel,
                                       const std::vector<Op>& ops, const Quat bind[2]) {
        ReferenceChannel reference;
        reference.SetBlendIn(blendIn_);
        // The second channel, played by Layer ops, and both channels' layer weights (a channel
        // is built weighing 0.25).
        ReferenceChannel layer;
        layer.SetBlendIn(blendIn_);
        float weights[2] = {0.25f, 0.25f};
        for (std::size_t i = 0; i < ops.size(); ++i) {
            const Op& op = ops[i];
            if (!reference.Accepts(op))
                continue;
            std::ostringstream where;
            where << "after op " << i << " " << Describe(op) << ": ";
            if (op.kind == OpKind::Step) {
                actor.UpdateFrame(op.step);
                layer.Apply(op);
            } else if (op.kind == OpKind::Layer) {
                ZelI::IAnimationChannel* second = actor.GetChannel(1);
                if (!second)
                    return where.str() + "no second channel";
                second->SetBlendInTime(blendIn_);
                second->SetLayerWeight(op.step);
                if (second->PlayTreeAction(op.names[0].c_str(), true) != 0)
                    return where.str() + "the second channel refused the action";
                weights[1] = op.step;
                Op play = op;
                play.kind = OpKind::Play;
                layer.Apply(play);
            } else if (op.kind == OpKind::Dress) {
                actor.RemoveBodyPart(4);
                if (!actor.SetBodyPart(4, "part4.bp3"))
                    return where.str() + "the part did not load";
            } else {
                const int answer = Call(channel, op);
                if (answer != (op.kind == OpKind::Unknown ? 1 : 0))
                    return where.str() + "answered " + std::to_string(answer);
            }
            if (op.kind == OpKind::Weight)
                weights[0] = op.step;
            reference.Apply(op);
            if (op.kind != OpKind::Step)
                continue;
            for (int b = 0; b < 2 && !reference.BlendingIn() && !layer.BlendingIn(); ++b) {
                const Quat expected =
                    Layered(reference.Pose(b), layer.Pose(b), weights).value_or(bind[b]);
                const Quat shown = Rotation(actor, bones_[b]);
                const double off = AngleBetween(expected, shown);
                if (!(off < 0.5)) {
                    where << kBones[b] << " turned " << off << " degrees from the file's pose"
                          << " (reference play time " << reference.PlayTime() << ", engine "
                          << channel.GetPlayTime() << ")";
                    return where.str();
                }
            }
            if (everyBoneFinite_) {
                for (std::uint32_t bone = 0; bone < kBipedBones; ++bone) {
                    const float* m = actor.GetBoneWorldMatrix(bone);
                    if (!m || !std::all_of(m, m + 16, [](float v) { return std::isfinite(v); })) {
                        where << "bone " << bone << "'s world matrix is not finite";
                        return where.str();
                    }
                }
            }
            if (channel.IsFinished() != reference.Finished()) {
                where << "IsFinished " << channel.IsFinished() << ", expected "
                      << reference.Finished();
                return where.str();
            }
            if (!(std::fabs(channel.GetPlayTime() - reference.PlayTime()) < 1e-3)) {
                where << "play time " << channel.GetPlayTime() << ", expected "
                      << reference.PlayTime();
                return where.str();
            }
        }
        return std::nullopt;
    }

    // Clone of an actor of either kind: the copy's pose as made, then what it plays.
    void CloneAndPlay(bool newer);
    // Runs the generated sequences of seeds 1 to seeds; the first that fails is reported with
    // its smallest failing sequence.
    void RunSeeds(std::uint32_t seeds);

    // The sequence with ops taken out one by one while it still fails; the first play stays.
    std::vector<Op> Shrink(std::vector<Op> ops) {
        for (std::size_t i = ops.size(); i-- > 1;) {
            std::vector<Op> fewer = ops;
            fewer.erase(fewer.begin() + static_cast<std::ptrdiff_t>(i));
            if (!fewer.empty() && Run(fewer))
                ops = fewer;
        }
        return ops;
    }

    // The recipe actor (of the sex given) wearing its nine parts, shown; released when the test
    // ends.
    ZelI::IActor* Dressed(std::intptr_t sex = 0) {
        ZelI::IActor* actor = Render()->CreateActor(
            (std::filesystem::current_path() / "actor.act").string().c_str(), sex, 0);
        if (!actor)
            return nullptr;
        dressed_.push_back(actor);
        for (int n = 0; n < 9; ++n)
            actor->SetBodyPart(n, ("part" + std::to_string(n) + ".bp3").c_str());
        actor->Show();
        return actor;
    }
    // Channel 0 of an actor made as Dressed makes it; null when either could not be had.
    ZelI::IAnimationChannel* DressedChannel(ZelI::IActor*& actor) {
        actor = Dressed();
        return actor ? actor->GetChannel(0) : nullptr;
    }
    void TearDown() override {
        for (ZelI::IActor* actor : dressed_) actor->Release();
        OpenWindowTest::TearDown();
    }
    // The channel reset, walk played and idle set to follow it with a fade of half a second,
    // then stepped into the fade.
    static void FadeWalkIntoIdle(ZelI::IActor& actor, ZelI::IAnimationChannel& channel) {
        channel.Reset();
        channel.SetBlendInTime(0.0f);
        channel.SetCrossFadeTime(0.5f);
        ASSERT_EQ(channel.PlayTreeAction("walk", true), 0);
        ASSERT_EQ(channel.SetNextTreeAction("idle", true), 0);
        actor.UpdateFrame(0.75f);
        ASSERT_TRUE(channel.IsCrossFading());
    }

    std::vector<ZelI::IActor*> dressed_;
    std::uint32_t bones_[2] = {};
    // Which actor each run plays on: one made by CreateActor, one made by CreateNewActor, or one
    // of either made after another of its kind was played with and released.
    enum class ActorKind { Fresh, Newer, AfterAnother, NewerAfterAnother };
    ActorKind kind_ = ActorKind::Fresh;
    // Whether the generated sequences play a layer on the second channel too.
    bool layered_ = false;
    // Whether the generated plays include lists of poses.
    bool lists_ = false;
    // The first channel's blend-in time; poses are compared once each blend-in has run.
    float blendIn_ = 0.0f;
    // Whether every bone's world matrix is checked to hold numbers after each step.
    bool everyBoneFinite_ = false;
    static constexpr std::uint32_t kBipedBones = 70;
    // The tree items each run loads with LoadAction before it plays.
    std::vector<std::string> loadFirst_;
};

std::uint32_t SeedCount() {
    const char* text = std::getenv("ZEL_ORACLE_SEEDS");
    const long n = text ? std::strtol(text, nullptr, 10) : 0;
    return n > 0 ? static_cast<std::uint32_t>(n) : 48;
}

TEST_F(PoseTest, PosesFollowTheActionFilesOverGeneratedSequences) {
    RunSeeds(SeedCount());
}

// The generated sequences with an action played on the second channel after the first play, and
// perhaps again later, each weighing 0, a half, 1, 4, -1 or not a number against the first
// channel's weight.
TEST_F(PoseTest, LayeredChannelsMixTheirActionsPosesByTheirWeights) {
    layered_ = true;
    RunSeeds(std::max(1u, SeedCount() / 2));
}

// The same sequences on the newer actor kind, and on an actor made after another actor's channels
// were played with, set and released.
TEST_F(PoseTest, PosesOfEveryActorKindFollowTheActionFiles) {
    for (const ActorKind kind :
         {ActorKind::Newer, ActorKind::AfterAnother, ActorKind::NewerAfterAnother}) {
        SCOPED_TRACE(kind == ActorKind::Newer          ? "the newer actor"
                     : kind == ActorKind::AfterAnother ? "an actor made after another"
                                                       : "a newer actor made after another");
        kind_ = kind;
        RunSeeds(std::max(1u, SeedCount() / 3));
    }
}

// The generated sequences (their next actions fade, carrying the root) with the feet locked, by
// the process's thresholds and by thresholds that plant a foot at almost any step: locking moves
// the character, never the turn of a bone against its parent, and every bone stays a number,
// whatever the steps (nothing, 2^20 s, not a number). Then off again: the same.
TEST_F(PoseTest, PosesFollowTheActionFilesWithTheFeetLocked) {
    const std::uint8_t on = 1;
    // The thresholds by their offsets in floats. Eager: every speed, gap and score passes, so
    // the first choice stands. Undecided: nothing passes and the tie-breaker chooses.
    float eager[10] = {};
    eager[5] = 100.0f;  // foot height
    eager[8] = 100.0f;  // current height gap
    eager[9] = 100.0f;  // lifted foot
    float undecided[10] = {};
    undecided[4] = 100.0f;  // predicted height gap
    undecided[6] = 100.0f;  // direction agreement
    undecided[7] = 100.0f;  // foot spread limit
    struct Row {
        const char* what;
        const std::uint8_t* onSwitch;
        float* block;
    };
    const Row rows[] = {
        {"locked by the process's thresholds", &on, nullptr},
        {"locked by thresholds that plant at once", &on, eager},
        {"locked by thresholds that leave it to the tie-breaker", &on, undecided},
        {"locking off again", nullptr, nullptr},
    };
    everyBoneFinite_ = true;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Render()->DoCommand(3, row.onSwitch, 0, row.block, 0);
        RunSeeds(std::max(1u, SeedCount() / 2));
    }
    Render()->DoCommand(3, nullptr, 0, nullptr, 0);
}

// The generated sequences with lists of two poses among the plays: the first pose turns towards
// the second as the fade runs, wrapping or ending at its end; a seek moves within the fade, and
// a next action or a queued list follows the first pose's action, played from its start. With
// and without a blend-in running on from what played before.
TEST_F(PoseTest, ListsOfPosesAmongTheGeneratedSequencesFollowTheFiles) {
    lists_ = true;
    for (const float blendIn : {0.0f, 0.375f}) {
        SCOPED_TRACE("blend-in " + std::to_string(blendIn));
        blendIn_ = blendIn;
        RunSeeds(std::max(1u, SeedCount() / 2));
    }
}

// The generated sequences with a blend-in, shorter than either action, between them, and longer
// than both, alone and with a layer on the second channel: every action played and every entry or
// round begun blends in, and once its time has run the bones show the file's pose again; the
// play time and the finished answer never wait.
TEST_F(PoseTest, PosesFollowTheActionFilesOnceEachBlendInHasRun) {
    for (const bool layered : {false, true}) {
        for (const float blendIn : {0.125f, 0.75f, 2.0f}) {
            SCOPED_TRACE("blend-in " + std::to_string(blendIn) + (layered ? ", layered" : ""));
            blendIn_ = blendIn;
            layered_ = layered;
            RunSeeds(std::max(1u, SeedCount() / 3));
        }
    }
}

void PoseTest::RunSeeds(std::uint32_t seeds) {
    for (std::uint32_t seed = 1; seed <= seeds; ++seed) {
        std::vector<Op> ops = Generate(seed, lists_);
        if (layered_) {
            std::mt19937 rng(seed + 7919u);
            const float weights[] = {0.0f, 0.5f,  1.0f,
                                     4.0f, -1.0f, std::numeric_limits<float>::quiet_NaN()};
            for (int n = 0; n < 2; ++n) {
                Op layer;
                layer.kind = OpKind::Layer;
                layer.names = {rng() % 2 ? "walk" : "idle"};
                layer.loop = true;
                layer.step = weights[rng() % std::size(weights)];
                const std::size_t at = n == 0 ? 1 : 1 + rng() % ops.size();
                ops.insert(ops.begin() + static_cast<std::ptrdiff_t>(std::min(at, ops.size())),
                           layer);
            }
        }
        const std::optional<std::string> first = Run(ops);
        if (!first)
            continue;
        const std::vector<Op> smallest = Shrink(ops);
        const std::optional<std::string> failure = Run(smallest);
        ADD_FAILURE() << "seed " << seed << ": " << *first << "\nshrunk: " << failure.value_or("(passes)")
                      << "\nsmallest failing sequence:\n"
                      << Describe(smallest);
        return;
    }
}

// The cases named by hand: a one-shot at and past its end, each hand-over of a sequence, a
// queued list, a cross-fade, and the steps that are not numbers.
TEST_F(PoseTest, NamedSequences) {
    const auto step = [](float s) {
        Op op;
        op.step = s;
        return op;
    };
    const auto play = [](OpKind kind, std::vector<std::string> names, bool loop) {
        Op op;
        op.kind = kind;
        op.names = std::move(names);
        op.loop = loop;
        return op;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        std::vector<Op> ops;
    };
    Op next = play(OpKind::Next, {"idle"}, true);
    next.crossFade = 0.25f;
    Op dress;
    dress.kind = OpKind::Dress;
    const Case cases[] = {
        {"one-shot at its end, then past it",
         {play(OpKind::Play, {"walk"}, false), step(0.25f), step(0.25f), step(0.25f), step(0.25f),
          step(0.25f)}},
        {"one-shot past its end by 2^20 s", {play(OpKind::Play, {"walk"}, false), step(1048576)}},
        {"a step that is not a number counts as 0",
         {play(OpKind::Play, {"walk"}, false), step(nan), step(0.25f), step(inf), step(0.5f),
          step(0.5f)}},
        {"sequence hand-overs",
         {play(OpKind::Sequence, {"walk", "idle"}, true), step(0.5f), step(0.5f), step(0.25f),
          step(0.25f), step(0.5f), step(0.5f)}},
        {"looping sequence hand-overs",
         {play(OpKind::SequenceLoop, {"walk", "idle"}, true), step(1), step(0.5f), step(1)}},
        {"one-shot sequence at its end",
         {play(OpKind::Sequence, {"walk", "idle"}, false), step(1), step(0.5f), step(0.125f)}},
        {"queued list after an action",
         {play(OpKind::Play, {"walk"}, true), play(OpKind::Queue, {"idle"}, true), step(0.5f),
          step(0.5f), step(0.25f)}},
        {"cross-fade into the next action",
         {play(OpKind::Play, {"walk"}, false), next, step(0.5f), step(0.125f), step(0.125f),
          step(0.125f), step(0.125f), step(0.125f)}},
        {"a part change in the middle of a cross-fade",
         {play(OpKind::Play, {"walk"}, false), next, step(0.5f), step(0.375f), dress, step(0.125f),
          step(0.125f), step(0.125f)}},
        {"a part change before a cross-fade",
         {play(OpKind::Play, {"walk"}, false), next, step(0.5f), dress, step(0.25f), step(0.25f),
          step(0.25f)}},
        {"a part change during a sequence",
         {play(OpKind::Sequence, {"walk", "idle"}, true), step(0.5f), dress, step(0.5f), dress,
          step(0.25f), step(0.5f)}},
        {"a part change with a list queued",
         {play(OpKind::Play, {"walk"}, true), play(OpKind::Queue, {"idle"}, true), step(0.5f),
          dress, step(0.5f), step(0.25f)}},
        {"a part change in a one-shot's last pose",
         {play(OpKind::Play, {"walk"}, false), step(1), dress, step(0.125f)}},
        {"an unknown name leaves the action playing",
         {play(OpKind::Play, {"walk"}, true), step(0.25f), play(OpKind::Unknown, {"no_such"}, true),
          step(0.25f)}},
        {"a next action named during a looping sequence loops as asked",
         {play(OpKind::SequenceLoop, {"walk", "idle"}, true), step(0.5f),
          play(OpKind::Next, {"walk"}, true), step(1), step(0.5f), step(1), step(0.5f),
          step(1)}},
        {"a next action named during a looping sequence plays once as asked",
         {play(OpKind::Play, {"walk"}, true), play(OpKind::Queue, {"idle"}, true),
          play(OpKind::SequenceLoop, {"walk", "idle"}, true), step(0.5f),
          play(OpKind::Next, {"walk"}, false), step(1), step(0.5f), step(1), step(0.5f)}},
    };
    // The actions loaded first by LoadAction, by a queued load (the first to read the files)
    // or directly, play as the ones the channel loads itself.
    const char* const modes[] = {"true", "false", ""};
    for (const char* mode : modes) {
        Render()->DoCommand(17, *mode ? mode : "false", 0, nullptr, 0);
        loadFirst_.clear();
        if (*mode)
            loadFirst_ = {"walk", "idle"};
        for (const Case& c : cases) {
            const std::optional<std::string> failure = Run(c.ops);
            EXPECT_FALSE(failure) << c.what << (*mode ? ", loaded first, queued mode " : "")
                                  << mode << ": " << failure.value_or("") << "\n"
                                  << Describe(c.ops);
        }
    }
    Render()->DoCommand(17, "false", 0, nullptr, 0);
}

// A blend of two actions shows a pose between theirs: on the arc from the first one's pose to
// the second one's, as far along it as the second one's share of the weights, and each one's own
// pose where the other weighs nothing. Blends within one channel and across two channels alike.
TEST_F(PoseTest, BlendsLieBetweenTheirActionsPoses) {
    // Channels: walk in channel 0, idle in channel 1, each by its layer weight; an override
    // channel (5: none) replaces what the channels before it gave and ends the blend.
    enum class Mix { Channels, BlendActions };
    struct Case {
        Mix mix;
        float a, b;  // the weights of walk and idle
        std::uint32_t override = 5;
    };
    const Case cases[] = {
        {Mix::Channels, 1, 0},     {Mix::Channels, 0, 1},     {Mix::Channels, 1, 1},
        {Mix::Channels, 1, 3},     {Mix::Channels, 0.25f, 0.75f},
        {Mix::BlendActions, 1, 0}, {Mix::BlendActions, 0, 1}, {Mix::BlendActions, 1, 1},
        {Mix::BlendActions, 3, 1},
        // A layer weight that is not a number, or below 0, counts as none.
        {Mix::Channels, 1, std::numeric_limits<float>::quiet_NaN()},
        {Mix::Channels, 1, -0.5f},
        {Mix::Channels, -1, 1},
        {Mix::Channels, 1, 1, 0},  // walk overrides and ends the blend: idle does not count
        {Mix::Channels, 1, 1, 1},  // idle overrides what walk gave
        // Weights whose sum no float holds weigh as their share of it.
        {Mix::Channels, std::numeric_limits<float>::max(), std::numeric_limits<float>::max()},
        {Mix::BlendActions, std::numeric_limits<float>::max(), std::numeric_limits<float>::max()},
        {Mix::BlendActions, std::numeric_limits<float>::max(),
         std::numeric_limits<float>::max() / 3},
    };
    ZelI::IActor* actor = Render()->CreateActor(
        (std::filesystem::current_path() / "actor.act").string().c_str(), 0, 0);
    ASSERT_NE(actor, nullptr);
    for (int n = 0; n < 9; ++n)
        actor->SetBodyPart(n, ("part" + std::to_string(n) + ".bp3").c_str());
    actor->Show();
    ZelI::IAnimationChannel* first = actor->GetChannel(0);
    ZelI::IAnimationChannel* second = actor->GetChannel(1);
    ASSERT_TRUE(first && second);
    const auto reset = [&] {
        actor->SetOverrideChannel(5);
        for (ZelI::IAnimationChannel* channel : {first, second}) {
            channel->Reset();
            channel->SetBlendInTime(0.0f);
        }
    };
    // Each action's own pose as the blend shows it, alone in channel 0.
    const auto alone = [&](Mix mix, const char* name, Quat out[2]) {
        reset();
        if (mix == Mix::Channels) {
            ASSERT_EQ(first->PlayTreeAction(name, true), 0);
        } else {
            ASSERT_EQ(first->SetPose(name), 0);  // sampled where SetBlendActions samples
        }
        actor->UpdateFrame(0.25f);
        for (int b = 0; b < 2; ++b) out[b] = Rotation(*actor, bones_[b]);
    };
    for (const Case& c : cases) {
        Quat walk[2], idle[2];
        alone(c.mix, "walk", walk);
        alone(c.mix, "idle", idle);
        reset();
        if (c.mix == Mix::Channels) {
            ASSERT_EQ(first->PlayTreeAction("walk", true), 0);
            ASSERT_EQ(second->PlayTreeAction("idle", true), 0);
            first->SetLayerWeight(c.a);
            second->SetLayerWeight(c.b);
            actor->SetOverrideChannel(c.override);
        } else {
            ASSERT_EQ(first->SetBlendActions(0, "walk", c.a), 0);
            ASSERT_EQ(first->SetBlendActions(1, "idle", c.b), 0);
        }
        actor->UpdateFrame(0.25f);
        for (int b = 0; b < 2; ++b) {
            const Quat shown = Rotation(*actor, bones_[b]);
            const double a = c.a > 0.0f ? c.a : 0.0, w = c.b > 0.0f ? c.b : 0.0;
            const Quat expected = c.override == 0   ? walk[b]
                                  : c.override == 1 ? idle[b]
                                                    : Slerp(walk[b], idle[b], w / (a + w));
            EXPECT_LT(AngleBetween(shown, expected), 0.5)
                << (c.mix == Mix::Channels ? "two channels" : "SetBlendActions") << " weights "
                << c.a << ", " << c.b << ", override " << c.override << ": " << kBones[b] << " is "
                << AngleBetween(shown, walk[b]) << " degrees from walk and "
                << AngleBetween(shown, idle[b]) << " from idle, which are "
                << AngleBetween(walk[b], idle[b]) << " apart";
        }
    }
    actor->Release();
}

// A still pose or a fixed mix asked of a channel whose one-shot play has ended shows as it does
// on a channel that never played: the end of what played before does not hide it.
TEST_F(PoseTest, AStillPoseShowsAfterAOneShotEnded) {
    struct Row {
        const char* ended;
        std::function<void(ZelI::IAnimationChannel&, ZelI::IActor&)> play;
    };
    const float half[] = {0.5f};
    const auto steps = [](ZelI::IActor& actor, int n) {
        for (int i = 0; i < n; ++i) actor.UpdateFrame(0.5f);
    };
    const Row rows[] = {
        {"nothing played", [](ZelI::IAnimationChannel&, ZelI::IActor&) {}},
        {"a one-shot action",
         [&](ZelI::IAnimationChannel& c, ZelI::IActor& a) {
             ASSERT_EQ(c.PlayTreeAction("walk", false), 0);
             steps(a, 3);
         }},
        {"a one-shot sequence",
         [&](ZelI::IAnimationChannel& c, ZelI::IActor& a) {
             c.PlaySequence(kWalkIdle, 2, false);
             steps(a, 4);
         }},
        {"a one-shot looping sequence's last round",
         [&](ZelI::IAnimationChannel& c, ZelI::IActor& a) {
             c.PlaySequenceLoop(kWalkIdle, 2, false);
             steps(a, 4);
         }},
        {"a one-shot cross-fade list",
         [&](ZelI::IAnimationChannel& c, ZelI::IActor& a) {
             c.PlayCrossFadeList(kWalkIdle, half, 2, false);
             steps(a, 2);
         }},
    };
    enum class Still { Pose, Mix };
    ZelI::IActor* actor = nullptr;
    ZelI::IAnimationChannel* channel = DressedChannel(actor);
    ASSERT_NE(channel, nullptr);
    std::optional<Quat> expected[2][2];
    for (const Row& row : rows) {
        for (const Still still : {Still::Pose, Still::Mix}) {
            channel->Reset();
            channel->SetBlendInTime(0.0f);
            row.play(*channel, *actor);
            if (still == Still::Pose) {
                ASSERT_EQ(channel->SetPose("idle"), 0);
            } else {
                ASSERT_EQ(channel->SetBlendActions(0, "idle", 1.0f), 0);
                ASSERT_EQ(channel->SetBlendActions(1, "walk", 0.0f), 0);
            }
            actor->UpdateFrame(0.25f);
            const int s = still == Still::Pose ? 0 : 1;
            EXPECT_EQ(channel->IsFinished(), 0)
                << (still == Still::Pose ? "pose" : "mix") << " after " << row.ended;
            for (int b = 0; b < 2; ++b) {
                const Quat shown = Rotation(*actor, bones_[b]);
                if (!expected[s][b]) {
                    expected[s][b] = shown;  // the first row: a channel that never played
                    continue;
                }
                EXPECT_LT(AngleBetween(shown, *expected[s][b]), 0.5)
                    << (still == Still::Pose ? "pose" : "mix") << " after " << row.ended << ": "
                    << kBones[b];
            }
        }
    }
}

// A cross-fade list shows at time t of a fade of d seconds the mix t / d of its two poses (each
// its action at time 0), frame by frame and across the list's wrap back to its first pose: the
// mix of the time after the frame's step, never one step behind, with no jump at a hand-over.
TEST_F(PoseTest, ACrossFadeListMixesByTheTimeItShows) {
    ZelI::IActor* actor = nullptr;
    ZelI::IAnimationChannel* channel = DressedChannel(actor);
    ASSERT_NE(channel, nullptr);
    channel->Reset();
    channel->SetBlendInTime(0.0f);
    const float durations[] = {1.0f};
    channel->PlayCrossFadeList(kWalkIdle, durations, 2, true);
    const ActionFrames& walk = g_read[static_cast<std::size_t>(ActionIndex("walk"))];
    const ActionFrames& idle = g_read[static_cast<std::size_t>(ActionIndex("idle"))];
    for (int frame = 1; frame <= 7; ++frame) {
        actor->UpdateFrame(0.25f);
        const double u = std::fmod(frame * 0.25, 1.0);
        for (int b = 0; b < 2; ++b) {
            const Quat expected = Slerp(SampleFile(walk, b, 0.0), SampleFile(idle, b, 0.0), u);
            EXPECT_LT(AngleBetween(Rotation(*actor, bones_[b]), expected), 0.5)
                << "t " << frame * 0.25 << " " << kBones[b];
        }
    }
}

// An action played while a fade runs ends the fade, whichever action it is: the channel plays it
// alone from its start, names no next action, and takes the next one the host sets after it.
TEST_F(PoseTest, AnActionPlayedDuringAFadeEndsTheFade) {
    ZelI::IActor* actor = nullptr;
    ZelI::IAnimationChannel* channel = DressedChannel(actor);
    ASSERT_NE(channel, nullptr);
    struct Row {
        const char* played;  // during walk's fade into idle
        const char* nextAfter;
    };
    for (const Row& row : {Row{"walk", "idle"}, Row{"idle", "walk"}}) {
        ASSERT_NO_FATAL_FAILURE(FadeWalkIntoIdle(*actor, *channel));
        ASSERT_EQ(channel->PlayTreeAction(row.played, true), 0);
        EXPECT_FALSE(channel->IsCrossFading()) << row.played;
        char next[32] = {};
        EXPECT_EQ(channel->GetNextActionName(next, sizeof next - 1), 0) << row.played << ": " << next;
        actor->UpdateFrame(0.125f);
        const ActionFrames& played = g_read[static_cast<std::size_t>(ActionIndex(row.played))];
        for (int b = 0; b < 2; ++b)
            EXPECT_LT(AngleBetween(Rotation(*actor, bones_[b]), SampleFile(played, b, 0.125)), 0.5)
                << row.played << ": " << kBones[b];
        EXPECT_EQ(channel->SetNextTreeAction(row.nextAfter, true), 0) << row.played;
        EXPECT_EQ(channel->GetNextActionName(next, sizeof next - 1), 1) << row.played;
        EXPECT_EQ(std::string(next), std::string(row.nextAfter) + ".ac6") << row.played;
    }
}

// An action played while a next one waits for its turn takes the place of both: no next action
// is named, and the played one goes on past its end.
TEST_F(PoseTest, AnActionPlayedBeforeTheNextOnesTurnDropsIt) {
    ZelI::IActor* actor = nullptr;
    ZelI::IAnimationChannel* channel = DressedChannel(actor);
    ASSERT_NE(channel, nullptr);
    const ActionFrames& walk = g_read[static_cast<std::size_t>(ActionIndex("walk"))];
    for (const float fade : {0.0f, 0.25f}) {
        channel->Reset();
        channel->SetBlendInTime(0.0f);
        channel->SetCrossFadeTime(fade);
        ASSERT_EQ(channel->PlayTreeAction("walk", true), 0);
        ASSERT_EQ(channel->SetNextTreeAction("idle", true), 0);
        actor->UpdateFrame(0.25f);
        ASSERT_FALSE(channel->IsCrossFading());
        ASSERT_EQ(channel->PlayTreeAction("walk", false), 0);
        char next[32] = {};
        EXPECT_EQ(channel->GetNextActionName(next, sizeof next - 1), 0) << "fade " << fade << ": " << next;
        for (int k = 1; k <= 8; ++k) {
            actor->UpdateFrame(0.125f);
            for (int b = 0; b < 2; ++b)
                EXPECT_LT(AngleBetween(Rotation(*actor, bones_[b]), SampleFile(walk, b, 0.125 * k)),
                          0.5)
                    << "fade " << fade << ", at " << 0.125 * k << ": " << kBones[b];
        }
    }
    // A list, a sequence or a still pose played then names no next action either.
    const char* const idle[] = {"idle"};
    const std::pair<const char*, std::function<void()>> others[] = {
        {"PlaySequence", [&] { channel->PlaySequence(kWalkIdle, 2, true); }},
        {"PlaySequenceLoop", [&] { channel->PlaySequenceLoop(kWalkIdle, 2, true); }},
        {"SetPose", [&] { EXPECT_EQ(channel->SetPose("walk"), 0); }},
        // The queued list plays once the walk ends: a sequence with nothing after it.
        {"QueueSequence",
         [&] {
             channel->QueueSequence(idle, 1, true);
             actor->UpdateFrame(1.0f);
         }},
    };
    for (const auto& [what, play] : others) {
        channel->Reset();
        ASSERT_EQ(channel->PlayTreeAction("walk", true), 0);
        ASSERT_EQ(channel->SetNextTreeAction("idle", true), 0);
        actor->UpdateFrame(0.25f);
        play();
        char next[32] = {};
        EXPECT_EQ(channel->GetNextActionName(next, sizeof next - 1), 0) << what << ": " << next;
    }
}

// Whatever else the host plays while a fade runs ends the fade too: a sequence, a list, a pose,
// a mix, a cross-fade list or a queued list. The channel answers that nothing fades and takes
// the next action the host sets after it.
TEST_F(PoseTest, WhatElseIsPlayedDuringAFadeEndsTheFade) {
    ZelI::IActor* actor = nullptr;
    ZelI::IAnimationChannel* channel = DressedChannel(actor);
    ASSERT_NE(channel, nullptr);
    const char* const idle[] = {"idle"};
    const float half[] = {0.5f};
    struct Row {
        const char* played;
        std::function<void()> play;
    };
    const Row rows[] = {
        {"PlaySequence", [&] { channel->PlaySequence(kWalkIdle, 2, true); }},
        {"PlaySequenceLoop", [&] { channel->PlaySequenceLoop(kWalkIdle, 2, true); }},
        {"SetPose", [&] { EXPECT_EQ(channel->SetPose("idle"), 0); }},
        {"SetBlendActions", [&] { EXPECT_EQ(channel->SetBlendActions(0, "idle", 1.0f), 0); }},
        {"PlayCrossFadeList", [&] { channel->PlayCrossFadeList(kWalkIdle, half, 2, true); }},
        {"QueueSequence", [&] { channel->QueueSequence(idle, 1, true); }},
    };
    for (const Row& row : rows) {
        ASSERT_NO_FATAL_FAILURE(FadeWalkIntoIdle(*actor, *channel));
        row.play();
        EXPECT_FALSE(channel->IsCrossFading()) << row.played;
        EXPECT_EQ(channel->SetNextTreeAction("walk", true), 0) << row.played;
        char next[32] = {};
        EXPECT_EQ(channel->GetNextActionName(next, sizeof next - 1), 1) << row.played;
        EXPECT_EQ(std::string(next), "walk.ac6") << row.played;
    }
}

// A list queued of names none of which is known queues nothing and leaves what plays alone: the
// looping sequence or list goes on through all its entries.
TEST_F(PoseTest, AQueuedListOfUnknownNamesLeavesWhatPlays) {
    ZelI::IActor* actor = nullptr;
    ZelI::IAnimationChannel* channel = DressedChannel(actor);
    ASSERT_NE(channel, nullptr);
    const char* const unknown[] = {"nosuch"};
    const ActionFrames& walk = g_read[static_cast<std::size_t>(ActionIndex("walk"))];
    const ActionFrames& idle = g_read[static_cast<std::size_t>(ActionIndex("idle"))];
    for (const bool list : {false, true}) {
        for (const double at : {0.5, 1.25}) {  // queued in walk, in idle
            channel->Reset();
            channel->SetBlendInTime(0.0f);
            if (list)
                channel->PlaySequence(kWalkIdle, 2, true);
            else
                channel->PlaySequenceLoop(kWalkIdle, 2, true);
            double t = 0.0;
            for (; t < at; t += 0.125) actor->UpdateFrame(0.125f);
            channel->QueueSequence(unknown, 1, true);
            char next[32] = {};
            EXPECT_EQ(channel->GetNextActionName(next, sizeof next - 1), 0) << next;
            for (int k = 0; k < 16; ++k) {
                actor->UpdateFrame(0.125f);
                t += 0.125;
                const double round = std::fmod(t, double(walk.length + idle.length));
                for (int b = 0; b < 2; ++b) {
                    const Quat expected = round < walk.length
                                              ? SampleFile(walk, b, round)
                                              : SampleFile(idle, b, round - walk.length);
                    EXPECT_LT(AngleBetween(Rotation(*actor, bones_[b]), expected), 0.5)
                        << (list ? "PlaySequence" : "PlaySequenceLoop") << ", queued at " << at
                        << ", at " << t << ": " << kBones[b];
                }
            }
        }
    }
}

// A still pose followed by a next action plays the pose's action from its start, through its
// length, and then the next one from its start, whatever the channel played before the pose.
TEST_F(PoseTest, ANextActionAfterAStillPoseFollowsThePosesAction) {
    ZelI::IActor* actor = nullptr;
    ZelI::IAnimationChannel* channel = DressedChannel(actor);
    ASSERT_NE(channel, nullptr);
    const ActionFrames& walk = g_read[static_cast<std::size_t>(ActionIndex("walk"))];
    const ActionFrames& idle = g_read[static_cast<std::size_t>(ActionIndex("idle"))];
    // How long walk played before the pose: not at all, a quarter of it, most of it.
    for (const int before : {0, 2, 6}) {
        channel->Reset();
        channel->SetBlendInTime(0.0f);
        if (before > 0) {
            ASSERT_EQ(channel->PlayTreeAction("walk", true), 0);
            for (int k = 0; k < before; ++k) actor->UpdateFrame(0.125f);
        }
        ASSERT_EQ(channel->SetPose("idle"), 0);
        ASSERT_EQ(channel->SetNextTreeAction("walk", true), 0);
        for (int k = 1; k <= 8; ++k) {
            actor->UpdateFrame(0.125f);
            const double t = 0.125 * k;
            for (int b = 0; b < 2; ++b) {
                const Quat expected = t < idle.length ? SampleFile(idle, b, t)
                                                      : SampleFile(walk, b, t - idle.length);
                EXPECT_LT(AngleBetween(Rotation(*actor, bones_[b]), expected), 0.5)
                    << "walk played " << 0.125 * before << " s before the pose; at " << t
                    << " s after it: " << kBones[b];
            }
        }
    }
}

// A next action whose name is unknown answers 1 and changes nothing, whatever the channel plays.
TEST_F(PoseTest, AnUnknownNextActionAnswersOneWhateverPlays) {
    ZelI::IActor* actor = nullptr;
    ZelI::IAnimationChannel* channel = DressedChannel(actor);
    ASSERT_NE(channel, nullptr);
    const char* const idle[] = {"idle"};
    struct Row {
        const char* plays;
        std::function<void()> play;
        std::string next;  // the next action named before and after
    };
    const Row rows[] = {
        {"one action", [&] { channel->PlayTreeAction("walk", true); }, ""},
        {"a looping sequence", [&] { channel->PlaySequenceLoop(kWalkIdle, 2, true); }, ""},
        {"a sequence with a queued list",
         [&] {
             channel->PlaySequenceLoop(kWalkIdle, 2, true);
             channel->QueueSequence(idle, 1, true);
         },
         "idle.ac6"},
    };
    for (const Row& row : rows) {
        for (const bool tree : {false, true}) {
            channel->Reset();
            row.play();
            actor->UpdateFrame(0.25f);
            EXPECT_EQ(tree ? channel->SetNextTreeAction("nosuch", true)
                           : channel->SetNextAction("nosuch", true),
                      1)
                << row.plays << (tree ? ", tree" : "");
            char next[32] = {};
            const int named = channel->GetNextActionName(next, sizeof next - 1);
            EXPECT_EQ(named == 1 ? std::string(next) : std::string(), row.next) << row.plays;
        }
    }
}

// An actor that takes another's parts and settings plays its channels' actions again from their
// start as the host played them: a one-shot stays one, ends and answers that it finished.
TEST_F(PoseTest, ACopiedActorsOneShotsStayOneShots) {
    ZelI::IActor* source = Dressed();
    ZelI::IActor* actor = Dressed();
    ASSERT_TRUE(source && actor);
    for (std::uint32_t n = 0; n < 5; ++n) {
        ZelI::IAnimationChannel* channel = actor->GetChannel(n);
        ASSERT_NE(channel, nullptr);
        channel->SetBlendInTime(0.0f);
        ASSERT_EQ(channel->PlayTreeAction("walk", false), 0) << n;
    }
    actor->UpdateFrame(0.25f);
    ASSERT_EQ(actor->CloneFrom(source), 1);
    for (int k = 0; k < 12; ++k) actor->UpdateFrame(0.125f);
    for (std::uint32_t n = 0; n < 5; ++n) {
        ZelI::IAnimationChannel* channel = actor->GetChannel(n);
        EXPECT_FALSE(channel->IsLooping()) << "channel " << n;
        EXPECT_EQ(channel->IsFinished(), 1) << "channel " << n;
    }
}

// An actor that takes another's parts and settings plays again from the start whatever its
// channels 1 to 3 played, as the host played it: a still pose and a fixed mix stay still, a
// sequence or a list of poses runs from its first entry, a next action still follows. After the copy it poses and answers as a twin given the same plays again at that
// moment does, frame by frame.
TEST_F(PoseTest, ACopiedActorPlaysAgainWhatItsChannelsPlayed) {
    using Play = std::function<void(ZelI::IAnimationChannel&)>;
    const auto names = [](std::initializer_list<const char*> list) {
        return std::vector<const char*>(list);
    };
    const struct {
        const char* what;
        Play play;
    } plays[] = {
        {"a still pose", [](ZelI::IAnimationChannel& c) { c.SetPose("walk"); }},
        {"a fixed mix",
         [](ZelI::IAnimationChannel& c) {
             c.SetBlendActions(0, "walk", 0.3f);
             c.SetBlendActions(1, "idle", 0.7f);
         }},
        {"a sequence",
         [names](ZelI::IAnimationChannel& c) {
             const auto list = names({"walk", "idle"});
             c.PlaySequence(list.data(), 2, true);
         }},
        {"a sequence as one",
         [names](ZelI::IAnimationChannel& c) {
             const auto list = names({"idle", "walk"});
             c.PlaySequenceLoop(list.data(), 2, false);
         }},
        {"a list of poses",
         [names](ZelI::IAnimationChannel& c) {
             const auto list = names({"walk", "idle"});
             const float fade = 1.0f;
             c.PlayCrossFadeList(list.data(), &fade, 2, true);
         }},
        {"an action and its next",
         [](ZelI::IAnimationChannel& c) {
             c.PlayTreeAction("walk", true);
             c.SetNextTreeAction("idle", false);
         }},
        {"an action fading into its next",
         [](ZelI::IAnimationChannel& c) {
             c.SetCrossFadeTime(0.5f);
             c.PlayTreeAction("walk", true);
             c.SetNextTreeAction("idle", false);
         }},
        {"a one-shot sequence",
         [names](ZelI::IAnimationChannel& c) {
             const auto list = names({"idle", "walk"});
             c.PlaySequence(list.data(), 2, false);
         }},
    };
    const std::size_t count = std::size(plays);
    // Rows over the plays, the source of the copy's sex or of the other one, whose figure the
    // copy then stands on, as its twin does.
    for (std::size_t row = 0; row < 2 * count; ++row) {
        const std::size_t first = row % count;
        const std::intptr_t sex = row < count ? 0 : 1;
        // Channels 1 to 3 play three of the plays, each play on each channel once over the rows.
        const std::size_t chosen[3] = {first, (first + 1) % count, (first + 3) % count};
        std::string what = sex ? "source of the other sex: " : "";
        for (const std::size_t c : chosen) what += std::string(plays[c].what) + "; ";
        SCOPED_TRACE(what);
        ZelI::IActor* source = Dressed(sex);
        ZelI::IActor* copy = Dressed();
        ZelI::IActor* twin = Dressed(sex);
        ASSERT_TRUE(source && copy && twin);
        const auto playAll = [&](ZelI::IActor& actor) {
            for (std::uint32_t n = 1; n <= 3; ++n) {
                ZelI::IAnimationChannel* channel = actor.GetChannel(n);
                ASSERT_NE(channel, nullptr);
                channel->SetBlendInTime(0.0f);
                channel->SetCrossFadeTime(0.25f);
                channel->SetLayerWeight(float(n));
                plays[chosen[n - 1]].play(*channel);
                channel->Release();
            }
        };
        playAll(*copy);
        playAll(*twin);
        for (ZelI::IActor* actor : {copy, twin}) actor->UpdateFrame(0.625f);
        ASSERT_EQ(copy->CloneFrom(source), 1);
        playAll(*twin);
        for (int step = 0; step < 16; ++step) {
            SCOPED_TRACE("step " + std::to_string(step));
            for (ZelI::IActor* actor : {copy, twin}) actor->UpdateFrame(0.125f);
            for (int b = 0; b < 2; ++b)
                EXPECT_LT(AngleBetween(Rotation(*copy, bones_[b]), Rotation(*twin, bones_[b])), 0.5)
                    << kBones[b];
            for (std::uint32_t n = 1; n <= 3; ++n) {
                ZelI::IAnimationChannel* channels[2] = {copy->GetChannel(n), twin->GetChannel(n)};
                SCOPED_TRACE("channel " + std::to_string(n));
                EXPECT_NEAR(channels[0]->GetPlayTime(), channels[1]->GetPlayTime(), 1e-4);
                EXPECT_NEAR(channels[0]->GetTotalLength(), channels[1]->GetTotalLength(), 1e-4);
                EXPECT_EQ(channels[0]->IsFinished(), channels[1]->IsFinished());
                EXPECT_EQ(channels[0]->IsLooping(), channels[1]->IsLooping());
                EXPECT_EQ(channels[0]->IsCrossFading(), channels[1]->IsCrossFading());
                char names[2][2][64] = {};
                for (int i = 0; i < 2; ++i) {
                    channels[i]->GetCurrentActionName(names[i][0], 63);
                    channels[i]->GetNextActionName(names[i][1], 63);
                }
                EXPECT_STREQ(names[0][0], names[1][0]);
                EXPECT_STREQ(names[0][1], names[1][1]);
                for (ZelI::IAnimationChannel* channel : channels) channel->Release();
            }
            if (HasFailure())
                break;
        }
        for (ZelI::IActor* actor : {source, copy, twin}) {
            dressed_.erase(std::find(dressed_.begin(), dressed_.end(), actor));
            actor->Release();
        }
        if (HasFailure())
            break;
    }
}

// A still pose asked for by a name that is not known answers 1 and leaves what plays playing, as
// an unknown action does.
TEST_F(PoseTest, AnUnknownPoseLeavesWhatPlays) {
    ZelI::IActor* actor = nullptr;
    ZelI::IAnimationChannel* channel = DressedChannel(actor);
    ASSERT_NE(channel, nullptr);
    const ActionFrames& walk = g_read[static_cast<std::size_t>(ActionIndex("walk"))];
    for (const bool sequence : {false, true}) {
        channel->Reset();
        channel->SetBlendInTime(0.0f);
        if (sequence) {
            channel->PlaySequenceLoop(kWalkIdle, 2, true);
        } else {
            ASSERT_EQ(channel->PlayTreeAction("walk", true), 0);
        }
        actor->UpdateFrame(0.25f);
        EXPECT_EQ(channel->SetPose("nosuch"), 1);
        actor->UpdateFrame(0.25f);
        for (int b = 0; b < 2; ++b)
            EXPECT_LT(AngleBetween(Rotation(*actor, bones_[b]), SampleFile(walk, b, 0.5)), 0.5)
                << (sequence ? "a sequence" : "one action") << ": " << kBones[b];
        EXPECT_EQ(channel->IsFinished(), 0);
    }
}

// The names a channel answers are its actions' own: the files the action tree names.
TEST_F(PoseTest, TheNamesAnsweredAreTheFilesTheTreeNames) {
    ZelI::IActor* actor = Render()->CreateActor(
        (std::filesystem::current_path() / "actor.act").string().c_str(), 0, 0);
    ASSERT_NE(actor, nullptr);
    ZelI::IAnimationChannel* channel = actor->GetChannel(0);
    ASSERT_NE(channel, nullptr);
    ASSERT_EQ(channel->PlayTreeAction("walk", true), 0);
    ASSERT_EQ(channel->SetNextTreeAction("idle", true), 0);
    char current[32] = {}, next[32] = {};
    EXPECT_EQ(channel->GetCurrentActionName(current, sizeof current - 1), 1);
    EXPECT_EQ(channel->GetNextActionName(next, sizeof next - 1), 1);
    EXPECT_STREQ(current, "walk.ac6");
    EXPECT_STREQ(next, "idle.ac6");
    actor->Release();
}

// A blend-in moves each bone from the pose it stood in towards the action's own pose at the time
// the action has run: a step takes the old pose's share down by the step over the time the
// blend-in had left, so that the old pose weighs the time left over the blend-in time whatever
// the host's steps, and once the time is used up the action shows alone. An action played again
// during its blend-in blends in anew from the mix it shows; a blend-in longer than the action
// runs its whole time.
TEST_F(PoseTest, ABlendInMovesFromTheOldPoseByTheTimeLeft) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        float blendIn;
        std::vector<float> steps;
        int replayAfter = -1;  // walk played again after this many steps
        // The mode word without its first bit: the action's time stands still while it blends
        // in, and runs again from the step that ends the blend-in.
        bool timeStill = false;
    };
    const Case cases[] = {
        {"even steps", 0.5f, {0.125f, 0.125f, 0.125f, 0.125f, 0.125f}},
        {"uneven steps", 0.5f, {0.0625f, 0.25f, 0.125f, 0.0625f, 0.25f}},
        {"a step past the blend-in's end", 0.5f, {0.125f, 0.5f, 0.125f}},
        {"steps of nothing and not a number", 0.5f, {0.125f, 0.0f, nan, 0.25f, 0.25f}},
        {"played again during its blend-in", 0.5f, {0.25f, 0.125f, 0.125f, 0.25f, 0.25f}, 1},
        {"longer than the action", 1.5f, {0.25f, 0.125f, 0.375f, 0.25f}},
        {"time standing still", 0.5f, {0.125f, 0.125f, 0.125f, 0.125f, 0.125f}, -1, true},
        {"time standing still, uneven steps", 0.5f, {0.0625f, 0.25f, 0.375f, 0.25f}, -1, true},
    };
    const ActionFrames& walk = g_read[static_cast<std::size_t>(ActionIndex("walk"))];
    for (const Case& c : cases) {
        // A fresh actor holding idle's pose a quarter of a second in.
        ZelI::IActor* actor = nullptr;
        ZelI::IAnimationChannel* channel = DressedChannel(actor);
        ASSERT_NE(channel, nullptr);
        channel->SetBlendInTime(0.0f);
        ASSERT_EQ(channel->PlayTreeAction("idle", true), 0);
        actor->UpdateFrame(0.25f);
        channel->SetBlendInTime(c.blendIn);
        if (c.timeStill)
            channel->SetModeWord(channel->GetModeWord() & ~1u);
        ASSERT_EQ(channel->PlayTreeAction("walk", true), 0);
        Quat expected[2] = {Rotation(*actor, bones_[0]), Rotation(*actor, bones_[1])};
        double t = 0.0, left = c.blendIn;
        for (std::size_t k = 0; k < c.steps.size(); ++k) {
            actor->UpdateFrame(c.steps[k]);
            const double dt = std::isfinite(c.steps[k]) && c.steps[k] > 0 ? c.steps[k] : 0.0;
            if (!c.timeStill || !(left > dt))
                t += dt;
            for (int b = 0; b < 2; ++b) {
                // Looping, walk shows its first pose again at its very end.
                const Quat own = SampleFile(walk, b, std::fmod(t, double(walk.length)));
                expected[b] = left > dt ? Slerp(expected[b], own, dt / left) : own;
                EXPECT_LT(AngleBetween(Rotation(*actor, bones_[b]), expected[b]), 0.5)
                    << c.what << ", at " << t << " s: " << kBones[b] << " is "
                    << AngleBetween(Rotation(*actor, bones_[b]), own)
                    << " degrees from walk's own pose";
            }
            EXPECT_NEAR(channel->GetPlayTime(), t, 1e-4) << c.what;
            left = std::max(left - dt, 0.0);
            if (static_cast<int>(k) == c.replayAfter) {
                ASSERT_EQ(channel->PlayTreeAction("walk", true), 0);
                t = 0.0;
                left = c.blendIn;
            }
        }
    }
}

// A rider hung under its mount plays its actions on its own timeline, as the mount does: the host
// updates both once a frame in either order (or the mount alone, with frames drawn), with steps of
// different sizes, drawing frames in between or not, with the feet locked or not; each one's walk
// fades into its idle on the way. After every frame each one's bones show the pose its actions
// give at the time the host's steps sum to, and every bone of both holds numbers.
TEST_F(PoseTest, ARiderAndItsMountEachFollowTheirAction) {
    enum class Order { RiderThenMount, MountThenRider, MountAlone };
    struct Case {
        const char* what;
        Order order;
        bool drawn;
        bool locked = false;
    };
    const Case cases[] = {
        {"rider, then mount, frames drawn", Order::RiderThenMount, true},
        {"mount, then rider, frames drawn", Order::MountThenRider, true},
        {"mount alone, frames drawn", Order::MountAlone, true},
        {"rider, then mount, no frame drawn", Order::RiderThenMount, false},
        {"mount, then rider, no frame drawn", Order::MountThenRider, false},
        {"mount, then rider, frames drawn, feet locked", Order::MountThenRider, true, true},
        {"rider, then mount, no frame drawn, feet locked", Order::RiderThenMount, false, true},
    };
    const float steps[] = {0.125f, 0.25f, 0.0625f, 0.375f, 0.0f,  0.125f, 0.5f,
                           0.1875f, 0.25f, 0.125f, 0.25f,  0.375f, 0.125f};
    const std::uint8_t on = 1;
    for (const Case& c : cases) {
        Render()->DoCommand(3, c.locked ? &on : nullptr, 0, nullptr, 0);
        ZelI::IActor* mount = nullptr;
        ZelI::IActor* rider = nullptr;
        ZelI::IAnimationChannel* mountChannel = DressedChannel(mount);
        ZelI::IAnimationChannel* riderChannel = DressedChannel(rider);
        ASSERT_TRUE(mountChannel && riderChannel);
        rider->AttachTo(mount);
        ZelI::IActor* actors[2] = {mount, rider};
        ZelI::IAnimationChannel* channels[2] = {mountChannel, riderChannel};
        ReferenceChannel reference[2];
        Op play;
        play.kind = OpKind::Play;
        play.loop = true;
        Op next;
        next.kind = OpKind::Next;
        next.loop = true;
        for (int a = 0; a < 2; ++a) {
            channels[a]->SetBlendInTime(0.0f);
            play.names = {a ? "walk" : "idle"};
            ASSERT_EQ(Call(*channels[a], play), 0);
            reference[a].Apply(play);
            // The mount's idle fades into a walk early in its run, the rider's walk into an idle
            // late in its run.
            next.names = {a ? "idle" : "walk"};
            next.crossFade = a ? 0.5f : 0.25f;
            ASSERT_EQ(Call(*channels[a], next), 0);
            reference[a].Apply(next);
        }
        double t = 0.0;
        for (const float step : steps) {
            if (c.order == Order::RiderThenMount)
                rider->UpdateFrame(step);
            mount->UpdateFrame(step);
            if (c.order == Order::MountThenRider)
                rider->UpdateFrame(step);
            if (c.drawn)
                PipeFrame([&] { Render()->PushToPipe(mount); });
            t += step;
            Op stepped;
            stepped.step = step;
            for (int a = 0; a < 2; ++a) {
                reference[a].Apply(stepped);
                const char* who = a ? "rider" : "mount";
                for (int b = 0; b < 2; ++b) {
                    const std::optional<Quat> expected = reference[a].Pose(b);
                    ASSERT_TRUE(expected);
                    EXPECT_LT(AngleBetween(Rotation(*actors[a], bones_[b]), *expected), 0.5)
                        << c.what << ", " << who << " at " << t << " s: " << kBones[b];
                }
                for (std::uint32_t bone = 0; bone < kBipedBones; ++bone) {
                    const float* m = actors[a]->GetBoneWorldMatrix(bone);
                    ASSERT_TRUE(m && std::all_of(m, m + 16, [](float v) { return std::isfinite(v); }))
                        << c.what << ", " << who << " at " << t << " s: bone " << bone;
                }
            }
        }
    }
    Render()->DoCommand(3, nullptr, 0, nullptr, 0);
}

// All five channels at once: each plays an action, a one-shot or a sequence, or nothing, at a
// weight of its own, perhaps one of them overriding the channels before it. After every step a
// bone shows the channels' poses folded in channel order, each turned towards by its share of the
// weights gathered so far; a channel whose one-shot ended, or that plays nothing, is left out,
// and an override replaces what came before it and ends the fold.
TEST_F(PoseTest, EveryChannelMixesItsPoseByItsWeight) {
    constexpr std::uint32_t kChannels = 5;
    const float weights[] = {0.25f, 0.5f, 1.0f, 2.0f, 0.0f, -1.0f};
    ZelI::IActor* actor = Dressed();
    ASSERT_NE(actor, nullptr);
    const Quat bind[2] = {Rotation(*actor, bones_[0]), Rotation(*actor, bones_[1])};
    for (std::uint32_t seed = 1; seed <= std::max(1u, SeedCount() / 2); ++seed) {
        std::mt19937 rng(seed);
        std::ostringstream played;
        ReferenceChannel reference[kChannels];
        float weight[kChannels] = {};
        // The model's override channel, or (beyond the channels) overrides set on channels
        // themselves, perhaps several: the first that plays ends the fold.
        const std::uint32_t override = rng() % 8 < 3 ? rng() % kChannels : kChannels;
        const std::uint32_t own = override == kChannels && rng() % 2 ? rng() % 32 : 0;
        played << "override " << override << ", own overrides " << own << "\n";
        for (std::uint32_t n = 0; n < kChannels; ++n) {
            ZelI::IAnimationChannel* channel = actor->GetChannel(n);
            ASSERT_NE(channel, nullptr);
            channel->Reset();
            channel->SetBlendInTime(0.0f);
            weight[n] = weights[rng() % std::size(weights)];
            channel->SetLayerWeight(weight[n]);
            Op op;
            switch (rng() % 4) {
                case 0:
                    played << "channel " << n << ": nothing\n";
                    continue;
                case 1:
                    op.kind = OpKind::Sequence;
                    op.names = {"walk", "idle"};
                    break;
                default:
                    op.kind = OpKind::Play;
                    op.names = {rng() % 2 ? "walk" : "idle"};
                    break;
            }
            op.loop = rng() % 2;
            ASSERT_EQ(Call(*channel, op), 0);
            reference[n].Apply(op);
            played << "channel " << n << ", weight " << weight[n] << ": " << Describe(op) << "\n";
        }
        // After the resets, which clear a channel's override.
        actor->SetOverrideChannel(override);
        for (std::uint32_t n = 0; n < kChannels; ++n)
            if (own & (1u << n))
                actor->GetChannel(n)->SetOverride(true);
        double t = 0.0;
        for (int k = 0; k < 10; ++k) {
            Op step;
            step.step = 0.125f * static_cast<float>(rng() % 5);
            actor->UpdateFrame(step.step);
            t += step.step;
            for (ReferenceChannel& channel : reference) channel.Apply(step);
            for (int b = 0; b < 2; ++b) {
                std::vector<std::pair<Quat, double>> gathered;
                for (std::uint32_t n = 0; n < kChannels; ++n) {
                    const std::optional<Quat> pose = reference[n].Pose(b);
                    if (!pose)
                        continue;
                    const bool overrides = n == override || (own & (1u << n));
                    if (overrides)
                        gathered.clear();
                    gathered.emplace_back(*pose, weight[n] > 0.0f ? weight[n] : 0.0);
                    if (overrides)
                        break;
                }
                double sum = 0.0;
                for (const auto& [pose, w] : gathered) sum += w;
                Quat expected = bind[b];
                if (gathered.size() == 1) {
                    expected = gathered[0].first;
                } else if (sum > 0.0) {
                    expected = gathered[0].first;
                    double soFar = gathered[0].second;
                    for (std::size_t i = 1; i < gathered.size(); ++i) {
                        soFar += gathered[i].second;
                        if (soFar > 0.0)
                            expected =
                                Slerp(expected, gathered[i].first, gathered[i].second / soFar);
                    }
                }
                const double off = AngleBetween(Rotation(*actor, bones_[b]), expected);
                ASSERT_LT(off, 0.5)
                    << "seed " << seed << ", at " << t << " s: " << kBones[b] << "\n"
                    << played.str() << [&] {
                           std::ostringstream o;
                           for (std::uint32_t n = 0; n < kChannels; ++n)
                               if (const auto p = reference[n].Pose(b))
                                   o << "from channel " << n << "'s pose "
                                     << AngleBetween(Rotation(*actor, bones_[b]), *p) << "\n";
                           return o.str();
                       }();
            }
        }
    }
    actor->SetOverrideChannel(kChannels);
}

// An actor that takes another's parts and settings by CloneFrom keeps its own channels: channel 0
// and channel 4 play on where they were, channels 1 to 3 play their actions again from the
// start, as the host played them. After every later step its bones show that mix, whatever the
// source plays.
TEST_F(PoseTest, ACopiedActorPlaysItsOwnChannelsOn) {
    ZelI::IActor* source = Dressed();
    ZelI::IActor* actor = Dressed();
    ASSERT_TRUE(source && actor);
    struct Play {
        std::uint32_t channel;
        const char* name;
        bool loop;
        float weight;
    };
    const Play sourcePlays[] = {{0, "walk", true, 1.0f}, {1, "idle", true, 1.0f}};
    const Play actorPlays[] = {{0, "idle", true, 1.0f},
                               {2, "walk", false, 2.0f},
                               {3, "idle", true, 0.5f},
                               {4, "walk", true, 1.0f}};
    for (const Play& p : sourcePlays) {
        ZelI::IAnimationChannel* channel = source->GetChannel(p.channel);
        channel->SetBlendInTime(0.0f);
        channel->SetLayerWeight(p.weight);
        ASSERT_EQ(channel->PlayTreeAction(p.name, p.loop), 0);
    }
    source->UpdateFrame(0.375f);
    ReferenceChannel reference[5];
    for (const Play& p : actorPlays) {
        ZelI::IAnimationChannel* channel = actor->GetChannel(p.channel);
        channel->SetBlendInTime(0.0f);
        channel->SetLayerWeight(p.weight);
        ASSERT_EQ(channel->PlayTreeAction(p.name, p.loop), 0);
        Op play;
        play.kind = OpKind::Play;
        play.names = {p.name};
        play.loop = p.loop;
        reference[p.channel].Apply(play);
    }
    Op step;
    step.step = 0.25f;
    actor->UpdateFrame(step.step);
    for (ReferenceChannel& channel : reference) channel.Apply(step);
    ASSERT_EQ(actor->CloneFrom(source), 1);
    for (const Play& p : actorPlays) {
        if (p.channel < 1 || p.channel > 3)
            continue;
        Op play;
        play.kind = OpKind::Play;
        play.names = {p.name};
        play.loop = p.loop;
        reference[p.channel].Apply(play);
    }
    const float steps[] = {0.125f, 0.375f, 0.0f, 0.25f, 0.5f, 0.125f, 0.25f};
    double t = 0.0;
    for (const float s : steps) {
        step.step = s;
        actor->UpdateFrame(s);
        source->UpdateFrame(s);
        t += s;
        for (ReferenceChannel& channel : reference) channel.Apply(step);
        for (int b = 0; b < 2; ++b) {
            std::optional<Quat> expected;
            double gathered = 0.0;
            for (const Play& p : actorPlays) {
                const std::optional<Quat> pose = reference[p.channel].Pose(b);
                if (!pose)
                    continue;
                gathered += p.weight;
                expected = expected ? Slerp(*expected, *pose, p.weight / gathered) : *pose;
            }
            ASSERT_TRUE(expected);
            EXPECT_LT(AngleBetween(Rotation(*actor, bones_[b]), *expected), 0.5)
                << t << " s after the copy: " << kBones[b];
        }
    }
}

// A copy made by Clone shows its source's pose as it is made. Its channels start empty, as a new
// actor's do: what the host then plays on them it shows, from the action's start. Either actor
// kind.
TEST_F(PoseTest, AClonedActorShowsItsSourcesPoseThenWhatItPlays) {
    for (const bool newer : {false, true}) {
        SCOPED_TRACE(newer ? "the newer actor" : "the actor");
        ASSERT_NO_FATAL_FAILURE(CloneAndPlay(newer));
    }
}

void PoseTest::CloneAndPlay(bool newer) {
    const std::string act = (std::filesystem::current_path() / "actor.act").string();
    ZelI::IActor* source =
        newer ? Render()->CreateNewActor(act.c_str(), 0) : Render()->CreateActor(act.c_str(), 0, 0);
    ASSERT_NE(source, nullptr);
    dressed_.push_back(source);
    for (int n = 0; n < 9; ++n)
        source->SetBodyPart(n, ("part" + std::to_string(n) + ".bp3").c_str());
    source->Show();
    ZelI::IAnimationChannel* channel = source->GetChannel(0);
    channel->SetBlendInTime(0.0f);
    ASSERT_EQ(channel->PlayTreeAction("walk", true), 0);
    source->UpdateFrame(0.375f);
    auto* copy = dynamic_cast<ZelI::IActor*>(source->Clone());
    ASSERT_NE(copy, nullptr);
    dressed_.push_back(copy);
    for (int b = 0; b < 2; ++b)
        EXPECT_LT(AngleBetween(Rotation(*copy, bones_[b]), Rotation(*source, bones_[b])), 0.5)
            << kBones[b];
    ZelI::IAnimationChannel* copied = copy->GetChannel(0);
    ASSERT_NE(copied, nullptr);
    copied->SetBlendInTime(0.0f);
    ASSERT_EQ(copied->PlayTreeAction("idle", true), 0);
    const ActionFrames& idle = g_read[static_cast<std::size_t>(ActionIndex("idle"))];
    const float steps[] = {0.125f, 0.25f, 0.0f, 0.375f};
    double t = 0.0;
    for (const float s : steps) {
        copy->UpdateFrame(s);
        t += s;
        for (int b = 0; b < 2; ++b)
            EXPECT_LT(AngleBetween(Rotation(*copy, bones_[b]),
                                   SampleFile(idle, b, std::fmod(t, double(idle.length)))),
                      0.5)
                << "at " << t << " s: " << kBones[b];
    }
}

// A cross-fade list of three poses played to its end and past it: each pose fades into the one
// after it over its own duration, at the time the steps sum to, whatever their sizes. Without
// the loop the channel then plays nothing (the bind pose) and answers that it finished; with it
// the fades start over from the first pose. A first fade whose duration is not a number, or below
// 0, takes no time: the list goes on at once to the fade after it.
TEST_F(PoseTest, ACrossFadeListOfThreePosesRunsToItsEnd) {
    const char* const names[] = {"walk", "idle", "walk"};
    struct Case {
        bool loop;
        std::vector<float> steps;
        float first = 0.5f;  // the first fade's duration; the second one's is 1 s
    };
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    constexpr float kInf = std::numeric_limits<float>::infinity();
    const std::vector<float> evenSteps = {0.25f, 0.25f, 0.375f, 0.25f, 0.5f, 0.125f};
    const Case cases[] = {
        {false, evenSteps, kNaN},
        {true, evenSteps, kNaN},
        {false, evenSteps, -1.0f},
        {true, evenSteps, -1.0f},
        {true, evenSteps, -kInf},
        {false, evenSteps, kInf},
        {true, evenSteps, kInf},
        {false, {0.125f, 0.25f, 0.125f, 0.375f, 0.25f, 0.375f, 0.125f, 0.25f}},
        {false, {0.5f, 1.0f, 0.125f}},
        // Steps that pass a whole fade, and the whole list.
        {false, {0.25f, 1.0f, 0.125f, 0.25f}},
        {false, {0.125f, 2.0f}},
        {true, {0.125f, 0.25f, 0.125f, 0.375f, 0.25f, 0.375f, 0.125f, 0.25f, 0.5f}},
        {true, {0.25f, 1.25f, 0.25f, 0.25f, 1.0f}},
        {true, {1.0f, 3.25f, 0.25f, 1048576.0f, 0.125f}},
    };
    const ActionFrames& walk = g_read[static_cast<std::size_t>(ActionIndex("walk"))];
    const ActionFrames& idle = g_read[static_cast<std::size_t>(ActionIndex("idle"))];
    for (const Case& c : cases) {
        ZelI::IActor* actor = nullptr;
        ZelI::IAnimationChannel* channel = DressedChannel(actor);
        ASSERT_NE(channel, nullptr);
        actor->UpdateFrame(0.0f);
        const Quat bind[2] = {Rotation(*actor, bones_[0]), Rotation(*actor, bones_[1])};
        channel->SetBlendInTime(0.0f);
        const float durations[] = {c.first, 1.0f};
        channel->PlayCrossFadeList(names, durations, 3, c.loop);
        const double first = c.first > 0.0f ? c.first : 0.0;
        const std::string what = std::string(c.loop ? "looping" : "once") + ", first fade " +
                                 std::to_string(c.first);
        double t = 0.0;
        for (const float step : c.steps) {
            actor->UpdateFrame(step);
            t += step;
            const bool ended = !c.loop && t >= first + 1.0;
            const double u = c.loop ? std::fmod(t, first + 1.0) : t;
            for (int b = 0; b < 2; ++b) {
                const Quat w = SampleFile(walk, b, 0.0), i = SampleFile(idle, b, 0.0);
                const Quat expected = ended       ? bind[b]
                                      : u < first ? Slerp(w, i, u / first)
                                                  : Slerp(i, w, u - first);
                EXPECT_LT(AngleBetween(Rotation(*actor, bones_[b]), expected), 0.5)
                    << what << ", at " << t << " s: " << kBones[b];
            }
            EXPECT_EQ(channel->IsFinished(), ended ? 1 : 0) << what << ", at " << t << " s";
            const double into = ended ? 0.0 : u < first ? u : u - first;
            EXPECT_NEAR(channel->GetPlayTime(), into, 1e-4) << what << ", at " << t << " s";
        }
    }
}

// A face part that brings in another figure finds the actions of a sequence again in that
// figure's tree, whose "walk" names idle's file (half a second long where walk's lasts a second):
// the entries run by the lengths of the files they now play. Played before the change, walk then
// idle, once; on the face figure both entries play idle's file, so a quarter of a second into the
// first entry and half a second on, the second entry has played for a quarter of a second, where
// the first one would still hold its last pose had it kept walk's length. Alike for a list, a
// sequence and a list queued behind a single action.
TEST_F(PoseTest, ASequenceOnAnotherFigureRunsByTheLengthsOfItsActions) {
    for (const char* figure : {"boy_NF_8_fig.fig", "girl_NF_8_fig.fig"})
        std::ofstream(std::string(figure) + ".xml")
            << "<DANCE><FigNode RootFigFileName=\"" << figure
            << "\"/><ActionNode><Item id=\"idle\" file=\"idle.ac6\"/>"
               "<Item id=\"walk\" file=\"idle.ac6\"/></ActionNode></DANCE>\n";
    ASSERT_TRUE(Render()->OpenActionLib("actions.xml"));
    const char* const idle[] = {"idle"};
    const struct {
        const char* what;
        std::function<void(ZelI::IAnimationChannel&)> play;
    } rows[] = {
        {"PlaySequence", [](ZelI::IAnimationChannel& c) { c.PlaySequence(kWalkIdle, 2, false); }},
        {"PlaySequenceLoop",
         [](ZelI::IAnimationChannel& c) { c.PlaySequenceLoop(kWalkIdle, 2, false); }},
        {"QueueSequence",
         [&idle](ZelI::IAnimationChannel& c) {
             ASSERT_EQ(c.PlayTreeAction("walk", false), 0);
             c.QueueSequence(idle, 1, false);
         }},
    };
    const ActionFrames& idleFile = g_read[static_cast<std::size_t>(ActionIndex("idle"))];
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        ZelI::IActor* actor = nullptr;
        ZelI::IAnimationChannel* channel = DressedChannel(actor);
        ASSERT_NE(channel, nullptr);
        channel->SetBlendInTime(0.0f);
        row.play(*channel);
        actor->UpdateFrame(0.25f);
        ASSERT_TRUE(actor->SetBodyPart(2, "face8.bp3"));
        actor->UpdateFrame(0.5f);
        for (int b = 0; b < 2; ++b)
            EXPECT_LT(AngleBetween(Rotation(*actor, bones_[b]), SampleFile(idleFile, b, 0.25)),
                      0.5)
                << kBones[b];
    }
}

// DISABLED: an action is found again after a figure change by the last tree id any lookup gave
// its file, not by the id the channel played it by. Here the first figure's tree names walk's
// file by "walk" and by "stroll", the face figure's "stroll" names idle's file; a channel playing
// "stroll" on the first figure, once the host has also asked the actor for "walk", plays walk's
// file on the face figure where its tree says idle's.
TEST_F(PoseTest, DISABLED_AnActionFoundAgainOnAnotherFigureIsTheOneItsIdNames) {
    const auto tree = [](const std::string& figure, const char* stroll) {
        std::ofstream(figure + ".xml")
            << "<DANCE><FigNode RootFigFileName=\"" << figure
            << "\"/><ActionNode><Item id=\"idle\" file=\"idle.ac6\"/>"
               "<Item id=\"walk\" file=\"walk.ac6\"/><Item id=\"stroll\" file=\""
            << stroll << "\"/></ActionNode></DANCE>\n";
    };
    for (const char* figure : {"boy_fig.fig", "girl_fig.fig"}) tree(figure, "walk.ac6");
    for (const char* figure : {"boy_NF_8_fig.fig", "girl_NF_8_fig.fig"}) tree(figure, "idle.ac6");
    ASSERT_TRUE(Render()->OpenActionLib("actions.xml"));
    ZelI::IActor* actor = nullptr;
    ZelI::IAnimationChannel* channel = DressedChannel(actor);
    ASSERT_NE(channel, nullptr);
    channel->SetBlendInTime(0.0f);
    ASSERT_EQ(channel->PlayTreeAction("stroll", true), 0);
    actor->UpdateFrame(0.125f);
    if (ZelI::IAction* walk = actor->GetAnimation("walk"))
        walk->Release();
    ASSERT_TRUE(actor->SetBodyPart(2, "face8.bp3"));
    actor->UpdateFrame(0.125f);
    const ActionFrames& idleFile = g_read[static_cast<std::size_t>(ActionIndex("idle"))];
    for (int b = 0; b < 2; ++b)
        EXPECT_LT(AngleBetween(Rotation(*actor, bones_[b]), SampleFile(idleFile, b, 0.25)), 0.5)
            << kBones[b];
}

}  // namespace
}  // namespace ZelTest
