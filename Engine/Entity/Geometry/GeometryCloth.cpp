/*
 * Loads cloth geometry in one of two ways: from a binary chunk file for the body-part kind, or
 * from an XML description whose Cloth element names an ASE mesh file, a shader and physical
 * parameters. LoadImpl reads the description and hands the mesh file to LoadClothMesh.
 * LoadClothMesh sorts the scene's objects by name into cloth meshes, attachment boxes and bound
 * spheres. Every box must give its attachment point before any cloth mesh gets BuildAttachments.
 * The skeleton set through SetSkeletonName gives the bound spheres their parent bones, and
 * UnloadImpl recycles those spheres and clears the points.
 */
#include "Entity/Geometry/GeometryCloth.h"

#include <charconv>
#include <cstdlib>
#include <cstring>

#include "Core/ChunkStream.h"
#include "Core/GlobalConfigManager.h"
#include "Core/Globals.h"
#include "Core/IZelFileStream.h"
#include "Core/LogDispatch.h"
#include "Core/PathUtils.h"
#include "Core/StreamFactory.h"
#include "Core/XmlElements.h"
#include "Entity/Geometry/Ase/AseObject.h"
#include "Entity/Geometry/Ase/AseReader.h"
#include "Entity/Geometry/Ase/AseScene.h"
#include "Entity/Geometry/ClothMeshData.h"
#include "Entity/Geometry/GeometryKind.h"
#include "Entity/Geometry/IOClothBin.h"
#include "Entity/Geometry/MeshSerializer.h"
#include "Entity/Geometry/ModelDescriptionParser.h"
#include "Entity/Geometry/Skeleton.h"
#include "Entity/Geometry/SkeletonManager.h"
#include "Entity/Geometry/StreamHolder.h"
#include "Entity/Geometry/TransformMath.h"
#include "Physics/BoundSphere.h"

namespace Zel {

namespace {

// The parameters' attribute names, in the order of ClothMeshData::Param.
constexpr const char* kParamNames[ClothMeshData::PARAM_COUNT] = {
    "BENDING", "DAMPING", "DENSITY", "FRICTION", "STRETCH", "THICKNESS", "WEIGHTSCALE"};

// The leading number of the text in the C locale, 0 when there is none (as atof answers).
float LeadingFloat(const char* text) {
    while (*text == ' ' || *text == '\t') ++text;
    // std::from_chars accepts neither leading blanks nor a plus sign, so the loop above and this
    // skip remove them; a minus sign it reads itself.
    if (*text == '+')
        ++text;
    float value = 0.0f;
    // When nothing parses, from_chars leaves value untouched, so the answer is 0; trailing text is
    // ignored, e.g. " +2.5kg" gives 2.5.
    std::from_chars(text, text + std::strlen(text), value);
    return value;
}

// False for an object without a name; the match is case-sensitive and may sit anywhere in the
// name.
bool NameHas(const AseObject& o, const char* part) {
    return o.name && o.name->find(part) != std::string::npos;
}

// Elements 12 to 14 of the node matrix, which under the row-vector convention used below are the
// translation row, i.e. the object's position.
const float* Pivot(const AseObject& o) {
    return o.nodeMatrix + 12;
}

}  // namespace

GeometryCloth::GeometryCloth(CResourceManager* manager, std::string_view name,
                             std::string_view group, std::uint32_t handle)
    : Geometry(manager, name, group, handle) {}

// The qualified call runs the cloth's own unload (spheres recycled, points cleared) before the
// base destructor; the empty name then goes to the skeleton manager's ReplaceShared, or only drops
// the pointer when there is no manager.
GeometryCloth::~GeometryCloth() {
    GeometryCloth::UnloadImpl();
    SetSkeletonName("");
}

std::unique_ptr<Mesh> GeometryCloth::CreateMesh(const std::string& name) {
    return std::make_unique<ClothMeshData>(this, name);
}

void GeometryCloth::SetSkeletonName(const std::string& name) {
    skeletonName_ = name;
    // The name is kept even without a manager; the skeleton pointer is then only cleared, so
    // spheres built later get no parent bone.
    SkeletonManager* skeletons = Globals::Find(&Globals::GetSkeletonManager);
    if (skeletons)
        skeletons->ReplaceShared(skeleton_, name);
    else
        skeleton_ = nullptr;
}

void GeometryCloth::UnloadImpl() {
    // Each sphere goes back through Recycle before the list is cleared; null entries are skipped.
    for (BoundBase* shape : bounds_)
        if (shape)
            shape->Recycle();
    bounds_.clear();
    points_.clear();
    flagWord_ = 0;
    Geometry::UnloadImpl();
}

bool GeometryCloth::LoadImpl() {
    std::string path = GetLoadPath();
    const std::uint32_t kind = GetGeometryKindByName(path);
    // The binary cloth kind is not read here and fails the load.
    if (kind == GEOMETRY_KIND_CL3)
        return false;
    // A body-part path is read as a chunk file by the cloth binary reader, under TryRoad.
    if (kind == GEOMETRY_KIND_BODY_PART) {
        const auto binary = [&] {
            return ReadChunkFile(path, [&](IZelStream* stream) {
                return IOGeometryClothBin::Read(*this, stream, path);
            });
        };
        return TryRoad(binary);
    }
    const GlobalConfigManager* config = Globals::Find(&Globals::GetConfigManager);
    if (config && config->PreferBinaryFiles())
        path = ReplaceExtension(path, ".cl3");
    std::string meshFile, shader;
    bool described = false;
    // Every parameter defaults to 1 and keeps that value when the Params element or its attribute
    // is missing.
    float params[ClothMeshData::PARAM_COUNT] = {1, 1, 1, 1, 1, 1, 1};
    const bool opened = WithXmlDocument(path, [&](const TiXmlDocument& document) {
        const XmlNode* cloth =
            XmlChildElementByName(XmlChildElementByName(&document, "Root"), "Cloth");
        const char* mesh = XmlAttributeValue(cloth, "MESH");
        const char* material = XmlAttributeValue(cloth, "SHADER");
        // Both MESH and SHADER are needed; with either missing, nothing else is read.
        if (!mesh || !material)
            return true;
        described = true;
        meshFile = mesh;
        shader = material;
        // Attribute kParamNames[p] fills params[p]; e.g. DAMPING="0.3" sets params[1] to 0.3 and
        // the others stay 1.
        if (const XmlNode* values = XmlChildElementByName(cloth, "Params"))
            for (int p = 0; p < ClothMeshData::PARAM_COUNT; ++p)
                if (const char* text = XmlAttributeValue(values, kParamNames[p]))
                    params[p] = LeadingFloat(text);
        return true;
    });
    if (!opened)
        return false;
    // A description without its cloth element or attributes is an empty cloth geometry.
    if (!described)
        return true;
    // The mesh file is named relative to the description's directory.
    const std::string meshPath = GetDirectory(path) + "/" + meshFile;
    // Only the weight scale goes in now, because LoadClothMesh sets it on each mesh before Build;
    // the other parameters are set afterwards.
    if (!TryRoad([&] { return LoadClothMesh(meshPath, params[ClothMeshData::WEIGHT_SCALE]); }))
        return false;
    // The shader and all parameters reach every cloth mesh; meshes of other types are skipped.
    for (std::uint32_t m = 0; m < GetMeshCount(); ++m) {
        auto* cloth = dynamic_cast<ClothMeshData*>(GetMesh(m));
        if (!cloth)
            continue;
        cloth->SetMaterialName(shader);
        for (int p = 0; p < ClothMeshData::PARAM_COUNT; ++p)
            cloth->SetParam(static_cast<ClothMeshData::Param>(p), params[p]);
    }
    return true;
}

bool GeometryCloth::LoadClothMesh(const std::string& meshPath, float weightScale) {
    std::unique_ptr<AseScene> scene = LoadAseScene(meshPath, 1.0f, true);
    // A scene that does not read, or has no objects, fails the load.
    if (!scene || scene->objects.empty())
        return false;
    const TextureRect rect = GetTextureRect(kNoPartIndex);
    std::vector<const AseObject*> boxes, bounds;
    std::uint32_t clothCount = 0;
    for (const auto& owned : scene->objects) {
        const AseObject& o = *owned;
        // The first match wins. An object counts as cloth only if it has vertices and faces and a
        // ClothMesh_ or clothmesh_ name; otherwise BoxCloth_ and then Bound_ are tried.
        if (!o.vertices.empty() && !o.faces.empty() &&
            (NameHas(o, "ClothMesh_") || NameHas(o, "clothmesh_"))) {
            // The weight scale is set before Build, and a mesh that fails to build is removed
            // again.
            auto* cloth = static_cast<ClothMeshData*>(AddMeshAt(clothCount++));
            cloth->SetParam(ClothMeshData::WEIGHT_SCALE, weightScale);
            if (!cloth->Build(o, *scene, skeletonName_, kNoPartIndex, rect.atlas)) {
                RemoveMesh(cloth);
                continue;
            }
            // The sort key comes from the cloth id in the object's name.
            cloth->SetSortKey(ClothIdOfName(*o.name));
        } else if (NameHas(o, "BoxCloth_")) {
            boxes.push_back(&o);
        } else if (NameHas(o, "Bound_")) {
            bounds.push_back(&o);
        }
    }
    // Without a single cloth object the load fails, whatever boxes or bounds were found.
    if (clothCount == 0) {
        LogTyped(LOG_ENGINE_INIT, "未发现任何ClothMesh, %s", meshPath.c_str());
        return false;
    }
    // Each box gives one attachment point: its vertex with the smallest ClothDistance to the box's
    // pivot, the first one on ties. A box without vertices gives none.
    for (const AseObject* box : boxes) {
        float best = 9999999.0f;
        const AseObject::Float3* nearest = nullptr;
        for (const AseObject::Float3& v : box->vertices) {
            const float d = ClothDistance(v.data(), Pivot(*box));
            if (d < best) {
                best = d;
                nearest = &v;
            }
        }
        if (nearest)
            points_.push_back(*nearest);
    }
    const Skeleton* skeleton = static_cast<const Skeleton*>(skeleton_);
    for (const AseObject* bound : bounds) {
        // A bound becomes a sphere only if it has a parent object, a parent name of at least two
        // characters, "_Sphere" in its name and a vertex; any other bound is dropped silently.
        if (!bound->parent || !bound->parentName || bound->parentName->size() < 2 ||
            !NameHas(*bound, "_Sphere") || bound->vertices.empty())
            continue;
        BoundSphere* sphere = AcquireBoundSphere();
        if (!sphere)
            continue;
        const std::string& quoted = *bound->parentName;
        // The parent name is stored with quotes, so its first and last characters are cut: the
        // 7-character "Bip01" with its quotes looks up bone Bip01. Without a skeleton there is no
        // parent bone.
        sphere->SetParentBone(skeleton ? skeleton->FindBone(quoted.substr(1, quoted.size() - 2))
                                       : nullptr);
        sphere->SetIdentifier(static_cast<std::uint32_t>(kNoPartIndex));
        // The radius is the distance from the pivot to the sphere object's first vertex.
        sphere->SetRadius(ClothDistance(Pivot(*bound), bound->vertices.front().data()));
        // Row vectors: the object's world matrix is its local one times the parent's.
        float local[16];
        // Multiplying by the parent's inverse leaves the sphere's transform relative to its parent
        // object.
        MultiplyMatrices4(bound->nodeMatrix, bound->parent->inverseNodeMatrix, local);
        sphere->SetLocalTransform(local);
        bounds_.push_back(sphere);
    }
    // Attachments are built only now, with the points of every box, once all meshes exist.
    for (std::uint32_t m = 0; m < GetMeshCount(); ++m)
        if (auto* cloth = dynamic_cast<ClothMeshData*>(GetMesh(m)))
            cloth->BuildAttachments(points_);
    return true;
}

}  // namespace Zel
