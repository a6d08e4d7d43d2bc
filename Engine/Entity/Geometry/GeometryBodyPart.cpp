/*
 * Loads, sizes, empties and queries body-part geometries, and maps texture rows to atlas
 * rectangles. LoadImpl reads the part file through IOGeometryBodyPartBin into the part's skins,
 * images, texture entries and link records; a failed read empties the part again, and a successful
 * one may go on to load separate image files and rename the skins' meshes. On the host thread,
 * MatchPartRule picks the current skin and image from the parts worn in other slots, and FindImage
 * decodes an image again when its pixels were unloaded. The three classes differ in their
 * rectangle table and in how an image is reloaded.
 */
#include "Entity/Geometry/GeometryBodyPart.h"

#include <cstdio>

#include "Core/CResourceManager.h"
#include "Core/ChunkStream.h"
#include "Core/Globals.h"
#include "Core/IZelFileStream.h"
#include "Core/IZelStream.h"
#include "Core/PathUtils.h"
#include "Core/StreamFactory.h"
#include "Core/TextureScale.h"
#include "Entity/Geometry/GeometrySkin.h"
#include "Entity/Geometry/IOBodyPartBin.h"
#include "Entity/Geometry/ReaderReports.h"
#include "Entity/Geometry/SkeletonManager.h"
#include "Entity/Geometry/StreamHolder.h"
#include "Entity/Image/Image.h"

namespace Zel {

namespace {

// The parts' rows; the cloth companions' rows 9-17 repeat rows 0-8, except row 16's wider
// rectangle.
constexpr TextureRect kPartRows[9] = {
    {{0, 0, 1, 1}, {0, 0, 1, 1}},
    {{0, 0.5f, 0.5f, 0.5f}, {0, 0, 1, 1}},
    {{0, 0.5f, 0.5f, 0.5f}, {0, 0, 1, 1}},
    {{0, 0.25f, 0.5f, 0.25f}, {0, 0, 1, 1}},
    {{0.5f, 0.5f, 0.5f, 0.5f}, {0, 0, 1, 1}},
    {{0, 0, 0.375f, 0.25f}, {0, 0, 0.75f, 1}},
    {{0.5f, 0.25f, 0.5f, 0.25f}, {0, 0, 1, 1}},
    {{0.375f, 0, 0.25f, 0.25f}, {0, 0, 1, 1}},
    {{0.625f, 0, 0.375f, 0.25f}, {0, 0, 0.75f, 1}},
};
// Row 16 keeps row 7's x and y but is 0.5 wide instead of 0.25, so BodyTextureRect18 tests for it
// before folding cloth rows onto part rows.
constexpr TextureRect kRow16 = {{0.375f, 0, 0.5f, 0.25f}, {0, 0, 1, 1}};

// The ".bp4" table, used by BodyTextureRect9; it has no cloth rows, so rows 9 and above fall back
// to row 0.
constexpr TextureRect kRows9[9] = {
    {{0, 0, 1, 1}, {0, 0, 1, 1}},
    {{0, 0.5f, 0.5f, 0.5f}, {0, 0, 1, 1}},
    {{0, 0.5f, 0.5f, 0.5f}, {0, 0, 1, 1}},
    {{0.5f, 0.75f, 0.5f, 0.25f}, {0, 0, 1, 1}},
    {{0, 0, 0.5f, 0.5f}, {0, 0, 1, 1}},
    {{0.5f, 0, 0.5f, 0.125f}, {0, 0, 1, 1}},
    {{0.5f, 0.125f, 0.5f, 0.625f}, {0, 0, 1, 1}},
    {{0.5f, 0.125f, 0.5f, 0.625f}, {0, 0, 1, 1}},
    {{0.5f, 0.125f, 0.5f, 0.625f}, {0, 0, 1, 1}},
};

// Any row outside the table, negative or too large, gives row 0; for example row 9 in a 9-row
// table is row 0.
template <std::size_t N>
TextureRect RowOf(const TextureRect (&table)[N], std::int32_t row) {
    return row >= 0 && static_cast<std::size_t>(row) < N ? table[row] : table[0];
}

// The body part worn in the slot, or null when the slot is outside the table or holds none.
const GeometryBodyPart* PartIn(const std::vector<const Geometry*>& worn, std::uint32_t slot) {
    if (slot >= worn.size() || !worn[slot] || worn[slot]->GetClassId() != ClassId::GeometryBodyPart)
        return nullptr;
    return static_cast<const GeometryBodyPart*>(worn[slot]);
}

// Slot A must hold a body part with id A. When slot B has no condition (at or above kNoSlot, or id
// B is kAnyId), that alone matches. Otherwise the record also matches when slot B holds no body
// part; it fails only when B holds a part with a different id.
bool Matches(const PartLinkRecord& r, const std::vector<const Geometry*>& worn) {
    const GeometryBodyPart* a = PartIn(worn, r.slotA);
    if (!a || a->GetPartId() != r.idA)
        return false;
    if (r.slotB >= PartLinkRecord::kNoSlot || r.idB == PartLinkRecord::kAnyId)
        return true;
    const GeometryBodyPart* b = PartIn(worn, r.slotB);
    return !b || b->GetPartId() == r.idB;
}

}  // namespace

// Row 16 is taken first. Other cloth rows 9-17 fold onto part rows, so row 14 becomes row 5.
// Anything else outside 0-8, such as -1 or 18, reaches RowOf and gives row 0.
TextureRect BodyTextureRect18(std::int32_t row) {
    if (row == 16)
        return kRow16;
    if (row >= 9 && row < static_cast<std::int32_t>(GeometryBodyPart::kSlotCount))
        row -= 9;
    return RowOf(kPartRows, row);
}

TextureRect BodyTextureRect9(std::int32_t row) {
    return RowOf(kRows9, row);
}

GeometryBodyPart::GeometryBodyPart(CResourceManager* manager, std::string_view name,
                                   std::string_view group, std::uint32_t handle)
    : Geometry(manager, name, group, handle) {}

GeometryBodyPart::~GeometryBodyPart() {
    // The qualified call runs this class's unload, so skins, images and the shared skeleton are
    // released.
    GeometryBodyPart::UnloadImpl();
}

std::uint32_t GeometryBodyPart::CalculateSize() {
    // The result is also stored through SetSizeField. The manager's accounting reads it, which is
    // why UnloadImages recomputes it.
    std::uint32_t size = kBaseSize;
    for (auto& [name, skin] : skins_) size += skin->CalculateSize();
    for (auto& [name, image] : images_) size += image->GetSize();
    SetSizeField(size);
    return size;
}

bool GeometryBodyPart::LoadImpl() {
    const bool ok = ReadPartFile();
    // Only ".bp3" parts flagged as having images load separate image files here; GeometryBodyPart5
    // overrides this step to load them always.
    if (ok && hasImages_)
        LoadImages();
    return ok;
}

bool GeometryBodyPart5::LoadImpl() {
    const bool ok = ReadPartFile();
    if (ok)
        LoadImages();
    return ok;
}

bool GeometryBodyPart::ReadPartFile() {
    // Both the chunk reader and the part reader are given the current load path, which the loaders
    // may have set to a file other than the resource name.
    if (ReadChunkFile(GetLoadPath(), [this](IZelStream* stream) {
            return IOGeometryBodyPartBin::Read(*this, stream, GetLoadPath());
        }))
        return true;
    // A part that failed keeps nothing of what was read before the failure.
    ClearContent();
    // Only the base unload runs after ClearContent, so the owner id, shared skeleton and
    // has-images flag stay as they were before the read.
    Geometry::UnloadImpl();
    return false;
}

void GeometryBodyPart::ClearContent() {
    // Skins and images are unloaded before the maps destroy them. Clearing the cached default and
    // current pointers keeps them from pointing at freed objects.
    for (auto& [name, skin] : skins_) skin->Unload();
    skins_.clear();
    for (auto& [name, image] : images_) image->Unload();
    images_.clear();
    textures_.clear();
    links_.clear();
    defaultSkinName_.clear();
    defaultImageName_.clear();
    currentSkinName_.clear();
    currentImageName_.clear();
    defaultSkin_ = currentSkin_ = nullptr;
    defaultImage_ = currentImage_ = nullptr;
    figureKind_ = 0;
}

void GeometryBodyPart::UnloadImpl() {
    ClearContent();
    if (sharedSkeleton_) {
        // When no skeleton manager is found, the reference is not released there, but the pointer
        // is still cleared.
        if (SkeletonManager* skeletons = Globals::Find(&Globals::GetSkeletonManager))
            skeletons->ReleaseShared(sharedSkeleton_);
        sharedSkeleton_ = nullptr;
    }
    hasImages_ = false;
    Geometry::UnloadImpl();
}

void GeometryBodyPart::UnloadImages() {
    // The images are unloaded but stay in the map, so FindImage can reload them later.
    for (auto& [name, image] : images_) image->Unload();
    // The manager counts the bytes of loaded resources: the old size leaves, the new one comes.
    CResourceManager* manager = IsLoaded() ? GetManager() : nullptr;
    if (manager)
        manager->OnUnloaded(this, IsInGarbage());
    CalculateSize();
    if (manager)
        manager->OnLoaded(this);
}

void GeometryBodyPart::SetSharedSkeleton(const std::string& name) {
    // Does nothing when no skeleton manager can be found.
    if (SkeletonManager* skeletons = Globals::Find(&Globals::GetSkeletonManager))
        skeletons->ReplaceShared(sharedSkeleton_, name);
}

TextureRect GeometryBodyPart::GetTextureRect(std::int32_t row) const {
    return BodyTextureRect18(row);
}

TextureRect GeometryBodyPart4::GetTextureRect(std::int32_t row) const {
    return BodyTextureRect9(row);
}

TextureRect GeometryBodyPart5::GetTextureRect(std::int32_t row) const {
    return BodyTextureRect18(row);
}

GeometrySkin* GeometryBodyPart::AddSkin(const std::string& name) {
    if (skins_.count(name))
        return nullptr;
    // Skins and images are created with no manager and owned only by this part's maps.
    auto skin = std::make_unique<GeometrySkin>(nullptr, name, "GeometrySkin", 0);
    GeometrySkin* out = skin.get();
    skins_.emplace(name, std::move(skin));
    return out;
}

Image* GeometryBodyPart::AddImage(const std::string& name) {
    if (images_.count(name))
        return nullptr;
    auto image = std::make_unique<Image>(nullptr, name, "Image", 0);
    Image* out = image.get();
    images_.emplace(name, std::move(image));
    return out;
}

bool GeometryBodyPart::AddTextureEntry(const std::string& name, const BodyTextureEntry& entry) {
    return textures_.emplace(name, entry).second;
}

GeometrySkin* GeometryBodyPart::FindSkin(const std::string& name) const {
    if (name.empty())
        return nullptr;
    const auto it = skins_.find(name);
    return it == skins_.end() ? nullptr : it->second.get();
}

Image* GeometryBodyPart::FindImage(const std::string& name) {
    const auto it = images_.find(name);
    if (it == images_.end())
        return nullptr;
    // Runs on every lookup; an image that is still loaded makes ReloadImage return at once.
    ReloadImage(*it->second);
    return it->second.get();
}

const std::string* GeometryBodyPart::ImageKey(const Image& image) const {
    for (const auto& [name, held] : images_)
        if (held.get() == &image)
            return &name;
    return nullptr;
}

BodyTextureEntry* GeometryBodyPart::FindTextureEntry(const std::string& name) {
    const auto it = textures_.find(name);
    return it == textures_.end() ? nullptr : &it->second;
}

bool GeometryBodyPart::HasPartLink(std::uint32_t slot) const {
    for (const PartLinkRecord& r : links_)
        if (r.slotA == slot || r.slotB == slot)
            return true;
    return false;
}

void GeometryBodyPart::MatchPartRule(const std::vector<const Geometry*>& wornParts,
                                     GeometrySkin*& skin, Image*& image) {
    bool matched = false;
    // The loop does not stop at a match, so a later matching record overrides an earlier one. The
    // current names follow the record even when its skin or image is not in the maps and the
    // pointer comes back null.
    for (const PartLinkRecord& r : links_) {
        if (!Matches(r, wornParts))
            continue;
        matched = true;
        currentSkin_ = FindSkin(r.skinName);
        currentImage_ = FindImage(r.imageName);
        currentSkinName_ = r.skinName;
        currentImageName_ = r.imageName;
    }
    if (!matched) {
        currentSkinName_.clear();
        currentImageName_.clear();
        // Default pointers are looked up once and cached. A name is recorded only when its object
        // exists. The default image is looked up directly, without triggering a reload.
        if (!defaultSkin_)
            defaultSkin_ = FindSkin(defaultSkinName_);
        if (defaultSkin_)
            currentSkinName_ = defaultSkinName_;
        if (!defaultImage_) {
            const auto it = images_.find(defaultImageName_);
            defaultImage_ = it == images_.end() ? nullptr : it->second.get();
        }
        if (defaultImage_)
            currentImageName_ = defaultImageName_;
        currentSkin_ = defaultSkin_;
        currentImage_ = defaultImage_;
    }
    skin = currentSkin_;
    image = currentImage_;
}

bool GeometryBodyPart::ReloadImage(Image& image) {
    if (image.IsLoaded())
        return false;
    // Entries are keyed by the name the file gives the texture; the image's own resource name is
    // normalised (lower case), so the key is the one the image is held under.
    const std::string* key = ImageKey(image);
    const BodyTextureEntry* entry = key ? FindTextureEntry(*key) : nullptr;
    const std::string path = entry ? entry->path : GetLoadPath();
    StreamHolder stream(OpenMemoryStream(path));
    // An image with no texture entry fails here even if the part file itself opens.
    if (!stream || !entry) {
        ReportChunkAssert(ZEL_CHUNK_SITE("Zel::GeometryBodyPart::ReloadImage"),
                          "GeometryBodyPart::ReloadImage失败，无法打开文件:%s", path.c_str());
        return false;
    }
    stream->Seek(entry->chunkOffset, STREAM_SEEK_SET);
    std::uint32_t slot = 0;
    // The reader gets a copy, so the stored entry and its chunk offset stay unchanged for later
    // reloads.
    BodyTextureEntry scratch = *entry;
    const bool ok = IOBodyTextureBin::Read(*this, image, stream.get(), slot, scratch);
    // A failed decode marks the image loaded but not succeeded, so later FindImage calls do not
    // retry it. The function still returns true whenever a read was attempted.
    if (!ok) {
        image.SetLoaded(true);
        image.SetLoadSucceeded(false);
        ReportChunkAssert(ZEL_CHUNK_SITE("Zel::GeometryBodyPart::ReloadImage"),
                          "IOBodyTextureBin::Read failed! bp=%s", path.c_str());
    }
    return true;
}

bool GeometryBodyPart4::ReloadImage(Image& image) {
    if (image.IsLoaded())
        return false;
    {
        // The settings scope ends before the result is checked, so only the load itself uses the
        // full-size settings.
        const TextureSettingsScope fullSize(FullSizeTextureReadSettings());
        image.LoadPreferDds(image.GetName());
    }
    return image.IsLoaded() && image.IsLoadSucceeded();
}

Image* GeometryBodyPart::LoadImageFile(const std::string& name) {
    Image* image = AddImage(name);
    if (!image)
        return nullptr;
    image->LoadPreferDds(name);
    // A failed decode is only reported; the image stays in the map and is returned. Null means the
    // name was already taken.
    if (!image->IsLoaded() || !image->IsLoadSucceeded()) {
        char text[600];
        std::snprintf(text, sizeof text, "error 贴图加载失败, %s", name.c_str());
        ReportReaderError(text);
    }
    return image;
}

void GeometryBodyPart::LoadNumberedImages() {
    // For a load path "a/b/hat.bp4" with three link records, the images are "a/b/hat_1.png" to
    // "a/b/hat_3.png". Record i gets image i+1, and the first is the default. With no records,
    // nothing loads and the default image name is left unchanged.
    const std::string base = GetLoadPath().substr(0, GetLoadPath().rfind('.'));
    for (std::size_t i = 0; i < links_.size(); ++i) {
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, "_%d.png", static_cast<int>(i + 1));
        const std::string name = base + suffix;
        LoadImageFile(name);
        links_[i].imageName = name;
        if (i == 0)
            defaultImageName_ = name;
    }
}

void GeometryBodyPart::LoadSingleImage() {
    // For "a/b/hat.bp5" this loads "a/b/hat.png". That one image becomes every link record's image
    // and the default.
    const std::string name = GetLoadPath().substr(0, GetLoadPath().rfind('.')) + ".png";
    LoadImageFile(name);
    for (PartLinkRecord& r : links_) r.imageName = name;
    defaultImageName_ = name;
}

void GeometryBodyPart::LoadImages() {
    {
        // Body-part images are blended into the character's textures at full size, uncompressed.
        const TextureSettingsScope fullSize(FullSizeTextureReadSettings());
        if (imageMode_ == 2)
            LoadNumberedImages();
        else
            LoadSingleImage();
    }
    // Meshes are renamed after the file name without directory or extension, so "a/b/hat.bp4"
    // gives "hat".
    std::string base = GetFileName(GetLoadPath());
    base = base.substr(0, base.rfind('.'));
    for (auto& [name, skin] : skins_) skin->RenameMeshes(base);
}

}  // namespace Zel
