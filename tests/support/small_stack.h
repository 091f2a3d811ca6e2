// small_stack.h - the size of the small thread stacks that tests run the
// library on, to show that no working buffer lives on the stack.
#ifndef DALMER_TEST_SMALL_STACK_H
#define DALMER_TEST_SMALL_STACK_H

#include <unistd.h>

#include <cstddef>

namespace dalmer_test {

// The stack size to ask pthread_attr_setstacksize for: `bytes`, or the
// platform's least thread stack where that is larger (16 KiB on x86-64 and
// i686, 128 KiB on aarch64 and powerpc), which the call refuses to go below.
inline size_t small_stack_size(size_t bytes) {
  const long least = sysconf(_SC_THREAD_STACK_MIN);
  return least > 0 && size_t(least) > bytes ? size_t(least) : bytes;
}

}  // namespace dalmer_test

#endif
