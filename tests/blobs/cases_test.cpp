// The case table checked against the rules it was made from, over all rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <map>
#include <set>
#include <vector>

#include "blobs/cases.h"

namespace {

using EdgeSet = std::set<int>;

int insideCount(int c) { return std::popcount(static_cast<unsigned>(c)); }

bool cornersAdjacent(int a, int b) {
  const int d = a ^ b;
  return d == 1 || d == 2 || d == 4;
}

// Both corners of each edge, by bit: bit 0 is x, bit 1 is z, bit 2 is the upper slice.
bool edgesShareFace(int e1, int e2) {
  const int corners[4] = {edgeCorners[e1][0], edgeCorners[e1][1], edgeCorners[e2][0],
                          edgeCorners[e2][1]};
  for (int axis = 0; axis < 3; axis++)
    for (int side = 0; side < 2; side++)
      if (std::all_of(corners, corners + 4, [&](int c) { return ((c >> axis) & 1) == side; }))
        return true;
  return false;
}

// For each group of the given corners (joined through cube edges), the edges
// with exactly one corner in the group.
std::set<EdgeSet> groupEdgeSets(int corners) {
  std::vector<int> group(8, -1);
  int groups = 0;
  for (int i = 0; i < 8; i++) {
    if (!((corners >> i) & 1) || group[i] >= 0) continue;
    std::vector<int> stack = {i};
    group[i] = groups;
    while (!stack.empty()) {
      const int a = stack.back();
      stack.pop_back();
      for (int b = 0; b < 8; b++)
        if (((corners >> b) & 1) && group[b] < 0 && cornersAdjacent(a, b)) {
          group[b] = groups;
          stack.push_back(b);
        }
    }
    groups++;
  }
  std::set<EdgeSet> result;
  for (int g = 0; g < groups; g++) {
    EdgeSet edges;
    for (int e = 0; e < 12; e++)
      if ((group[edgeCorners[e][0]] == g) != (group[edgeCorners[e][1]] == g)) edges.insert(e);
    result.insert(edges);
  }
  return result;
}

struct Polygon {
  EdgeSet edges;
  int triangles = 0;
  bool closedLoop = false;
};

// Splits a row's triangles into polygons (triangles joined through shared
// edge points) and checks that each one's outline is a single loop whose
// sides all lie on cube faces.
std::vector<Polygon> rowPolygons(int c) {
  const int32_t* row = triTable[c];
  const int n = row[0];
  std::vector<int> owner(n);
  for (int i = 0; i < n; i++) owner[i] = i;
  auto find = [&](int i) {
    while (owner[i] != i) i = owner[i];
    return i;
  };
  for (int i = 0; i < n; i++)
    for (int j = i + 1; j < n; j++)
      for (int a = 0; a < 3; a++)
        for (int b = 0; b < 3; b++)
          if (row[1 + 3 * i + a] == row[1 + 3 * j + b]) owner[find(j)] = find(i);

  std::vector<Polygon> polygons;
  for (int root = 0; root < n; root++) {
    if (find(root) != root) continue;
    Polygon p;
    std::map<std::pair<int, int>, int> sides;
    for (int i = 0; i < n; i++) {
      if (find(i) != root) continue;
      p.triangles++;
      for (int a = 0; a < 3; a++) {
        const int u = row[1 + 3 * i + a];
        const int v = row[1 + 3 * i + (a + 1) % 3];
        p.edges.insert(u);
        sides[{std::min(u, v), std::max(u, v)}]++;
      }
    }
    // Outline: the sides used by one triangle only.
    std::map<int, std::vector<int>> next;
    bool onFaces = true;
    for (const auto& [side, uses] : sides) {
      if (uses != 1) continue;
      next[side.first].push_back(side.second);
      next[side.second].push_back(side.first);
      onFaces = onFaces && edgesShareFace(side.first, side.second);
    }
    bool degreeTwo = next.size() == p.edges.size();
    for (const auto& [point, links] : next) degreeTwo = degreeTwo && links.size() == 2;
    size_t walked = 0;
    if (degreeTwo) {
      int previous = -1, at = *p.edges.begin();
      do {
        const int to = next[at][0] == previous ? next[at][1] : next[at][0];
        previous = at;
        at = to;
        walked++;
      } while (at != *p.edges.begin() && walked <= p.edges.size());
    }
    p.closedLoop = onFaces && degreeTwo && walked == p.edges.size();
    polygons.push_back(p);
  }
  return polygons;
}

// The four-corner cases whose row cuts off the inside groups; their
// complements copy them.
const std::set<int> insideReadingCases = {45,  57,  75,  86,  89,  99,  101, 105,
                                          135, 147, 149, 153, 165, 195, 201, 225};

}  // namespace

TEST(CaseTable, RowsAreWellFormed) {
  for (int c = 0; c < 256; c++) {
    SCOPED_TRACE(c);
    const int n = triTable[c][0];
    ASSERT_GE(n, 0);
    ASSERT_LE(n, 4);
    for (int i = 1; i <= 3 * n; i++) {
      EXPECT_GE(triTable[c][i], 0);
      EXPECT_LT(triTable[c][i], 12);
    }
    for (int i = 1 + 3 * n; i < 13; i++) EXPECT_EQ(triTable[c][i], 0);
  }
}

TEST(CaseTable, NamesExactlyTheCrossedEdges) {
  for (int c = 0; c < 256; c++) {
    SCOPED_TRACE(c);
    EdgeSet crossed, named;
    for (int e = 0; e < 12; e++)
      if (((c >> edgeCorners[e][0]) & 1) != ((c >> edgeCorners[e][1]) & 1)) crossed.insert(e);
    for (int i = 1; i <= 3 * triTable[c][0]; i++) named.insert(triTable[c][i]);
    EXPECT_EQ(named, crossed);
  }
}

TEST(CaseTable, TriangleCountsPerRow) {
  int rows[5] = {};
  for (int c = 0; c < 256; c++) rows[triTable[c][0]]++;
  EXPECT_EQ(rows[0], 2);
  EXPECT_EQ(rows[1], 16);
  EXPECT_EQ(rows[2], 62);
  EXPECT_EQ(rows[3], 112);
  EXPECT_EQ(rows[4], 64);
}

TEST(CaseTable, ComplementRowsAreIdentical) {
  for (int c = 0; c < 256; c++) {
    SCOPED_TRACE(c);
    for (int i = 0; i < 13; i++) EXPECT_EQ(triTable[255 - c][i], triTable[c][i]);
  }
}

TEST(CaseTable, OnePolygonPerCutOffGroup) {
  int ambiguous = 0;
  for (int c = 0; c < 256; c++) {
    SCOPED_TRACE(c);
    const int inside = insideCount(c);
    const std::set<EdgeSet> insideGroups = groupEdgeSets(c);
    const std::set<EdgeSet> outsideGroups = groupEdgeSets(~c & 255);
    std::set<EdgeSet> expected;
    if (inside < 4) {
      expected = insideGroups;
    } else if (inside > 4) {
      expected = outsideGroups;
    } else if (insideReadingCases.count(c)) {
      expected = insideGroups;
    } else if (insideReadingCases.count(255 - c)) {
      expected = outsideGroups;
    } else {
      // The remaining four-corner cases read the same from either side.
      EXPECT_EQ(insideGroups, outsideGroups);
      expected = insideGroups;
    }
    if (inside == 4 && insideGroups != outsideGroups) ambiguous++;

    std::set<EdgeSet> found;
    for (const Polygon& p : rowPolygons(c)) {
      EXPECT_TRUE(p.closedLoop);
      // A polygon through k points is k - 2 triangles, with no new points.
      EXPECT_EQ(p.triangles, static_cast<int>(p.edges.size()) - 2);
      found.insert(p.edges);
    }
    EXPECT_EQ(rowPolygons(c).size(), expected.size());
    EXPECT_EQ(found, expected);
  }
  EXPECT_EQ(ambiguous, 32);
}

TEST(CaseTable, ListedRowsAsWritten) {
  struct Row {
    int c;
    std::vector<int> values;
  };
  const Row rows[] = {
      {0, {0}},
      {1, {1, 0, 8, 3}},
      {2, {1, 0, 1, 9}},
      {3, {2, 1, 8, 3, 1, 9, 8}},
      {4, {1, 3, 11, 2}},
      {5, {2, 2, 8, 11, 2, 0, 8}},
      {6, {2, 3, 11, 2, 0, 1, 9}},
      {7, {3, 9, 8, 11, 9, 11, 1, 1, 11, 2}},
      {8, {1, 2, 10, 1}},
      {9, {2, 2, 10, 1, 0, 8, 3}},
      {10, {2, 10, 9, 0, 10, 0, 2}},
      {11, {3, 3, 2, 8, 8, 2, 10, 9, 8, 10}},
      {12, {2, 11, 10, 3, 3, 10, 1}},
      {13, {3, 8, 11, 10, 0, 8, 10, 0, 10, 1}},
      {14, {3, 10, 11, 3, 10, 3, 0, 9, 10, 0}},
      {15, {2, 8, 11, 10, 9, 8, 10}},
      {22, {3, 4, 8, 7, 3, 11, 2, 0, 1, 9}},
      {23, {4, 4, 7, 11, 4, 11, 2, 4, 2, 9, 9, 2, 1}},
      {24, {2, 4, 8, 7, 2, 10, 1}},
      {25, {3, 4, 7, 3, 4, 3, 0, 2, 10, 1}},
      {27, {4, 4, 7, 9, 9, 7, 2, 7, 3, 2, 9, 2, 10}},
      {29, {4, 4, 7, 11, 4, 0, 1, 11, 10, 1, 4, 11, 1}},
      {30, {4, 9, 4, 10, 4, 7, 10, 10, 7, 11, 0, 8, 3}},
      {60, {4, 11, 7, 5, 11, 5, 10, 1, 8, 3, 1, 9, 8}},
      {105, {4, 7, 6, 11, 5, 4, 9, 2, 10, 1, 0, 8, 3}},
      {254, {1, 0, 8, 3}},
      {255, {0}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.c);
    std::vector<int> values(13, 0);
    std::copy(r.values.begin(), r.values.end(), values.begin());
    EXPECT_EQ(std::vector<int>(triTable[r.c], triTable[r.c] + 13), values);
  }
}
