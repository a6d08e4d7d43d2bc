/*
 * Loads a level's XML description. A config switch may replace the given path with the default
 * level. The description names a mesh file, which readMeshes loads, and a material file, which is
 * appended to materialFiles. A second switch, when set, skips the mesh read. Any parse or mesh
 * failure reports an error with className and the path and returns false.
 */
#include "Entity/Geometry/LevelDescriptionLoad.h"

#include <optional>

#include "Core/ErrorReport.h"
#include "Core/GlobalConfigManager.h"
#include "Core/Globals.h"
#include "Core/PathUtils.h"
#include "Entity/Geometry/ModelDescriptionParser.h"
#include "Entity/Geometry/StaticGeometry.h"
#include "Entity/Geometry/StaticGeometryDescription.h"

namespace Zel {

bool LoadLevelDescription(const std::string& loadPath, std::uint32_t skipSwitch,
                          const char* className,
                          const std::function<bool(const std::string&)>& readMeshes,
                          std::vector<std::string>& materialFiles) {
    const GlobalConfigManager* config = Globals::Find(&Globals::GetConfigManager);
    const bool useDefault = config && config->GetValue(StaticGeometry::kDefaultLevelSwitch) != 0;
    const std::string path = useDefault ? std::string(StaticGeometry::kDefaultLevelPath) : loadPath;
    // The default level, its meshes and the library it names are taken from the data root,
    // wherever the host works.
    std::optional<CurrentDirectoryScope> dataRoot;
    // The scope lives until return, so it covers the parse and readMeshes.
    if (useDefault)
        dataRoot.emplace();
    StaticGeometryDescription description;
    if (ParseStaticXmlDescription(path, description)) {
        // A zero skipSwitch never skips.
        const bool skip = skipSwitch != 0 && config && config->GetValue(skipSwitch) != 0;
        if (skip || readMeshes(description.meshFile)) {
            materialFiles.push_back(description.materialFile);
            return true;
        }
    }
    ReportError("%s 资源文件格式错误！%s", className, path.c_str());
    return false;
}

}  // namespace Zel
