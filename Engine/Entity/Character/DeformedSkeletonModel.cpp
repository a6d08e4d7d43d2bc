/*
 * Gives a skeleton model deformed "morph" models that ride on its bones, one per animation.
 * BuildFromGeometry walks the skinned geometry's animations. For each one it finds the morph file
 * and the bone from the files beside the animation and passes them to AttachMorpher, which keeps
 * the model in morphers_ under the animation's name. Each Update rebuilds the child list from the
 * records of the main action, giving every morph model the main time and its bone's model-space
 * matrix. Morph models come from the scene manager and go back to it; Reset and the destructor
 * release them all.
 */
#include "Entity/Character/DeformedSkeletonModel.h"

#include "Core/Factory.h"
#include "Core/GlobalConfigManager.h"
#include "Core/Globals.h"
#include "Core/LogDispatch.h"
#include "Core/PathUtils.h"
#include "Core/TiXmlDocument.h"
#include "Entity/Geometry/Action.h"
#include "Entity/Geometry/BoneState.h"
#include "Entity/Geometry/GeometrySkin.h"
#include "Entity/Geometry/Skeleton.h"
#include "Entity/Scene/DeformedModel.h"
#include "Entity/Scene/SceneManager.h"

namespace Zel {

namespace {

// The bone an "AnmConfig.xml" names; empty when the element or attribute is missing. False when
// the file cannot be read.
bool ReadMorphBone(const std::string& path, std::string& bone) {
    TiXmlDocument document;
    if (!document.LoadFile(path.c_str()))
        return false;
    // The bone is cleared only once the file has loaded, so a failed read leaves the caller's
    // string as it was.
    bone.clear();
    if (const XmlNode* element = document.first_node("Bone"))
        if (const XmlAttribute* name = element->first_attribute("name"))
            bone.assign(name->value(), name->value_size());
    return true;
}

// The morph file of an animation file: its extension becomes ".anm"; a name without a directory
// lies beside the model file (unless it climbs or names a drive).
std::string MorphFileOf(const std::string& actionFile, const std::string& modelFile,
                        std::string& directory) {
    // Example: action "walk.act" with model "chars/hero/hero.mdl" gives morph "walk.anm". It has
    // no directory, so directory becomes "chars/hero" and the morph file becomes
    // "chars/hero/walk.anm".
    std::string morph = ReplaceExtension(actionFile, ".anm");
    directory = GetDirectory(morph);
    if (directory.empty()) {
        directory = GetDirectory(modelFile);
        // A name holding ".." or ":" is kept unjoined, yet directory still names the model's
        // folder, where BuildFromGeometry then looks for the config file.
        if (!StringContains(morph, "..") && !StringContains(morph, ":"))
            morph = JoinPathWithSlash(directory, morph);
    }
    return morph;
}

}  // namespace

DeformedSkeletonModel::~DeformedSkeletonModel() {
    ReleaseMorphers();
}

void DeformedSkeletonModel::ReleaseModel(DeformedModel* model) {
    if (!model)
        return;
    // The carrier link is cut before the model goes back to the scene manager.
    model->SetCarrier(nullptr);
    if (SceneManager* scene = Globals::Find(&Globals::GetSceneManager))
        scene->ReleaseEntity(model);
}

void DeformedSkeletonModel::ReleaseMorphers() {
    // Morph models sit in the child list between updates, so the list is emptied before any of
    // them is released.
    DetachChildEntities();
    // The map is moved out and emptied first, so a change to morphers_ made during a release (a
    // ForgetMorpher call, say) cannot disturb this loop.
    auto morphers = std::move(morphers_);
    morphers_.clear();
    for (auto& [name, records] : morphers)
        for (Morpher& record : records) ReleaseModel(record.model);
}

void DeformedSkeletonModel::ForgetMorpher(const DeformedModel* model) {
    for (auto it = morphers_.begin(); it != morphers_.end();) {
        std::erase_if(it->second, [model](const Morpher& m) { return m.model == model; });
        // An animation that has lost its last record is erased, so FindMorphers then gives null
        // for it.
        it = it->second.empty() ? morphers_.erase(it) : std::next(it);
    }
}

void DeformedSkeletonModel::ReleaseToOwnFactory(Globals& globals) {
    if (Factory<DeformedSkeletonModel>* factory = globals.GetDeformedSkeletonModelFactory())
        factory->Release(this);
}

void DeformedSkeletonModel::Reset() {
    ReleaseMorphers();
    fileName_.clear();
    SkeletonModel::Reset();
}

bool DeformedSkeletonModel::LoadGeometry(const std::string& fileName) {
    // The name is kept even when nothing loads, because BuildFromGeometry finds the morph files
    // next to the model through it.
    fileName_ = fileName;
    const GlobalConfigManager* config = Globals::Find(&Globals::GetConfigManager);
    if (config && config->NoModelCreate())
        return true;
    return SkeletonModel::LoadGeometry(fileName);
}

const std::vector<DeformedSkeletonModel::Morpher>* DeformedSkeletonModel::FindMorphers(
    const std::string& animation) const {
    const auto it = morphers_.find(animation);
    return it == morphers_.end() ? nullptr : &it->second;
}

bool DeformedSkeletonModel::AttachMorpher(const std::string& morphFile,
                                          const std::string& animation, const std::string& bone) {
    SceneManager* scene = Globals::Find(&Globals::GetSceneManager);
    DeformedModel* model = scene ? scene->CreateDeformedModel() : nullptr;
    if (!model)
        return false;
    if (!model->LoadGeometry(morphFile) || !model->BuildFromGeometry()) {
        ReleaseModel(model);
        return false;
    }
    // One morpher per animation: the model it had before goes back to the scene.
    std::vector<Morpher>& records = morphers_[animation];
    DetachChildEntities();
    // The old models of this animation are released before the new record replaces them; if the
    // bone check below fails, the animation is left with no morpher at all.
    for (Morpher& old : records) ReleaseModel(old.model);
    records.assign(1, Morpher{model, bone});
    model->SetCarrier(this);
    Skeleton* skeleton = GetSkeleton();
    const std::int32_t index = skeleton ? skeleton->GetBoneIndex(bone) : -1;
    if (index < 0) {
        LogTyped(LOG_ENGINE_INIT, "morpher");
        ReleaseModel(model);
        morphers_.erase(animation);
        return false;
    }
    // Asking for the bone's world matrix marks it (and its ancestors) for evaluation.
    GetBoneWorldMatrix(static_cast<std::uint32_t>(index));
    return true;
}

bool DeformedSkeletonModel::BuildFromGeometry() {
    if (!SkeletonModel::BuildFromGeometry())
        return false;
    const auto* geometry = dynamic_cast<const GeometrySkin*>(GetGeometry());
    // Geometry that is not skinned has no animations to carry morphs; the build still counts as
    // done.
    if (!geometry)
        return true;
    std::string name;
    // The loop ends at the first index for which GetAnimationName gives null; name is filled for
    // each index it accepts.
    for (std::uint32_t i = 0; const Action* action = geometry->GetAnimationName(i, name); ++i) {
        std::string directory;
        const std::string morph = MorphFileOf(action->GetResourceName(), fileName_, directory);
        std::string bone;
        // An animation without its configuration has no morph model; the others still may.
        if (!ReadMorphBone(JoinPathWithSlash(directory, kConfigFileName), bone))
            continue;
        // The result is ignored: a morph file that fails to load or a bone missing from the
        // skeleton only leaves this animation without a morpher.
        AttachMorpher(morph, name, bone);
    }
    return true;
}

void DeformedSkeletonModel::Update(std::uint32_t* counter, float dt, std::uint32_t frameId) {
    // Emptying the child list first means only the morph models of this frame's main action are
    // drawn; those of other animations drop out.
    DetachChildEntities();
    SkeletonModel::Update(counter, dt, frameId);
    const Action* action = GetMainAction();
    Skeleton* skeleton = GetSkeleton();
    if (morphers_.empty() || !action || !skeleton)
        return;
    const std::vector<Morpher>* records = FindMorphers(action->GetName());
    if (!records)
        return;
    for (const Morpher& record : *records) {
        // The bone is looked up by name every frame, and a record whose bone has no state is
        // skipped for this frame.
        const std::int32_t bone = skeleton->GetBoneIndex(record.bone);
        const BoneState* state =
            bone >= 0 ? GetBoneState(static_cast<std::uint32_t>(bone)) : nullptr;
        if (!record.model || !state)
            continue;
        record.model->SetTime(GetMainTime());
        GetBoneWorldMatrix(static_cast<std::uint32_t>(bone));
        // A child entity's placement is relative to this model, so the bone's model-space matrix
        // puts the morph model at the bone's world matrix.
        record.model->SetLocalMatrix(state->modelMatrix);
        AddChildEntity(record.model);
        // dt is 0 because the morph model's time was already set from the main time above, so it
        // does not advance on its own.
        record.model->Update(counter, 0.0f, frameId);
    }
}

}  // namespace Zel
