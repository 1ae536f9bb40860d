// A quad tree over axis-aligned boxes for one collision pass: every box is inserted,
// then each box asks for the first other box it touches. Built and freed within one
// call. Pure arithmetic in 32-bit floats; knows nothing of the script VM.
#pragma once
#include <cstdint>

// Children are made while a box fits wholly inside one; a box of no size on a child's
// corner fits at every depth, so insertion stops descending here.
enum { QUADTREE_MAX_DEPTH = 16 };

struct QuadTreeBox {
    float x, y, w, h;
};

// hits[i] = the index of the first box that touches or overlaps box i (edges inclusive)
// and whose identity differs from identities[i], in the tree's search order; -1 when none.
// 1 on success; 0 when memory ran out (SDL's error set, hits untouched).
int quadtree_find_collisions(const QuadTreeBox *boxes, const uint64_t *identities, int32_t count, int32_t *hits);
int quadtree_boxes_touch(const QuadTreeBox &a, const QuadTreeBox &b); // 1 when they touch or overlap, edges inclusive
