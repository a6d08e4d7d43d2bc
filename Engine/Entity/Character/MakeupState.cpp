/*
 * Lays makeup onto an actor's face texture. Two makeup configurations, one per sex, are read from
 * XML into process-wide storage; each lists layers with their placement, the textures of each
 * style and the colour records. A MakeupState copies the face's current 32-bit texture into a work
 * image it owns and keeps one (style, colour) choice per layer through Set. Compose lays each
 * chosen layer's image over that copy at the layer's offset, tinted first when the layer takes a
 * colour record. Layer images are loaded by name from the sex's folder and unloaded right after
 * use.
 */
#include "Entity/Character/MakeupState.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "Core/DebugHelperImpl.h"
#include "Core/Globals.h"
#include "Core/PathUtils.h"
#include "Core/TiXmlDocument.h"
#include "Core/XmlElements.h"
#include "Device/PixelFormat.h"
#include "Entity/Character/Actor.h"
#include "Entity/Geometry/GeometryBodyPart.h"
#include "Entity/Image/DecodedImage.h"
#include "Entity/Image/Image.h"
#include "Entity/Image/ImageManager.h"

namespace Zel {

namespace {

constexpr const char* kMakeupMaleFolder = "..\\resources\\media\\shaders\\role\\makeup\\male\\";
constexpr const char* kMakeupFemaleFolder = "..\\resources\\media\\shaders\\role\\makeup\\female\\";

// Names by id; id 5 has none.
const char* const kLayerNames[kMakeupLayerCount] = {
    "EYESTYLE", "PUPIL_L", "PUPIL_R", "PUPILLIGHT", "EYEBROW", nullptr,      "EYESHADOW",
    "EYELINE",  "EYELASH", "BLUSHER", "MUSTACHE",   "MOUTH",   "FACE_CRAYON"};

// One configuration per sex (index 1 for male), kept for the whole process. LoadMakeupConfig fills
// it and ResetConfiguration empties it.
MakeupConfig& MakeupConfigOf(bool male) {
    static MakeupConfig configs[2];
    return configs[male ? 1 : 0];
}

bool& MakeupLoaded(bool male) {
    static bool loaded[2] = {false, false};
    return loaded[male ? 1 : 0];
}

std::int32_t& WorkImageCounter() {
    static std::int32_t counter = 0;
    return counter;
}

void MakeupWarn(const char* format, const std::string& argument) {
    if (DebugHelperImpl* reporter = Globals::Find(&Globals::GetDebugHelper))
        reporter->Warning(format, argument.c_str());
}

void MakeupReport(const char* format, const std::string& argument = std::string()) {
    if (DebugHelperImpl* reporter = Globals::Find(&Globals::GetDebugHelper))
        reporter->Error(format, argument.c_str());
}

// The value children a record needs; null when one is missing.
bool ReadMakeupValues(const XmlNode* node, const char* const* names, float* const* out, int count) {
    // Every name is checked before any value is written, so on false the outputs keep what they
    // held. Values go through atof, so text that is not a number reads as 0.
    for (int i = 0; i < count; ++i)
        if (!XmlChildElementByName(node, names[i]))
            return false;
    for (int i = 0; i < count; ++i)
        *out[i] =
            static_cast<float>(std::atof(XmlElementText(XmlChildElementByName(node, names[i]))));
    return true;
}

bool ReadMakeupConfig(const std::string& path, MakeupConfig& config) {
    TiXmlDocument document;
    if (!document.LoadFile(path.c_str())) {
        MakeupWarn("打开妆容文件失败! %s", path);
        return false;
    }
    const XmlNode* root = document.first_node("makeups");
    if (!root) {
        MakeupWarn("妆容文件格式错误! 缺乏根makeups标记%s", path);
        return false;
    }
    // A second read replaces the lists (appending would leave the first read's layers in front).
    config = MakeupConfig{};
    for (const XmlNode* node = XmlChildElementByName(root, "makeup"); node;
         node = XmlNextSiblingElementByName(node, "makeup")) {
        const char* idName = XmlAttributeValue(node, "id");
        // A record without an id, or whose id is not a layer name, gets kMakeupCompose and is
        // skipped.
        const std::int32_t id = idName ? MakeupState::LayerIdOf(idName) : kMakeupCompose;
        if (id == kMakeupCompose)
            continue;
        MakeupLayer layer;
        layer.id = id;
        layer.dependSkin = XmlChildElementByName(node, "depend_skin") ? 1 : 0;
        layer.noColour = XmlChildElementByName(node, "no_color") ? 1 : 0;
        layer.colourMap = XmlChildElementByName(node, "color_map") ? 1 : 0;
        static const char* const kRect[] = {"x", "y", "w", "h"};
        float* const rectOut[] = {&layer.x, &layer.y, &layer.w, &layer.h};
        const XmlNode* rect = XmlChildElementByName(node, "rect");
        // Without all four rect values the layer is dropped, and its textures and colours with it.
        if (!rect || !ReadMakeupValues(rect, kRect, rectOut, 4)) {
            MakeupWarn("妆容文件rect不完整, 跳过 %s", idName);
            continue;
        }
        config.layers.push_back(layer);
        for (const XmlNode* tex = XmlChildElementByName(node, "tex"); tex;
             tex = XmlNextSiblingElementByName(tex, "tex")) {
            // A tex without styleid is dropped; styleid text that is not a number becomes style 0
            // through atoi.
            const char* style = XmlAttributeValue(tex, "styleid");
            if (style)
                config.styles.push_back({id, std::atoi(style), XmlElementText(tex)});
        }
        // A no_color layer keeps no colour records; Set then accepts any colour for it.
        if (layer.noColour)
            continue;
        for (const XmlNode* colour = XmlChildElementByName(node, "color"); colour;
             colour = XmlNextSiblingElementByName(colour, "color")) {
            const char* colourId = XmlAttributeValue(colour, "id");
            if (!colourId)
                continue;
            MakeupColor record;
            record.layerId = id;
            record.colourId = std::atoi(colourId);
            if (layer.colourMap) {
                // A colour-mapped layer carries its colour in the image name (see
                // GetLayerImageName), so only the id matters here. The tint is zeroed and the
                // range and curve fields keep their defaults.
                record.r = record.g = record.b = 0.0f;
            } else {
                static const char* const kValues[] = {
                    "r", "g", "b", "input_min", "input_max", "output_min", "output_max", "curve"};
                float* const valueOut[] = {&record.r,         &record.g,        &record.b,
                                           &record.inputMin,  &record.inputMax, &record.outputMin,
                                           &record.outputMax, &record.curve};
                if (!ReadMakeupValues(colour, kValues, valueOut, 8)) {
                    MakeupWarn("妆容文件color不完整, 跳过 %s", colourId);
                    continue;
                }
            }
            config.colours.push_back(record);
        }
    }
    return true;
}

float UnpackChannel(std::uint32_t word, int shift) {
    // Example: the byte at shift 16 of 0x00804020 is 0x80, giving 128 / 255 ≈ 0.502.
    return float((word >> shift) & 0xFF) / 255.0f;
}

// Truncates to a byte; the small bias keeps a value that went through float arithmetic exactly
// (a byte b as b / 255 x 255) from falling just below b.
std::uint32_t PackChannel(float value) {
    // A colour record of a damaged file (a number that is not one) gives no byte: 0.
    if (std::isnan(value))
        return 0;
    // Example: 0.5 gives 127.5 + 0.001, truncated to 127. 128 / 255 × 255 can come out as
    // 127.99998, which the bias lifts to 128.
    return static_cast<std::uint32_t>(std::clamp(value, 0.0f, 1.0f) * 255.0f + 1e-3f) & 0xFF;
}

// (value - low) / (high - low); an empty range reads as 0.
float NormaliseRange(float value, float low, float high) {
    // Example: 0.6 over 0.2..1.0 gives 0.5. Values outside the range give results below 0 or above
    // 1, which PackChannel clamps later.
    return high == low ? 0.0f : (value - low) / (high - low);
}

}  // namespace

const MakeupLayer* MakeupConfig::FindLayer(std::int32_t id) const {
    // A linear search that returns the first match; FindStyle and FindColour work the same way on
    // their lists.
    const auto it = std::find_if(layers.begin(), layers.end(),
                                 [id](const MakeupLayer& l) { return l.id == id; });
    return it == layers.end() ? nullptr : &*it;
}

const MakeupTex* MakeupConfig::FindStyle(std::int32_t layer, std::int32_t style) const {
    const auto it = std::find_if(styles.begin(), styles.end(), [&](const MakeupTex& t) {
        return t.layerId == layer && t.styleId == style;
    });
    return it == styles.end() ? nullptr : &*it;
}

const MakeupColor* MakeupConfig::FindColour(std::int32_t layer, std::int32_t colour) const {
    const auto it = std::find_if(colours.begin(), colours.end(), [&](const MakeupColor& c) {
        return c.layerId == layer && c.colourId == colour;
    });
    return it == colours.end() ? nullptr : &*it;
}

std::int32_t MakeupState::LayerIdOf(std::string_view name) {
    for (std::int32_t id = 0; id < kMakeupLayerCount; ++id)
        if (kLayerNames[id] && name == kLayerNames[id])
            return id;
    // kMakeupCompose doubles as "no such layer"; ReadMakeupConfig skips every record that gets it.
    return kMakeupCompose;
}

bool MakeupState::LoadMakeupConfig(bool male, const char* path) {
    // An explicit path replaces both folder and file; the default is the sex's folder plus
    // m_makeup.xml or f_makeup.xml.
    const std::string file = path ? std::string(path)
                                  : std::string(male ? kMakeupMaleFolder : kMakeupFemaleFolder) +
                                        (male ? "m_makeup.xml" : "f_makeup.xml");
    // The loaded flag is set only on success, so a later MakeupState retries a failed file. A file
    // that cannot be opened leaves the previous configuration as it was.
    if (!ReadMakeupConfig(file, MakeupConfigOf(male)))
        return false;
    MakeupLoaded(male) = true;
    return true;
}

const MakeupConfig& MakeupState::GetConfig(bool male) {
    return MakeupConfigOf(male);
}

void MakeupState::ResetConfiguration() {
    for (bool male : {false, true}) {
        // With the flags cleared, the next MakeupState reads both files again.
        MakeupConfigOf(male) = MakeupConfig{};
        MakeupLoaded(male) = false;
    }
}

std::unique_ptr<Image> MakeupState::MakeWorkImage(std::uint32_t width, std::uint32_t height) {
    // The counter gives each work image its own name, one number higher for each image made.
    const std::string name = MakeIndexedName("makeup", WorkImageCounter()++);
    auto work = std::make_unique<Image>(nullptr, name, "Image", 0);
    DecodedImage pixels;
    pixels.format = PF_A8R8G8B8;
    pixels.width = width;
    pixels.height = height;
    // 4 bytes a pixel in A8R8G8B8, all zero. Compose overwrites them with the base face before any
    // layer is laid.
    pixels.pitch = pixels.width * 4;
    pixels.bytesPerPixel = 4;
    pixels.size = pixels.pitch * pixels.height;
    pixels.data = std::make_unique<std::uint8_t[]>(pixels.size);
    std::memset(pixels.data.get(), 0, pixels.size);
    // Null when the image cannot be made or has no surface; the unique_ptr then frees what was
    // made.
    if (!work->CreateFromDecoded(pixels, false) || !work->GetFirstSurface())
        return nullptr;
    // The texture scale level may have shrunk it; the work image must keep the face's size.
    ImageSurface* made = work->GetFirstSurface();
    if ((made->GetWidth() != width || made->GetHeight() != height) &&
        !made->ScaleTo(width, height, 0))
        return nullptr;
    work->MarkLoaded();
    return work;
}

MakeupState::MakeupState(Actor& actor) : male_(actor.GetSex() != 0) {
    // The configurations of both sexes load on first use, whatever this actor's sex, so a later
    // actor of the other sex finds its configuration ready.
    for (bool male : {true, false})
        if (!MakeupLoaded(male))
            LoadMakeupConfig(male);
    base_ = FaceBaseImage(actor);
    const ImageSurface* surface = base_ ? base_->GetFirstSurface() : nullptr;
    if (!surface) {
        MakeupReport("妆容无法获取脸部基础贴图!");
        return;
    }
    // Without a work image the state can still be used: Compose makes one on its first call.
    work_ = MakeWorkImage(surface->GetWidth(), surface->GetHeight());
    if (!work_)
        return;
    // Layers 4, 1, 2 and 3 start at style 0, colour 0 without Set's checks; Compose skips any of
    // them whose style 0 is not in the configuration.
    for (std::int32_t layer : {4, 1, 2, 3}) settings_[layer] = {0, 0};
}

MakeupState::~MakeupState() {
    settings_.clear();
}

bool MakeupState::Set(std::int32_t layer, std::int32_t style, std::int32_t colour) {
    const MakeupConfig& config = MakeupConfigOf(male_);
    const MakeupLayer* record = config.FindLayer(layer);
    // The choice is kept only when the layer has the style and, unless it is no_color, the colour;
    // otherwise the previous choice stays.
    if (!record || !config.FindStyle(layer, style))
        return false;
    if (!record->noColour && !config.FindColour(layer, colour))
        return false;
    settings_[layer] = {style, colour};
    return true;
}

std::int32_t MakeupState::SkinIndexOf(const std::string& slot0Name) {
    if (slot0Name.size() < 5)
        return 1;
    // The character five from the end is read as an offset from '/', so a digit d gives d + 1.
    // Example: "skin2.dds" (9 characters) has '2' at index 4, which gives 3. A name shorter than
    // five gives 1.
    return slot0Name[slot0Name.size() - 5] - '/';
}

std::string MakeupState::GetLayerImageName(const MakeupLayer& layer, const MakeupTex& style,
                                           std::int32_t colour, std::int32_t skinIndex) const {
    std::string name = style.name;
    // Example: style "brow", colour 3 and skin index 2 on a colour-mapped, skin-dependent layer
    // give "brow_03_2"; colours of 10 and above get no leading zero.
    if (layer.colourMap)
        name += std::string("_") + (colour < 10 ? "0" : "") + std::to_string(colour);
    if (layer.dependSkin)
        name += "_" + std::to_string(skinIndex);
    return name;
}

void MakeupState::Blend(std::uint32_t* destination, std::uint32_t width, std::uint32_t height,
                        const std::uint32_t* source, std::uint32_t sourceWidth,
                        std::uint32_t sourceHeight, float x, bool eyelash) {
    if (width == 0 || height == 0)
        return;
    // The whole part of x picks the row and its fraction the column: x = 10.25 with width 512
    // gives start 5248, which is row 10, column 128. A start that is not finite or lies outside
    // ±width×height lays nothing.
    const double start = std::trunc(double(x) * double(width));
    if (!std::isfinite(start) || start >= double(width) * height || start < -double(width) * height)
        return;
    const auto first = static_cast<std::int64_t>(start);
    for (std::uint32_t r = 0; r < sourceHeight; ++r)
        for (std::uint32_t c = 0; c < sourceWidth; ++c) {
            const std::int64_t index = first + std::int64_t(r) * width + c;
            // Clipped: a pixel whose column wraps past the row's end or whose row is past the
            // image would paint somewhere else on the face (or outside it).
            const std::int64_t column = first >= 0 ? first % width + c : -1;
            if (index < 0 || column < 0 || column >= std::int64_t(width) ||
                index / width >= std::int64_t(height))
                continue;
            const std::uint32_t s = source[std::size_t(r) * sourceWidth + c];
            // A fully transparent source pixel leaves the destination untouched.
            if ((s >> 24) == 0)
                continue;
            std::uint32_t& d = destination[index];
            const float a = UnpackChannel(s, 24);
            // Only the eyelash layer writes its own alpha; every other layer leaves an opaque
            // pixel. Each colour is a·source + (1 − a)·destination, e.g. a = 0.5, source 1.0,
            // destination 0.2 gives 0.6.
            std::uint32_t out = (eyelash ? PackChannel(a) : 0xFFu) << 24;
            for (int shift : {16, 8, 0})
                out |=
                    PackChannel(a * UnpackChannel(s, shift) + (1.0f - a) * UnpackChannel(d, shift))
                    << shift;
            d = out;
        }
}

void MakeupState::TransformColours(std::uint32_t* pixels, std::size_t count,
                                   const MakeupColor& colour) {
    const float tint[3] = {colour.r, colour.g, colour.b};
    const int shifts[3] = {16, 8, 0};
    for (std::size_t i = 0; i < count; ++i) {
        std::uint32_t& p = pixels[i];
        // Transparent pixels are left as they are; the others keep their alpha byte.
        if ((p >> 24) == 0)
            continue;
        std::uint32_t out = p & 0xFF000000u;
        for (int k = 0; k < 3; ++k) {
            // Each channel is normalised over the input range, that result over the output range,
            // then scaled by the tint to v and curved as 2·curve·v·(1 − v) + v². With v = 0.4,
            // curve 0.5 leaves 0.4, curve 0 gives 0.16 and curve 1 gives 0.64.
            const float t =
                NormaliseRange(UnpackChannel(p, shifts[k]), colour.inputMin, colour.inputMax);
            const float u = NormaliseRange(t, colour.outputMin, colour.outputMax);
            const float v = tint[k] * u;
            out |= PackChannel(2.0f * colour.curve * v * (1.0f - v) + v * v) << shifts[k];
        }
        p = out;
    }
}

Image* MakeupState::FaceBaseImage(Actor& actor) {
    // Body part 2 must exist, and its current image must have pixel data in A8R8G8B8 or X8R8G8B8,
    // which Compose copies as 32-bit words.
    GeometryBodyPart* face = actor.GetBodyPartGeometry(2);
    if (!face) {
        MakeupReport("Actor 不存在脸部BodyPartEntry");
        return nullptr;
    }
    Image* image = face->FindImage(face->GetCurrentImageName());
    if (!image || !image->GetFirstSurface() || image->GetFirstSurface()->GetDataSize() == 0 ||
        (image->GetFormat() != PF_A8R8G8B8 && image->GetFormat() != PF_X8R8G8B8)) {
        MakeupReport("Actor 无法获取基础脸贴图");
        return nullptr;
    }
    return image;
}

Image* MakeupState::LoadLayerImage(const std::string& name) {
    ImageManager* images = Globals::Find(&Globals::GetImageManager);
    if (!images)
        return nullptr;
    auto* image = static_cast<Image*>(images->Create(name));
    if (!image)
        return nullptr;
    const std::string path =
        std::string(male_ ? kMakeupMaleFolder : kMakeupFemaleFolder) + name + ".png";
    // Only an image that is not loaded yet is read from the sex's folder; one the manager already
    // holds is used as it is.
    if (!image->IsLoaded())
        image->LoadPreferDds(path);
    const ImageSurface* surface = image->GetFirstSurface();
    // An image saved without alpha is laid whole, as opaque.
    const bool argb = image->GetFormat() == PF_A8R8G8B8 || image->GetFormat() == PF_X8R8G8B8;
    // The size check keeps the copy and Blend in Compose from reading past the surface's data. An
    // image that fails any check is unloaded before null is returned.
    if (!image->IsLoaded() || !surface || !argb ||
        surface->GetDataSize() < std::size_t(surface->GetWidth()) * surface->GetHeight() * 4) {
        MakeupReport("%s 妆容贴图不存在", path);
        ReleaseLayerImage(name);
        return nullptr;
    }
    return image;
}

void MakeupState::ReleaseLayerImage(const std::string& name) {
    if (ImageManager* images = Globals::Find(&Globals::GetImageManager))
        images->UnloadByName(name);
}

Image* MakeupState::Compose(Actor& actor) {
    // The face is looked up again because the actor may wear another one since construction; base_
    // follows it.
    Image* base = FaceBaseImage(actor);
    if (!base)
        return nullptr;
    base_ = base;
    const ImageSurface* from = base->GetFirstSurface();
    ImageSurface* target = work_ ? work_->GetFirstSurface() : nullptr;
    // The face the actor wears now may have another size than the one the work image was made
    // for (the host changed it for another face of the figure): the work image follows it. The
    // caller lays the new one on the face in place of the old.
    if (!target || target->GetWidth() != from->GetWidth() ||
        target->GetHeight() != from->GetHeight()) {
        std::unique_ptr<Image> remade = MakeWorkImage(from->GetWidth(), from->GetHeight());
        if (!remade) {
            MakeupReport("妆容无法获取脸部基础贴图!");
            return nullptr;
        }
        work_ = std::move(remade);
        target = work_->GetFirstSurface();
    }
    const std::uint32_t width = target->GetWidth(), height = target->GetHeight();
    auto* pixels = reinterpret_cast<std::uint32_t*>(target->GetData());
    // The base face is copied over the whole work image, so each Compose starts from the bare face
    // and earlier makeup does not pile up.
    std::memcpy(pixels, from->GetData(), std::size_t(width) * height * 4);
    const MakeupConfig& config = MakeupConfigOf(male_);
    // The name of body part slot 0 gives the skin index used by skin-dependent layer images.
    const std::int32_t skin = SkinIndexOf(actor.GetBodyPartName(0));
    for (const auto& [id, choice] : settings_) {
        const MakeupLayer* layer = config.FindLayer(id);
        const MakeupTex* style = config.FindStyle(id, choice.first);
        if (!layer || !style)
            continue;
        const std::string name = GetLayerImageName(*layer, *style, choice.second, skin);
        const std::uint32_t life = actor.GetGeneration();
        Image* image = LoadLayerImage(name);
        // The load told the host's listeners, which may have released the actor: the rest of
        // the lay would read and dress its next user.
        if (actor.GetGeneration() != life) {
            if (image)
                ReleaseLayerImage(name);
            return nullptr;
        }
        if (!image)
            continue;
        const ImageSurface* s = image->GetFirstSurface();
        const auto* source = reinterpret_cast<const std::uint32_t*>(s->GetData());
        const bool plain = !layer->dependSkin && !layer->colourMap && !layer->noColour;
        // Only a layer that is neither skin-dependent, colour-mapped nor no_color is tinted by its
        // colour record. If that record is missing, the layer is laid without a tint.
        const MakeupColor* colour = plain ? config.FindColour(id, choice.second) : nullptr;
        // The alpha byte of an image without alpha holds nothing: each of its pixels is opaque.
        const bool opaque = image->GetFormat() == PF_X8R8G8B8;
        // Recolouring and forced alpha work on a copy, so the manager's image keeps its own
        // pixels.
        std::vector<std::uint32_t> copy;
        if (colour || opaque) {
            copy.assign(source, source + std::size_t(s->GetWidth()) * s->GetHeight());
            if (opaque)
                for (std::uint32_t& p : copy) p |= 0xFF000000u;
            if (colour)
                TransformColours(copy.data(), copy.size(), *colour);
            source = copy.data();
        }
        Blend(pixels, width, height, source, s->GetWidth(), s->GetHeight(), layer->x,
              id == kMakeupEyelash);
        // The layer image is unloaded as soon as it has been laid, so the next Compose loads it
        // again.
        ReleaseLayerImage(name);
    }
    // The image stays owned by the state and is valid until a later Compose replaces it or the
    // state is destroyed.
    return work_.get();
}

}  // namespace Zel
