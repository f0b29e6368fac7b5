// Start-up keeps its objects for the whole run; a test that runs start-up
// more than once in one process gives them back in between.
#pragma once

#include "blobs/light.h"
#include "blobs/polygonizer.h"

inline void releaseStartupObjects() {
  deleteBlobField(blobField);
  blobField = nullptr;
  while (orbitingLightList) {
    OrbitingLight* light = orbitingLightList;
    orbitingLightList = static_cast<OrbitingLight*>(light->next);
    effectFree(light);
  }
}
