// The C runtime's heap walk gives the free blocks of its heap.
#include <malloc.h>

#include "screen/heap_info.h"

namespace se {

size_t heap_free_bytes() {
  _HEAPINFO entry{};
  size_t free_bytes = 0;
  while (_heapwalk(&entry) == _HEAPOK)
    if (entry._useflag == _FREEENTRY) free_bytes += entry._size;
  return free_bytes;
}

}  // namespace se
