// Cost of the blob surface: one frame's slice steps, and a whole phase-one
// frame at 512 x 384 on the in-memory device.
#include <benchmark/benchmark.h>

#include "tests/blobs/blob_scene.h"

namespace {

void BM_BlobSliceStepsPerFrame(benchmark::State& state) {
  blobscene::resetBlobState();
  crtSetFixedTime(20260101);
  if (!createFieldGrid() || !(blobField = newBlobField(fieldGrid, 24, 24, 24))) {
    state.SkipWithError("no blob field");
    return;
  }
  for (auto _ : state) {
    blobscene::sliceSteps();
    benchmark::DoNotOptimize(meshBuffers[meshReadIndex].triangleCount);
  }
  state.counters["triangles"] = meshBuffers[meshReadIndex].triangleCount;
  blobscene::resetBlobState();
}
BENCHMARK(BM_BlobSliceStepsPerFrame)->Unit(benchmark::kMicrosecond);

void BM_BlobPhaseOneFrame(benchmark::State& state) {
  if (!blobscene::openDevice()) {
    state.SkipWithError("device did not open");
    return;
  }
  if (!blobscene::startScene(20260101, true)) {
    state.SkipWithError("no blob field");
    return;
  }
  for (auto _ : state) {
    blobscene::frame();
    // Keep the scene in its first seconds, with the title cards still shown.
    if (elapsed > 5.0f) elapsed = 0.0f;
  }
  blobscene::resetBlobState();
  blobscene::closeDevice();
}
BENCHMARK(BM_BlobPhaseOneFrame)->Unit(benchmark::kMillisecond);

}  // namespace
