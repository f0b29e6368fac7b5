#include "effects/kinds.h"

// Frees a whole list without the removal passes' bookkeeping.
template <typename Kind>
static void freeList(Kind*& head) {
  for (Kind* object = head; object;) {
    Kind* following = static_cast<Kind*>(object->next);
    effectFree(object);
    object = following;
  }
  head = nullptr;
}

void effectsResetAll() {
  freeList(spiralMoteList);
  freeList(cometList);
  freeList(sparkList);
  freeList(shockEmberList);
  freeList(linkPulseList);
  freeList(shockFlareList);
  freeList(netNodeList);
  freeList(novaList);
  freeList(cometEmberList);
  spiralCount = 0;
  popCount = 0;
  netNodeCount = 0;
  shockRadius = 0.0f;
  lastNovaMarkTime = 120.0f;
  spiralMoteTexture = -1;
  cometTexture = -1;
  sparkTexture = -1;
  shockEmberTexture = -1;
  linkPulseTexture = -1;
  shockFlareTexture = -1;
  netNodeTexture = -1;
  novaTexture = -1;
  cometEmberTexture = -1;
}
