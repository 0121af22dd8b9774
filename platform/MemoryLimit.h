#pragma once

#include <QtGlobal>

namespace mb {

// How many bytes one more large allocation may take: half of the physical memory, lowered to what
// the limits the process really has leave free beside what it already uses: the address-space
// and data limits (RLIMIT_AS against VmSize, RLIMIT_DATA against VmData) and the control group's
// memory.max against its memory.current. A request above it is refused up front rather than
// failing half-way or bringing in the out-of-memory killer when the memory is touched.
qsizetype memoryLimit();

} // namespace mb
