/*
 * Prepares one peel frame on the calling thread, then lets the pool's workers draw its rows from
 * that shared, read-only description.
 */
#include "workers/peel_look_pool.h"

namespace peel_workers {

void RenderPeelLookOnPool(WorkerPool& pool, peel::PeelLookFrame* frame, double* columnTable,
                          size_t columnTableSize, const peel::PeelRequest& request,
                          peel::PeelLook look, const uint8_t* sourceA, const uint8_t* sourceB,
                          uint8_t* destination, int32_t width, int32_t height,
                          int32_t pixelBytes, int32_t stride) {
  // Must finish before Run, because every worker reads this one frame.
  peel::PreparePeelLookFrame(frame, columnTable, columnTableSize, request, look, sourceA, sourceB,
                             destination, width, height, pixelBytes, stride);
  const peel::PeelLookFrame& drawn = *frame;
  // 40 rows split into [0, 16), [16, 32) and [32, 40), or go in one call when the pool is busy or
  // has one worker.
  pool.Run(peel::PeelLookFrameRows(drawn), kChunkRows,
           [&drawn](int32_t first, int32_t last) { peel::RenderPeelLookRows(drawn, first, last); });
}

}  // namespace peel_workers
