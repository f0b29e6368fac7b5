// Marching-cubes case table: corner bits 0-3 are (x,z), (x+1,z), (x,z+1),
// (x+1,z+1) of the lower slice, 4-7 the same in the upper slice.
#pragma once

#include <cstdint>

// Row: triangle count, then four triples of edge numbers (unused ones 0).
extern const int32_t triTable[256][13];
// The two corner bits of each of the 12 edges.
extern const int edgeCorners[12][2];
