/*
 * Takes the free-byte total from mallinfo2's counters without walking any blocks.
 */
#include <malloc.h>

#include "screen/heap_info.h"

namespace se {

size_t heap_free_bytes() { return mallinfo2().fordblks; }

}  // namespace se
