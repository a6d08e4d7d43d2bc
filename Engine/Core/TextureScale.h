// The texture scale level: how many times image width and height are halved when images load
// (0 none, 1 a quarter of the area, 2 a sixteenth). Set by the device's capability report and by
// the host. Process-wide; any thread.
//
// A load that needs settings of its own (the body-part images, full size and uncompressed; a
// material read with the settings it was made under) puts them in force for its own thread with a
// TextureSettingsScope: the process-wide settings, which the host chose and other threads' loads
// read, are never changed for it.
#pragma once

#include <cstdint>

namespace Zel {

// Stores the level, clamped to 0-2.
void SetTextureScaleLevel(int level);
int GetTextureScaleLevel();

// What an image or texture load reads: the scale level, whether textures are compressed to DDS
// (global switch 6) and whether stage textures are replaced by the default texture (bit 1 of the
// texture load flags).
struct TextureReadSettings {
    int scaleLevel = 0;
    bool compressToDds = false;
    bool defaultTextures = false;
};

// The settings in force for a load on the calling thread: those of the innermost scope the
// thread holds, else the process-wide ones.
TextureReadSettings CurrentTextureReadSettings();
// The same, one setting at a time.
int LoadTextureScaleLevel();
bool LoadCompressToDds();
bool LoadDefaultTextures();
// The settings of images that load at full size and uncompressed (body-part images): level 0, no
// compression, the default-texture setting in force.
TextureReadSettings FullSizeTextureReadSettings();

// Puts the settings in force for the loads of the calling thread while it lives; scopes nest.
// Other threads, and the process-wide settings a host reads and chooses, are left as they are:
// a host's choice made meanwhile (from a listener told during the load) holds after it.
class TextureSettingsScope {
public:
    explicit TextureSettingsScope(const TextureReadSettings& settings);
    ~TextureSettingsScope();
    TextureSettingsScope(const TextureSettingsScope&) = delete;
    TextureSettingsScope& operator=(const TextureSettingsScope&) = delete;

private:
    TextureReadSettings settings_;
    const TextureReadSettings* outer_;
};

}  // namespace Zel
