#pragma once

// Angles of scene nodes and cameras are degrees that keep counting across 0/360: each setter
// wraps the old and the new angle into [0, 360), decides from the two whether the angle crossed
// the 0/360 seam, keeps a count of whole turns and stores turns * 360 + the new wrapped angle.
// Interpolation between stored angles then runs the short way across the seam.

namespace Marvane::Tessaline::SDK::Engine::internal {

// The angle reduced into [0, 360): values within 0.001 of a multiple of 360 become 0, and a
// non-finite angle becomes 0. fmod is exact and takes constant time, so a huge angle cannot make
// the reduction spin.
double wrapDegrees(double degrees);

// How a move from `previousWrapped` to `nextWrapped` (both from wrapDegrees) changes the turn
// count: +1 when the previous whole degree lies above 315 and the new angle below 45 (it crossed
// 360 upwards), -1 when the previous whole degree lies below 45 and the new angle above 315 (it
// crossed 0 downwards), else 0. A jump of more than 45 degrees across the seam is not counted.
int turnStep(double previousWrapped, double nextWrapped);

} // namespace Marvane::Tessaline::SDK::Engine::internal
