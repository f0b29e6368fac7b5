// The effect kinds' frame passes in their fixed order. A kind created by a
// pass that runs earlier is drawn and updated in the same frame, so the order
// decides when each new object first shows.
#include "effects/kinds.h"

void effectFramePasses() {
  updateNetNodes();
  frameLinkPulses();
  frameSparks();
  frameSpiralMotes();
  frameNovas();
  frameShockFlares();
  frameShockEmbers();
  frameComets();
  frameCometEmbers();
}
