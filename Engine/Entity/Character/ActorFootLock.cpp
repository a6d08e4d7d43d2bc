/*
 * Reads the host's foot-lock switch and thresholds into the process-wide FootLockParams and
 * decides which of an actor's feet is planted. The FootLockParams defaults hold until Configure
 * supplies thresholds. ChoosePlantedFoot settles between the feet from a measure, their heights
 * and their speeds. ChooseByDirection picks the foot whose horizontal motion best agrees with the
 * root's, or answers -1.
 */
#include "Entity/Character/ActorFootLock.h"

#include <cmath>
#include <cstring>

namespace Zel {

namespace {

// The tie-breaker's fixed limits.
constexpr float kMeasureLimit = 0.5f;
// Speeds in the same units as the speeds passed to OtherFootTakesOver: the default foot must
// exceed the moving limit, and the other foot must stay under the still limit.
constexpr float kMovingFootSpeed = 1.0f;
constexpr float kStillFootSpeed = 0.5f;
constexpr float kSpeedRatio = 2.0f;

// memcpy reads the float from any byte offset without relying on the block's alignment.
float ThresholdAt(const void* block, std::size_t offset) {
    float v;
    std::memcpy(&v, static_cast<const std::uint8_t*>(block) + offset, sizeof v);
    return v;
}

// Whether the foot `other` may take over from the default: it stands still and near while the
// default foot moves fast. The ratio is compared without dividing, so a foot standing dead still
// (speed 0) takes over as surely as one barely moving.
bool OtherFootTakesOver(float aOther, float sOther, float sDefault, float phase) {
    return phase > 0.5f && aOther <= kMeasureLimit && sOther < kStillFootSpeed &&
           sDefault > kMovingFootSpeed && sDefault > kSpeedRatio * sOther;
}

}  // namespace

FootLockParams& FootLockParams::Global() {
    static FootLockParams params;
    return params;
}

void FootLockParams::Configure(const std::uint8_t* onSwitch, const void* thresholds) {
    FootLockParams& p = Global();
    if (!onSwitch) {
        p.enabled = false;
        return;
    }
    // Only the value 1 switches locking on; any other value keeps the current state.
    if (*onSwitch == 1)
        p.enabled = true;
    // The block is read from offset 4; its first four bytes are never read.
    if (!thresholds)
        return;
    p.rootHeightLimit = ThresholdAt(thresholds, 4);
    p.rootSpeed = ThresholdAt(thresholds, 8);
    p.footSpeed = ThresholdAt(thresholds, 12);
    p.predictedHeightGap = ThresholdAt(thresholds, 16);
    p.footHeight = ThresholdAt(thresholds, 20);
    p.directionAgreement = ThresholdAt(thresholds, 24);
    p.footSpreadLimit = ThresholdAt(thresholds, 28);
    p.currentHeightGap = ThresholdAt(thresholds, 32);
    p.liftedFoot = ThresholdAt(thresholds, 36);
}

int ChoosePlantedFoot(const FootLockParams& params, const float a[2], const float z[2],
                      const float s[2], float phase) {
    // The smaller measure wins, and a tie goes to the left foot.
    const int byMeasure = a[1] >= a[0] ? 0 : 1;
    // The measure picked the left foot, but the right foot is lower. Example: a={0.2,0.3},
    // z={0.9,0.1} and liftedFoot 0.8 give byMeasure 0; the left foot's 0.9 exceeds 0.8, so the
    // answer is the right foot (1).
    if (byMeasure == 0 && z[1] < z[0]) {
        if (z[0] > params.liftedFoot)
            return 1;
        return OtherFootTakesOver(a[1], s[1], s[0], phase) ? 1 : 0;
    }
    // This case mirrors the left-foot case above, with the feet's roles swapped.
    if (byMeasure == 1 && z[1] > z[0]) {
        if (z[1] > params.liftedFoot)
            return 0;
        return OtherFootTakesOver(a[0], s[0], s[1], phase) ? 0 : 1;
    }
    return byMeasure;
}

int ChooseByDirection(const FootLockParams& params, const float feet[2][3],
                      const float footVelocity[2][3], const float rootVelocity[2]) {
    const float rootLength = std::hypot(rootVelocity[0], rootVelocity[1]);
    // Without root motion there is no direction to agree with.
    if (!(rootLength > 0.0f))
        return -1;
    float score[2];
    float speed[2];
    for (int f = 0; f < 2; ++f) {
        speed[f] = std::hypot(footVelocity[f][0], footVelocity[f][1]);
        // The score is the cosine between the foot's and the root's horizontal velocities; a foot
        // that is not moving scores 0.
        score[f] =
            speed[f] > 0.0f
                ? (footVelocity[f][0] * rootVelocity[0] + footVelocity[f][1] * rootVelocity[1]) /
                      (speed[f] * rootLength)
                : 0.0f;
    }
    // A tie in score goes to the right foot.
    const int chosen = score[0] > score[1] ? 0 : 1;
    // Example with the default thresholds: root (1,0), left foot velocity (2,0) and right foot
    // (0,2) give scores 1 and 0, so the left foot is chosen; its speed 2 does not exceed footSpeed
    // 2.0, so the answer is -1.
    const bool stands = score[chosen] > params.directionAgreement &&
                        rootLength > params.rootSpeed &&
                        std::fabs(feet[0][2] - feet[1][2]) < params.currentHeightGap &&
                        feet[0][2] < params.footHeight && feet[1][2] < params.footHeight &&
                        speed[chosen] > params.footSpeed;
    return stands ? chosen : -1;
}

}  // namespace Zel
