// aligned_block.h - an object placed in a block of memory aligned less than
// it asks for (malloc's, or a caller's): the block has room to align it.
#ifndef DALMER_ALIGNED_BLOCK_H
#define DALMER_ALIGNED_BLOCK_H

#include <cstddef>
#include <cstdint>
#include <new>

namespace dalmer {

// The bytes of a block that holds a T at any starting address.
template <class T>
constexpr size_t aligned_block_bytes() {
  return sizeof(T) + alignof(T) - 1;
}

// A T constructed at the first address of `block` aligned as T asks; the
// block holds aligned_block_bytes<T>() bytes.
template <class T>
T* construct_in_block(void* block) {
  const uintptr_t start = reinterpret_cast<uintptr_t>(block);
  const uintptr_t aligned = (start + alignof(T) - 1) & ~uintptr_t(alignof(T) - 1);
  return new (reinterpret_cast<void*>(aligned)) T;
}

}  // namespace dalmer

#endif
