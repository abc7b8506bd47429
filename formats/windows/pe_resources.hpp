// The resource tree printer behind dump_resources, over a directory already in memory.
#pragma once
#include <cstddef>
#include <cstdint>

// Prints the tree whose root directory starts the block; offsets count from the block's start.
// An entry that leaves the block, a directory met twice or a tree deeper than any real one is
// the fatal error "Illegal resource entry".
void print_resource_tree(const uint8_t *block, size_t size);
