// Pair kerning from a font's GPOS table (pair-adjustment lookups), which FreeType leaves
// to shaping libraries. Every offset is checked against the table's length: the table
// comes from whatever font file a game ships.
#pragma once
#include <cstddef>
#include <cstdint>

int fontkerning_gpos_has_pairs(const unsigned char *gpos, size_t len);                 // 1 when some lookup adjusts pairs
int fontkerning_gpos_pair(const unsigned char *gpos, size_t len, int first, int second); // x advance adjustment in font units; 0 when none
