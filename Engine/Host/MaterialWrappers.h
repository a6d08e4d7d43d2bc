// The host's two roads to a material. IMaterialImplRC is the pooled wrapper of one Material
// (interfaces IShader and IMaterial): passes and textures, pinning, editing from XML text.
// Material proxies are plain heap objects a tool keeps in a table: each holds a reference on its
// material and an apply visitor chosen by the kind of object the material belongs to, so that
// edits keep a character material's own pass words and make its actor rebuild its materials.
//
// Threads: the host thread. IMaterial's texture list, pin and unpin take the main lock; the
// proxies and tables take none.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Core/HostHeldObject.h"
#include "Core/PoolRef.h"
#include "Core/SharedPtr.h"
#include "Entity/Material/HeldMaterial.h"
#include "Entity/Material/Material.h"
#include "Host/RCInterfaceImpl.h"
#include "Interface/IMatProxyTable.h"
#include "Interface/IShader.h"

namespace Zel {

class Actor;
class ActorMaterialLibrary;
class Entity;
class NewActor;
class Pass;

class IMaterialImplRC final : public IObjectImplRC<ZelI::IMaterial, Material, IMaterialImplRC> {
public:
    const char* GetName() override;
    std::int32_t Reserved7() override { return 0; }
    bool Reserved8() override { return false; }
    std::int32_t Reserved9() override { return 0; }
    float Reserved10() override { return 0.0f; }
    float Reserved11() override { return 0.0f; }
    std::uint32_t GetPassCount() override;
    std::uint32_t GetPassTextureCount(std::uint32_t pass) override;
    bool HasPass(std::uint32_t pass) override { return PassAt(pass, "HasPass") != nullptr; }
    ZelI::ITexture* GetPassTexture(std::uint32_t pass, std::uint32_t k) override;
    std::uint32_t CollectTextures(ZelI::ITexture** textures, std::uint32_t max) override;
    void Reserved17() override {}
    std::int32_t Reserved18() override { return 0; }
    std::int32_t Reserved19() override { return 0; }
    std::int32_t Reserved20() override { return 0; }
    float Reserved21() override { return 1.0f; }
    float Reserved22() override { return 1.0f; }
    float Reserved23() override { return 0.0f; }
    std::int32_t Reserved24() override { return 0; }
    std::int32_t Reserved25() override { return 0; }
    float Reserved26() override { return 1.0f; }
    void Reserved27() override {}
    bool HasBlendedPass() override;
    bool Reserved29() override { return false; }
    void Pin() override;
    // The manager's own reference is never given away: at a count of 1 nothing changes (logged).
    void Unpin() override;
    std::int32_t GetRefCount() override;
    // Nothing without pass i or its k-th stage holding a texture.
    void SetPassTexture(std::uint32_t pass, std::uint32_t k, ZelI::ITexture* texture) override;
    bool LoadFromXmlText(const char* text, const char* name) override;

protected:
    // The host's release is the material's own release (Material::Release).
    void DetachStep(Material* material) override { material->Release(); }

private:
    // The bound material; null, with one logged error naming the operation, when there is none.
    // The wrapper holds no reference of its own (the host pins explicitly), so a purge that
    // deletes the material leaves the host's wrapper unbound: say so rather than answer 0
    // silently.
    Material* Live(const char* operation) const;
    // Pass i of the bound material; null (without the material's past-the-end log, since the
    // host asks freely) when there is none.
    Pass* PassAt(std::uint32_t pass, const char* operation) const;
};

ZelI::IShader* BindMaterialInterface(RCInterfaceCarrier<ZelI::IShader>* carrier);

// How a proxy's edits reach its material; one per proxy, chosen by the kind of the object the
// material belongs to. Every operation answers 1 unless it says otherwise.
class IMatApplyVisitor {
public:
    virtual ~IMatApplyVisitor() = default;
    // target takes source's definition.
    virtual std::int32_t Apply(Material& target, Material& source) = 0;
    // target takes the definition of the first element of the XML text (a "SHADER" element),
    // read into a private material that first takes the pass words target keeps
    // (CopyPassStates); answers whether it parsed. 0, changing nothing, without an element.
    std::int32_t ApplyXmlText(const char* text, Material& target);
    // giver: the serial id of the object whose proxies the tool edits through, none for a
    // material the tool added itself (Material::SetEditorColorFactor).
    virtual std::int32_t SetEditorColor(Material& material, bool enabled, float red, float green,
                                        float blue, std::optional<std::uint32_t> giver) = 0;
    // The newly read material takes the pass words it must keep from the one it replaces.
    virtual std::int32_t CopyPassStates(Material& fresh, const Material& reference) = 0;
};

// Plain objects (models, levels, materials a tool added): the new passes are unskinned.
class CommonMatApplyVisitor : public IMatApplyVisitor {
public:
    std::int32_t Apply(Material& target, Material& source) override;
    std::int32_t SetEditorColor(Material& material, bool enabled, float red, float green,
                                float blue, std::optional<std::uint32_t> giver) override;
    std::int32_t CopyPassStates(Material& fresh, const Material& reference) override;
};

// A character's materials: skinned, with the vertex program of the one replaced.
class ChrMatApplyVisitor final : public CommonMatApplyVisitor {
public:
    std::int32_t CopyPassStates(Material& fresh, const Material& reference) override;
};

// An actor's body-part copies: the copies of the material's name in the actor's part and cloth
// maps take the edit (cloth copies keep their own pass words) and the actor rebuilds its
// materials. Without an owner, edits do nothing.
class ActorMatApplyVisitor : public CommonMatApplyVisitor {
public:
    explicit ActorMatApplyVisitor(Actor* owner) : owner_(owner) {}
    std::int32_t Apply(Material& target, Material& source) override;
    std::int32_t SetEditorColor(Material& material, bool enabled, float red, float green,
                                float blue, std::optional<std::uint32_t> giver) override;
    // The four pass words around the vertex flags of the reference's first pass, in every pass.
    std::int32_t CopyPassStates(Material& fresh, const Material& reference) override;

protected:
    // The owner's copies.
    virtual const ActorMaterialLibrary& Copies() const;
    // Whether a material of a name the part map lacks takes the edit itself.
    virtual bool AppliesToUncopied() const { return true; }
    Actor* Owner() const { return owner_; }

private:
    Actor* owner_;  // not owned
};

class NewActorMatApplyVisitor final : public ActorMatApplyVisitor {
public:
    explicit NewActorMatApplyVisitor(NewActor* owner);

protected:
    const ActorMaterialLibrary& Copies() const override;
    bool AppliesToUncopied() const override { return false; }
};

// The proxy kinds the library makes: the materials of a model or level, and a material a tool
// added to a table.
constexpr std::int32_t kModelMaterialProxyKind = 5;
constexpr std::int32_t kAddedMaterialProxyKind = 2;

// The visitor of a proxy kind: 1 character, 3 NewActor, 4 actor, anything else common. owner is
// the actor of kinds 3 and 4 (a NewActor for 3), otherwise unused.
std::unique_ptr<IMatApplyVisitor> MakeMatApplyVisitor(std::int32_t kind, Actor* owner);

class IMatProxyImpl final : public ZelI::IMatProxy {
public:
    // giver: the serial id of the object whose materials the proxy edits, none for a material a
    // tool added itself; giverObject: that object, when it is a scene entity.
    IMatProxyImpl(Material* material, std::unique_ptr<IMatApplyVisitor> visitor,
                  std::optional<std::uint32_t> giver = std::nullopt, Entity* giverObject = nullptr);
    ~IMatProxyImpl() override;
    IMatProxyImpl(const IMatProxyImpl&) = delete;
    IMatProxyImpl& operator=(const IMatProxyImpl&) = delete;

    // Without a material (the renderer deleted): an empty text, 0. The names answered are the
    // proxy's own copies, readable until its table is released: a name of the material or of a
    // texture it draws changes or goes with the material's edits, its character's rebuilt
    // textures and the renderer's deletion.
    const char* GetName() override { return Kept(material_ ? material_->GetName() : ""); }
    const char* GetResourceName() override {
        return Kept(material_ ? material_->CResource::GetName() : "");
    }
    std::int32_t GetRefCount() override { return material_ ? material_->GetRefCount() : 0; }
    std::int32_t CopyFrom(ZelI::IMatProxy* source) override;
    std::int32_t ApplyXmlText(const char* text) override;
    std::int32_t SetEditorColor(std::int32_t flag, float red, float green, float blue) override;
    std::uint32_t GetPassVertexFlags(std::int32_t pass) override;
    std::uint32_t GetPassVertexWord(std::int32_t pass) override;
    std::uint32_t GetPassCount() override { return material_ ? material_->GetPassCount() : 0; }
    std::int32_t GetPassDescription(std::int32_t pass, ZelI::PassDescription* out) override;
    std::uint32_t ReloadTextures() override;
    std::uint32_t GetPassTextureCount(std::int32_t pass) override;
    const char* GetStageTextureName(std::int32_t pass, std::int32_t stage) override;

    Material* GetMaterial() const { return material_.Get(); }
    // Gives the material back; the proxy is then a proxy of no material.
    void LetGoOfMaterial() { material_.Reset(); }

private:
    // Pass i, or the last pass for a negative i; null past the end or without passes.
    Pass* PassOrLast(std::int32_t pass) const;
    // Pass i; null for a negative i or past the end.
    Pass* PassAt(std::int32_t pass) const;
    // The proxy's lasting copy of the text. Host code on the loading thread may read the proxy
    // while the host's thread does.
    const char* Kept(const std::string& text) {
        const std::lock_guard<std::mutex> guard(keptLock_);
        return keptNames_.insert(text).first->c_str();
    }
    // The material an edit named operation may change: null without one, and null (logged) once
    // the object the proxy was taken from has been released, even when its pool has handed it out
    // again: what a tool changes through it would stay on a material that the object's
    // successors, or every later object drawn with the same material, are drawn with.
    Material* Editable(const char* operation) const;
    // give() puts a new definition into the target; given through an object's proxies, the
    // target keeps the definition before for when that object goes (Material::
    // RecordDefinitionGiver). Answers what give() answered; 0, the definition before put back,
    // when that object was released while the definition loaded.
    std::int32_t GiveDefinition(Material& target, const std::function<std::int32_t()>& give);

    HeldMaterial material_;
    // Every name handed out, one per distinct text.
    std::set<std::string, std::less<>> keptNames_;
    std::mutex keptLock_;
    std::unique_ptr<IMatApplyVisitor> visitor_;
    std::optional<std::uint32_t> giver_;
    PoolRef<Entity> giverObject_;
};

// Host-held: when the renderer goes, every proxy of the table gives its material back and then
// answers as a proxy of no material.
class IMatProxyTableImpl final : public ZelI::IMatProxyTable, public HostHeldObject {
public:
    IMatProxyTableImpl() = default;
    ~IMatProxyTableImpl() override;
    IMatProxyTableImpl(const IMatProxyTableImpl&) = delete;
    IMatProxyTableImpl& operator=(const IMatProxyTableImpl&) = delete;

    void Release() override { delete this; }
    std::int32_t GetCount() override { return std::int32_t(proxies_.size()); }
    ZelI::IMatProxy* GetAt(std::int32_t index) override;
    std::int32_t Add(ZelI::IMaterial* material) override;
    void LetGoOfRenderer() override;

    // A proxy of the material with the kind's visitor, unless a proxy of a material of the same
    // name is already here (0). Null adds nothing (0). giver and giverObject as IMatProxyImpl's.
    std::int32_t Add(Material* material, std::int32_t kind, Actor* owner,
                     std::optional<std::uint32_t> giver = std::nullopt,
                     Entity* giverObject = nullptr);

private:
    std::vector<IMatProxyImpl*> proxies_;  // owned
};

// A new table (the caller's, given back through Release) with a proxy of the given kind for each
// material, the first of each name. giver and giverObject as IMatProxyImpl's.
ZelI::IMatProxyTable* NewMaterialProxyTable(const std::vector<Material*>& materials,
                                            std::int32_t kind, Actor* owner = nullptr,
                                            std::optional<std::uint32_t> giver = std::nullopt,
                                            Entity* giverObject = nullptr);

}  // namespace Zel
