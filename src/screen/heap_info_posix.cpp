#include "screen/heap_info.h"

#include <malloc.h>

namespace se {

size_t heap_free_bytes() { return mallinfo2().fordblks; }

}  // namespace se
