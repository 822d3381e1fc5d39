// Figures of the platform's allocator for the memory information window.
#pragma once

#include <cstddef>

namespace se {

// Bytes the allocator holds free for reuse (mallinfo2's free-chunk total; on Windows the
// free blocks of the C runtime's heap walk).
size_t heap_free_bytes();

}  // namespace se
