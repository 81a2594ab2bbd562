/*
 * Computes where a board and its texts go, as transforms and offsets in window pixels, and holds
 * the frame mesh as constants. Each function depends on its arguments alone, so there is no order
 * of calls to keep.
 */
#include "effects/internal/PanoBoardLayout.h"

#include <common/QBRotationMatrix.h>

namespace Marvane::Tessaline::SDK::Engine::PanoBoardLayout {

const float kFramePositions[kFramePositionCount * 3] = {
    -0.5f, -0.5f, 0.0f,  0.5f, -0.5f,  0.0f, 0.5f, 0.5f,  0.0f, -0.5f, 0.5f,
    0.0f,  0.0f,  0.62f, 0.0f, -0.06f, 0.5f, 0.0f, 0.06f, 0.5f, 0.0f,
};

const unsigned int kFrameIndices[kFrameIndexCount] = {0, 1, 3, 1, 2, 3, 4, 5, 6};

QBTransform ortho(int width, int height)
{
    // The negative y factor turns downward pixels into upward clip coordinates: in an 800 x 600
    // window, pixel (400, 300) lands on (0, 0).
    const QBRotationMatrix scale = QBRotationMatrix::scaling(
        {2.0 / static_cast<double>(width), 2.0 / static_cast<double>(0 - height), -0.01});
    return QBTransform(scale, {-1.0, 1.0, 0.0});
}

QBTransform boardTranslation(const QBVector3T<double>& position, double verticalOffset)
{
    QBTransform translation = QBTransform::makeTranslation(position);
    // With y pointing down, the negative shift raises the board: an offset of 10 moves its centre
    // up by about 226.38 pixels.
    translation.translate({0.0, -(verticalOffset + kPointerReach), 0.0});
    return translation;
}

QBVector3T<double> nameOffset(int width, int height)
{
    // A 100 x 20 name gives (-272, -150), as 545 / 2 truncates to 272.
    return {static_cast<double>(-((645 - width) / 2)), static_cast<double>(-((320 - height) / 2)), 0.0};
}

QBVector3T<double> tooltipOffset(int width, int height)
{
    return {static_cast<double>((645 - width) / 2), static_cast<double>((320 - height) / 2), 0.0};
}

} // namespace Marvane::Tessaline::SDK::Engine::PanoBoardLayout
