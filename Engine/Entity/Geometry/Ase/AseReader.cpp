/*
 * Loads an ASE file's whole text through the stream layer, parses it with AseParser and refuses
 * any scene whose text ended inside a block. It also offers lookups over a parsed scene: an object
 * by name, and a walk down a material's sub-material chain. LoadAseScene and ReadAseFile both go
 * through ReadAse; ReadAseFile always passes keepWorldSpace false.
 */
#include "Entity/Geometry/Ase/AseReader.h"

#include "Core/ErrorReport.h"
#include "Core/IZelStream.h"
#include "Core/LogDispatch.h"
#include "Core/StreamFactory.h"
#include "Entity/Geometry/Ase/AseParser.h"

namespace Zel {

namespace {

std::unique_ptr<AseScene> ReadAse(const std::string& path, float scale, bool keepWorldSpace) {
    IZelStream* stream = OpenFileStream(path);
    if (!stream) {
        ReportError("Error fopen失败: %s", path.c_str());
        return nullptr;
    }
    // The buffer takes the size the stream reports. An empty file skips Read, reads 0 and so goes
    // on to parse empty text.
    std::string text(stream->GetSize(), '\0');
    const std::uint32_t read =
        text.empty() ? 0 : stream->Read(text.data(), std::uint32_t(text.size()));
    // The stream is released before the size check, so both the failing path and the successful
    // path give it back.
    stream->Release();
    // A short read is refused outright, so partial text is never parsed.
    if (read != text.size()) {
        ReportError("获取文件大小失败: %s  Error: %d", path.c_str(), 0);
        return nullptr;
    }
    std::unique_ptr<AseScene> scene = ParseAseScene(text, scale, keepWorldSpace, path);
    // A file cut inside a block would make a model, skeleton or action of what came before the
    // cut and pass it off as whole: nothing is made of it.
    if (scene && scene->endsInsideBlock) {
        LogError("ASE file %s is cut short: nothing is made of it", path.c_str());
        return nullptr;
    }
    return scene;
}

}  // namespace

std::unique_ptr<AseScene> LoadAseScene(const std::string& path, float scale, bool keepWorldSpace) {
    return ReadAse(path, scale, keepWorldSpace);
}

std::unique_ptr<AseScene> ReadAseFile(const std::string& path, float scale) {
    return ReadAse(path, scale, false);
}

std::unique_ptr<AseScene> ParseAseScene(std::string_view text, float scale, bool keepWorldSpace,
                                        const std::string& fileName) {
    return AseParser(text, scale, fileName).Parse(keepWorldSpace);
}

void FreeAseScene(std::unique_ptr<AseScene> scene) {
    scene.reset();
}

// Returns the first match in owning order, which includes bone-only objects. Objects without a
// name are passed over.
AseObject* FindAseObject(const AseScene& scene, std::string_view name) {
    for (const std::unique_ptr<AseObject>& object : scene.objects)
        if (object->name && *object->name == name)
            return object.get();
    return nullptr;
}

// The same id is applied at each level, as long as it stays in range. For example, with id 1, a
// material with 3 subs whose sub 1 has 2 subs goes on to that sub's sub 1, and stops where a level
// has fewer than 2 subs. The result is null only for a null input or a null entry.
const AseMaterial* FindSubMaterial(const AseMaterial* material, std::int32_t id) {
    while (material && id >= 0 && std::size_t(id) < material->subMaterials.size())
        material = material->subMaterials[std::size_t(id)].get();
    return material;
}

}  // namespace Zel
