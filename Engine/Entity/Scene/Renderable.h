// What the frame pipeline draws: the render queue stores renderables, asks them for their
// material, bounds and sort key, and has them fill the render operation record they embed for
// each pass before the render system draws it. Sub-entities, decals, particles and blob shadows
// are renderables. Host thread.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "Device/RenderOperation.h"
#include "Entity/Geometry/SkinPose.h"

namespace Zel {

class AABB;
class IndexData;
class Level;
class Material;
class Pass;
class VertexData;

// The colours the host gave a piece's draws as they stood when the piece was queued: its tint
// (the model's diffuse colour), its owner's highlight and its colour shift. The render queue
// files them with the piece's placement, so that a colour the host changes before the draw shows
// from the next frame, as a move does.
struct FiledColours {
    bool valid = false;  // false: the piece draws with its colours as they are now
    float tint[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    bool highlighted = false;
    float highlight[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float shift[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float shiftRatio = 0.0f;
};

// What the frame filed of a piece when it queued it, which the piece's draws take in place of
// what it shows now. A view: it owns nothing, and what it reads is the render queue's.
struct FiledLook {
    SkinPose pose;  // unset: posed by its bones as they are now
    // The morph key (morphed false: its model's key as it is now).
    bool morphed = false;
    std::uint32_t morphKey = 0;
    float morphTime = 0.0f;
    std::span<const float> shape;            // empty: drawn in its shape as it is now
    const FiledColours* colours = nullptr;  // null: coloured as it is now
};

class Renderable {
public:
    Renderable() = default;
    virtual ~Renderable() = default;
    Renderable(const Renderable&) = delete;
    Renderable& operator=(const Renderable&) = delete;

    // The material the piece draws with (not owned), or null.
    virtual Material* GetMaterial() = 0;
    virtual void SetMaterial(Material* material) = 0;
    virtual IndexData* GetIndexData() const = 0;
    // Two pieces of one mesh answer the same vertex data.
    virtual VertexData* GetVertexData() const = 0;
    // 16 floats, valid until the owner moves.
    virtual const float* GetWorldMatrix() = 0;
    // Recomputes and answers the world box.
    virtual const AABB& GetBoundingBox() = 0;
    // The world box as last computed.
    virtual const AABB& GetStoredBox() const = 0;
    // The record filled for the material's first pass; null for a piece without one.
    virtual RenderOperation* GetRenderOperation() { return nullptr; }
    // Fills the record for a pass with the piece's group `group` (0-based among the groups that
    // draw) and answers how many groups draw; 0 when nothing is to be drawn. A draw calls it with
    // group 0, 1, ... up to the answer, drawing after each fill.
    virtual std::uint32_t FillRenderOperation(Pass* pass, std::uint32_t group) = 0;
    virtual std::uint32_t GetRenderMark() const = 0;
    virtual void SetRenderMark(std::uint32_t value) = 0;
    virtual std::uint32_t GetCounter() const = 0;
    virtual void SetCounter(std::uint32_t value) = 0;
    // The owner node's state bit 256 (false without an owner).
    virtual bool IsOwnerMarked() const = 0;
    // Whether the host released the owner while the frame still held the piece: the piece stays
    // alive until the frame lets go of it, but is not drawn again.
    virtual bool IsOwnerReleased() const { return false; }
    // The level whose piece this is, or null (a piece of any other kind, or of a level released
    // while the frame held the piece).
    virtual Level* GetOwningLevel() const { return nullptr; }
    virtual std::uint32_t GetUserWord() const = 0;
    virtual void SetUserWord(std::uint32_t value) = 0;
    // The transparent sort scales depths by it (a sub-entity answers its material's key).
    virtual std::int32_t GetSortKey() const = 0;
    virtual std::uint32_t GetRenderKind() const = 0;
    RenderOperation* GetRenderOperationRecord() { return &record_; }
    RenderOperation* GetRenderOperationRecordForPass() { return &record_; }
    // The render queue's note of where it filed the piece's placement: the filing session (0:
    // none) and the index of the placement in it.
    std::uint64_t GetPlacedIn() const { return placedIn_; }
    std::uint32_t GetPlacedAt() const { return placedAt_; }
    void SetPlaced(std::uint64_t session, std::uint32_t index) {
        placedIn_ = session;
        placedAt_ = index;
    }
    // The pose of a skinned piece as it stands now (its model's bone states); unset for a piece
    // that no bones pose. The render queue files a copy of it with the piece's placement.
    virtual SkinPose GetPose() const { return {}; }
    // The key index and time a morph model's piece shows now (its model's); false for a piece no
    // morph shapes. The render queue files them with the piece's placement.
    virtual bool GetMorphKey(std::uint32_t& /*keyIndex*/, float& /*time*/) const { return false; }
    // The shape the piece's mesh is rewritten with by its model's updates (a cloth's posed
    // vertices), good until the model's next update; empty for a piece drawn from data no update
    // rewrites. The render queue files a copy of it with the piece's placement.
    virtual std::span<const float> GetShape() const { return {}; }
    // The piece's colours as they are now; none (valid false) for a piece the host gives no
    // colours. The render queue files a copy of them with the piece's placement.
    virtual FiledColours GetColours() const { return {}; }
    // What the frame filed for the piece, given while a draw fills its operation, which poses,
    // keys, shapes and colours the piece by it; a default look (after the draw) leaves the piece
    // drawn as it is now.
    void SetFiledLook(const FiledLook& look) { filed_ = look; }
    const FiledLook& GetFiledLook() const { return filed_; }

protected:
    RenderOperation record_;

private:
    std::uint64_t placedIn_ = 0;
    std::uint32_t placedAt_ = 0;
    FiledLook filed_;
};

}  // namespace Zel
