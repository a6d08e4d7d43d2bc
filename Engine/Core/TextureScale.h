// The texture scale level: how many times image width and height are halved when images load
// (0 none, 1 a quarter of the area, 2 a sixteenth). Set by the device's capability report, by the
// host and around special loads. Process-wide; any thread.
#pragma once

#include <cstdint>

namespace Zel {

// Stores the level, clamped to 0-2.
void SetTextureScaleLevel(int level);
int GetTextureScaleLevel();
// The host's choice of the level: stored as SetTextureScaleLevel stores it, and counted.
void ChooseTextureScaleLevel(int level);
// How many times the host chose the level so far.
std::uint32_t GetTextureScaleChoiceCount();

// The level and the texture-compression switch (global switch 6) as they stand when it is made,
// for a load that puts settings of its own in force for its length. Host thread.
class SavedTextureSettings {
public:
    SavedTextureSettings();
    // Puts both back, except one the host chose since (from a listener told during the load):
    // the host's choice holds.
    void Restore() const;

private:
    int level_ = 0;
    std::int32_t compression_ = 0;
    std::uint32_t levelChoices_ = 0;
    std::uint32_t compressionChoices_ = 0;
};

}  // namespace Zel
