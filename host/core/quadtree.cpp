#include "core/quadtree.h"

#include <SDL.h>

#include <new>
#include <vector>

namespace {
// Entries of a node form a list in insertion order, threaded through `next`.
struct Node {
    QuadTreeBox box;
    int32_t child[4]; // (x, y), (x + w/2, y), (x, y + h/2), (x + w/2, y + h/2); -1 until made
    int32_t first, last;
};

struct Tree {
    std::vector<Node> nodes;
    std::vector<int32_t> next; // per entry: the next entry of the same node, -1 at the end
};
} // namespace

static QuadTreeBox root_box(const QuadTreeBox *boxes, int32_t count);
static void insert(Tree *tree, const QuadTreeBox *boxes, int32_t entry);
static int32_t add_node(Tree *tree, float x, float y, float w, float h);
static int contains(const QuadTreeBox &outer, const QuadTreeBox &inner);
static int32_t first_hit(const Tree &tree, const QuadTreeBox *boxes, const uint64_t *identities, int32_t entry);

int quadtree_find_collisions(const QuadTreeBox *boxes, const uint64_t *identities, int32_t count, int32_t *hits)
{
    if (count <= 0) {
        return 1;
    }
    try {
        Tree tree;
        tree.nodes.reserve((size_t)count + 1);
        tree.next.assign((size_t)count, -1);
        const QuadTreeBox root = root_box(boxes, count);
        add_node(&tree, root.x, root.y, root.w, root.h);
        for (int32_t i = 0; i < count; i++) {
            insert(&tree, boxes, i);
        }
        for (int32_t i = 0; i < count; i++) {
            hits[i] = first_hit(tree, boxes, identities, i);
        }
    } catch (const std::bad_alloc &) {
        SDL_OutOfMemory();
        return 0;
    }
    return 1;
}

int quadtree_boxes_touch(const QuadTreeBox &a, const QuadTreeBox &b)
{
    return a.x <= b.x + b.w && b.x <= a.x + a.w && a.y <= b.y + b.h && b.y <= a.y + a.h;
}

// From the smallest corner, as wide and high as the sums of the extremes' magnitudes:
// always large enough to cover every box, whatever their signs.
static QuadTreeBox root_box(const QuadTreeBox *boxes, int32_t count)
{
    float min_x = boxes[0].x, min_y = boxes[0].y;
    float max_x = boxes[0].x + boxes[0].w, max_y = boxes[0].y + boxes[0].h;
    for (int32_t i = 1; i < count; i++) {
        const QuadTreeBox &b = boxes[i];
        min_x = SDL_min(min_x, b.x);
        min_y = SDL_min(min_y, b.y);
        max_x = SDL_max(max_x, b.x + b.w);
        max_y = SDL_max(max_y, b.y + b.h);
    }
    return {min_x, min_y, SDL_fabsf(min_x) + SDL_fabsf(max_x), SDL_fabsf(min_y) + SDL_fabsf(max_y)};
}

static void insert(Tree *tree, const QuadTreeBox *boxes, int32_t entry)
{
    const QuadTreeBox &box = boxes[entry];
    int32_t at = 0;
    for (int depth = 0; depth < QUADTREE_MAX_DEPTH; depth++) {
        if (tree->nodes[(size_t)at].child[0] < 0) {
            const QuadTreeBox b = tree->nodes[(size_t)at].box;
            const float hw = b.w / 2, hh = b.h / 2;
            // add_node may move the nodes; each index is stored after it returns.
            const int32_t c0 = add_node(tree, b.x, b.y, hw, hh);
            const int32_t c1 = add_node(tree, b.x + hw, b.y, hw, hh);
            const int32_t c2 = add_node(tree, b.x, b.y + hh, hw, hh);
            const int32_t c3 = add_node(tree, b.x + hw, b.y + hh, hw, hh);
            Node &node = tree->nodes[(size_t)at];
            node.child[0] = c0;
            node.child[1] = c1;
            node.child[2] = c2;
            node.child[3] = c3;
        }
        int32_t inside = -1;
        for (int32_t c : tree->nodes[(size_t)at].child) {
            if (contains(tree->nodes[(size_t)c].box, box)) {
                inside = c;
                break;
            }
        }
        if (inside < 0) {
            break;
        }
        at = inside;
    }
    Node &node = tree->nodes[(size_t)at];
    if (node.last < 0) {
        node.first = entry;
    } else {
        tree->next[(size_t)node.last] = entry;
    }
    node.last = entry;
}

static int32_t add_node(Tree *tree, float x, float y, float w, float h)
{
    tree->nodes.push_back(Node{{x, y, w, h}, {-1, -1, -1, -1}, -1, -1});
    return (int32_t)tree->nodes.size() - 1;
}

static int contains(const QuadTreeBox &outer, const QuadTreeBox &inner)
{
    return inner.x >= outer.x && inner.x + inner.w <= outer.x + outer.w && inner.y >= outer.y &&
           inner.y + inner.h <= outer.y + outer.h;
}

// Depth first: a node's own entries in order, then its children in order. The depth is
// bounded, so the pending stack is too.
static int32_t first_hit(const Tree &tree, const QuadTreeBox *boxes, const uint64_t *identities, int32_t entry)
{
    const QuadTreeBox &box = boxes[entry];
    int32_t stack[4 * (QUADTREE_MAX_DEPTH + 1)];
    int top = 0;
    stack[top++] = 0;
    while (top > 0) {
        const Node &node = tree.nodes[(size_t)stack[--top]];
        if (!quadtree_boxes_touch(node.box, box)) {
            continue;
        }
        for (int32_t other = node.first; other >= 0; other = tree.next[(size_t)other]) {
            if (identities[other] != identities[entry] && quadtree_boxes_touch(boxes[other], box)) {
                return other;
            }
        }
        if (node.child[0] >= 0) {
            for (int c = 3; c >= 0; c--) {
                stack[top++] = node.child[c];
            }
        }
    }
    return -1;
}
