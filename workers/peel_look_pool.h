// peel_look_pool.h - one frame of the Linux hosts' look with its rows shared by a pool.
//
// Usage:
//   peel::PeelLookFrame frame;                       // about 33 KB: keep it off small stacks
//   std::vector<double> table(peel::PeelColumnTableSize(width));
//   RenderPeelLookOnPool(pool, &frame, table.data(), table.size(), request, look,
//                        sourceA, sourceB, destination, width, height, 4, stride);
//
// The bytes of peel::RenderPeelLookRequest with the same arguments (peel_look.h:
// pixel order, stride, end frames), drawn kChunkRows rows at a time by the
// pool's workers. Returns when the frame is done. Not for peel.dll.
#pragma once

#include <cstddef>
#include <cstdint>

#include "peel/peel_look.h"
#include "workers/worker_pool.h"

namespace peel_workers {

void RenderPeelLookOnPool(WorkerPool& pool, peel::PeelLookFrame* frame, double* columnTable,
                          size_t columnTableSize, const peel::PeelRequest& request,
                          peel::PeelLook look, const uint8_t* sourceA, const uint8_t* sourceB,
                          uint8_t* destination, int32_t width, int32_t height,
                          int32_t pixelBytes, int32_t stride);

}  // namespace peel_workers
