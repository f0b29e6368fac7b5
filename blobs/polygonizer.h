// Marching cubes one layer at a time into two alternating mesh buffers.
#pragma once

#include <cstdint>

struct MeshVertex {
  float x, y, z, w;
  float r, g, b;
  float s, t;
  float nx, ny, nz;
};

struct MeshTriangle {
  MeshVertex* v[3];
};

constexpr int MESH_MAX_VERTICES = 98304;
constexpr int MESH_MAX_TRIANGLES = 32768;

struct MeshBuffer {
  int32_t triangleCount;
  int32_t vertexCount;
  MeshVertex vertices[MESH_MAX_VERTICES];
  MeshTriangle triangles[MESH_MAX_TRIANGLES];
};

struct BlobField {
  int32_t sizeX, sizeY, sizeZ;
  float* lowerSlice;
  float* upperSlice;
  MeshVertex** xEdgesLower;
  MeshVertex** zEdgesLower;
  MeshVertex** yEdges;
  MeshVertex** xEdgesUpper;
  MeshVertex** zEdgesUpper;
  float* grid;
  float* sliceCursor;
  uint8_t* cellFlags;
  int32_t* activeRows;
  int32_t* activeCols;
  int32_t activeCount;
};

extern int32_t sliceIndex;
extern MeshBuffer meshBuffers[2];
extern int32_t meshWriteIndex;
extern int32_t meshReadIndex;
extern BlobField* blobField;  // the one object, made at start-up

// Allocates and constructs; null when any array could not be allocated.
BlobField* newBlobField(float* grid, int32_t sizeX, int32_t sizeY, int32_t sizeZ);
void deleteBlobField(BlobField* field);
void sliceStep(BlobField* field, float isoLevel);
void scanSlice(BlobField* field, int y, const float* values, MeshVertex** xEdges,
               MeshVertex** zEdges, int shift, float isoLevel);
void scanVerticalEdges(BlobField* field, int y, float isoLevel);
void emitTriangles(BlobField* field, int y);
MeshVertex* edgeVertex(BlobField* field, int x, int z, int edge);

void resetWriteMesh();
// Null once the store is full.
MeshVertex* newMeshVertex();
MeshTriangle* newMeshTriangle();
void swapMeshBuffers();
