#include "platform/memory.h"

namespace platform {

// Nothing to prepare here: the heap commits a large block's memory when it is allocated, and
// Windows offers no call that backs committed pages without writing them (touching them from
// another thread would race with the filler's writes). The filler faults the pages in itself.
PagePreparer::PagePreparer(void* /*buffer*/, std::size_t /*size*/) {}

PagePreparer::~PagePreparer() = default;

}  // namespace platform
