#include "Entity/Character/PinchState.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <span>

#include "Core/DebugHelperImpl.h"
#include "Core/Globals.h"
#include "Core/LogDispatch.h"
#include "Core/TiXmlDocument.h"
#include "Core/XmlElements.h"
#include "Entity/Character/SkeletonModel.h"
#include "Entity/Geometry/BoneState.h"
#include "Entity/Geometry/Skeleton.h"
#include "Math/MathUtil.h"

namespace Zel {

namespace {

constexpr const char* kDefaultMale =
    "..\\resources\\media\\shaders\\role\\pinch\\male\\m_pinch.xml";
constexpr const char* kDefaultFemale =
    "..\\resources\\media\\shaders\\role\\pinch\\female\\f_pinch.xml";

// Names by id; ids 6 and 17..32 have none.
const char* const kBodyNames[] = {"STATURE_HEIGHT", "HEAD_SIZE",       "WAIST_SIZE",
                                  "LEG_SIZE",       "SHOULDER_HEIGHT", "SHOULDER_WIDTH"};
const char* const kBodyNames2[] = {"GLUTE_HEIGHT", "LEG_LENGTH", "THIGH_LENGTH", "CALF_LENGTH",
                                   "THIGH_SIZE",   "CALF_SIZE",  "ARM_SIZE",     "HIP_LINE",
                                   "WAIST_LINE",   "CHEST_LINE"};
const char* const kFaceNames[] = {"CHEEK_WIDTH",
                                  "UPCHEEK_WIDTH",
                                  "DOWNCHEEK_WIDTH",
                                  "MANDIBLE_WIDTH",
                                  "MANDIBLE_LENGTH",
                                  "CHIN_LENGTH",
                                  "CHIN_WIDTH",
                                  "CHIN_Z",
                                  "FRONTAL_Z",
                                  "EYE_HEIGHT",
                                  "INNER_CANTHUS_H",
                                  "OUTER_CANTHUS_H",
                                  "INNER_CANTHUS_W",
                                  "OUTER_CANTHUS_W",
                                  "UPEYELID_CENTER_H",
                                  "DOWNEYELID_CENTER_H",
                                  "PUPUL_SIZE",
                                  "PUPIL_HEIGHT",
                                  "PUPIL_DISTANCE",
                                  "EYE_SIZE",
                                  "EYE_ANGLE",
                                  "EYE_BUMP",
                                  "EYE_Z",
                                  "EYEBROW_ANGLE",
                                  "EYEBROW_HEIGHT",
                                  "EYEBROW_Z",
                                  "EYEBROW_TAIL",
                                  "EYEBROW_HEAD",
                                  "NOSE_WIDTH",
                                  "NOSE_LENGTH",
                                  "NOSE_BRIDGE_Z",
                                  "NOSE_ROOT_Z",
                                  "NOSE_APEX_SIZE",
                                  "NOSE_APEX_H",
                                  "NOSE_APEX_Z",
                                  "NOSE_BUMP",
                                  "MOUTH_HEIGHT",
                                  "MOUTH_Z",
                                  "MOUTH_CORNER",
                                  "MOUTH_WIDTH",
                                  "UPLIP_THICKNESS",
                                  "DOWNLIP_THINCKNESS"};
const char* const kPropertyNames[] = {"localPos.x", "localPos.y", "localPos.z",
                                      "localRot.x", "localRot.y", "localRot.z",
                                      "localSca.x", "localSca.y", "localSca.z"};

// Whether each sex's list holds a configuration (defaults or a host load).
bool& Loaded(bool male) {
    static bool loaded[2] = {false, false};
    return loaded[male ? 1 : 0];
}

// Counts the changes of each sex's list, so that every state resolves a new list again.
std::uint32_t& Generation(bool male) {
    static std::uint32_t generation[2] = {0, 0};
    return generation[male ? 1 : 0];
}

void Warn(const char* format, const std::string& argument) {
    if (DebugHelperImpl* reporter = Globals::Find(&Globals::GetDebugHelper))
        reporter->Warning(format, argument.c_str());
}

std::string MasterFolder(const std::string& path) {
    const std::size_t cut = path.find_last_of("\\/");
    return cut == std::string::npos ? std::string(".") : path.substr(0, cut);
}

float Delta(const PinchOp& op, float value, float sign) {
    return value > 0.0f ? value * op.max * sign : std::fabs(value) * op.min * sign;
}

void ApplyDelta(BoneState& state, std::int32_t kind, float delta) {
    if (kind >= 0 && kind <= 2) {
        state.translation[kind] += delta;
    } else if (kind >= 3 && kind <= 5) {
        float euler[3], q[4];
        QuaternionToEuler(state.rotation, euler);
        euler[kind - 3] += delta;
        EulerToQuaternion(euler, q);
        for (int k = 0; k < 4; ++k) state.rotation[k] = q[k];
    } else if (kind >= 6 && kind <= 8) {
        const int axis = kind - 6;
        state.scaleMatrix[4 * axis + axis] += delta;
    }
}

// The pose elements an operation kind changes: one offset element, the rotation, or one scale
// element; none for another kind.
std::span<float> PoseElements(BoneState& state, std::int32_t kind) {
    if (kind >= 0 && kind <= 2)
        return {state.translation + kind, 1};
    if (kind >= 3 && kind <= 5)
        return {state.rotation, 4};
    if (kind >= 6 && kind <= 8)
        return {state.scaleMatrix + 5 * (kind - 6), 1};
    return {};
}

}  // namespace

std::int32_t PinchState::ParameterId(std::string_view name) {
    for (std::int32_t i = 0; i < 6; ++i)
        if (name == kBodyNames[i])
            return i;
    for (std::int32_t i = 0; i < 10; ++i)
        if (name == kBodyNames2[i])
            return 7 + i;
    for (std::int32_t i = 0; i < 42; ++i)
        if (name == kFaceNames[i])
            return 33 + i;
    return kNoParameter;
}

std::int32_t PinchState::PropertyKind(std::string_view name) {
    for (std::int32_t i = 0; i < 9; ++i)
        if (name == kPropertyNames[i])
            return i;
    return kNoProperty;
}

std::vector<PinchOp>& PinchState::Ops(bool male) {
    static std::vector<PinchOp> lists[2];
    return lists[male ? 1 : 0];
}

void PinchState::ResetConfiguration() {
    for (bool male : {false, true}) {
        Ops(male).clear();
        Loaded(male) = false;
        ++Generation(male);
    }
}

bool PinchState::ReadPinchOps(const std::string& path, std::vector<PinchOp>& list) {
    TiXmlDocument document;
    if (!document.LoadFile(path.c_str()))
        return false;
    const XmlNode* root = document.first_node("PINCHOPS");
    if (!root)
        return false;
    for (const XmlNode* op = XmlChildElementByName(root, "pinchop"); op;
         op = XmlNextSiblingElementByName(op, "pinchop")) {
        const char* idName = XmlAttributeValue(op, "id");
        const std::int32_t id = idName ? ParameterId(idName) : kNoParameter;
        if (id == kNoParameter)
            continue;
        for (const XmlNode* bone = XmlChildElementByName(op, "bone"); bone;
             bone = XmlNextSiblingElementByName(bone, "bone")) {
            const char* name = XmlAttributeValue(bone, "name");
            const XmlNode* property = XmlChildElementByName(bone, "property");
            const XmlNode* min = XmlChildElementByName(bone, "min");
            const XmlNode* max = XmlChildElementByName(bone, "max");
            if (!name || !property || !min || !max)
                continue;
            const std::int32_t kind = PropertyKind(property->value());
            if (kind == kNoProperty)
                continue;
            list.push_back({id, name, kind, static_cast<float>(std::atof(min->value())),
                            static_cast<float>(std::atof(max->value()))});
        }
    }
    return true;
}

bool PinchState::ReadPinchFiles(const std::string& path, std::vector<PinchOp>& list) {
    list.clear();
    TiXmlDocument document;
    if (!document.LoadFile(path.c_str())) {
        Warn("打开捏脸文件失败! %s", path);
        return false;
    }
    const XmlNode* root = document.first_node("pinchfiles");
    if (!root) {
        Warn("捏脸文件格式错误! 缺乏根pinchfiles标记%s", path);
        return false;
    }
    const std::string folder = MasterFolder(path);
    for (const XmlNode* file = XmlChildElementByName(root, "file"); file;
         file = XmlNextSiblingElementByName(file, "file")) {
        const std::string name = file->value();
        if (!ReadPinchOps(folder + "\\" + name, list)) {
            Warn("捏脸文件读取失败! %s", name);
            return false;
        }
    }
    return true;
}

bool PinchState::LoadPinchConfig(bool male, const std::string& path) {
    const std::string file = path.empty() ? (male ? kDefaultMale : kDefaultFemale) : path;
    // Read aside: a file that fails halfway must not leave every live actor with half a list.
    std::vector<PinchOp> read;
    if (!ReadPinchFiles(file, read)) {
        Warn("Pinch configuration %s not loaded: the actors keep the one they have", file);
        return false;
    }
    Ops(male).swap(read);
    ++Generation(male);
    // A host's configuration counts as loaded, so that the first actor does not read the
    // defaults over it.
    Loaded(male) = true;
    return true;
}

PinchState::PinchState(SkeletonModel& model, bool male) : male_(male) {
    for (bool sex : {false, true})
        if (!Loaded(sex)) {
            Loaded(sex) = ReadPinchFiles(sex ? kDefaultMale : kDefaultFemale, Ops(sex));
            ++Generation(sex);
        }
    Resolve(model);
}

void PinchState::Resolve(SkeletonModel& model) {
    ops_ = Ops(male_);
    generation_ = Generation(male_);
    bones_.clear();
    Skeleton* skeleton = model.GetSkeleton();
    for (const PinchOp& op : ops_) {
        const std::int32_t index = skeleton ? skeleton->GetBoneIndex(op.bone) : -1;
        if (index < 0 || !model.GetBoneState(static_cast<std::uint32_t>(index))) {
            LogTyped(LOG_RESOURCE_INFO, "Fig中不存在该骨骼: %s", op.bone.c_str());
            break;
        }
        bones_.push_back(index);
    }
}

void PinchState::ApplyPre(SkeletonModel& model) {
    // A configuration loaded since the last frame is resolved before it is applied; the post
    // step then takes away exactly what this step added.
    if (generation_ != Generation(male_))
        Resolve(model);
    const std::size_t count = std::min(ops_.size(), bones_.size());
    applied_.assign(count, Applied{});
    for (std::size_t i = 0; i < count; ++i) {
        const PinchOp& op = ops_[i];
        const float value = GetValue(op.id);
        if (value == 0.0f)
            continue;
        BoneState* state = model.GetBoneState(static_cast<std::uint32_t>(bones_[i]));
        const float delta = Delta(op, value, 1.0f);
        // A delta that is not a number would stay in the bone's scale for good, and one of
        // either sign without end would leave it not a number once taken away.
        if (!state || !std::isfinite(delta))
            continue;
        const std::span<float> pose = PoseElements(*state, op.kind);
        Applied& done = applied_[i];
        std::copy(pose.begin(), pose.end(), done.before);
        ApplyDelta(*state, op.kind, delta);
        // A delta the pose cannot take (deltas of one bone adding up beyond a float, a turn no
        // angle holds) leaves the pose as it was.
        if (!std::all_of(pose.begin(), pose.end(), [](float v) { return std::isfinite(v); })) {
            std::copy(done.before, done.before + pose.size(), pose.begin());
            continue;
        }
        std::copy(pose.begin(), pose.end(), done.after);
        done.delta = delta;
    }
}

void PinchState::ApplyPost(SkeletonModel& model) {
    // Backwards, so that each scale element ends at the value it had before the first delta.
    for (std::size_t i = std::min(applied_.size(), std::min(ops_.size(), bones_.size()));
         i-- > 0;) {
        const Applied& done = applied_[i];
        if (done.delta == 0.0f)
            continue;
        BoneState* state = model.GetBoneState(static_cast<std::uint32_t>(bones_[i]));
        if (!state)
            continue;
        const std::int32_t kind = ops_[i].kind;
        const std::span<float> pose = PoseElements(*state, kind);
        // A pose the update left as the pre step made it goes back exactly as it was: taking a
        // delta far beyond the bone's own offset away again would leave nothing of the offset.
        // One the update moved meanwhile (the root placed, the head turned) loses the delta only.
        if ((kind >= 6 && kind <= 8) || std::equal(pose.begin(), pose.end(), done.after))
            std::copy(done.before, done.before + pose.size(), pose.begin());
        else
            ApplyDelta(*state, kind, -done.delta);
    }
    applied_.clear();
}

bool PinchState::SetValue(std::int32_t id, float value) {
    float& held = values_[id];
    const bool changed = held != value;
    held = value;
    return changed;
}

float PinchState::GetValue(std::int32_t id) const {
    const auto it = values_.find(id);
    return it == values_.end() ? 0.0f : it->second;
}

}  // namespace Zel
