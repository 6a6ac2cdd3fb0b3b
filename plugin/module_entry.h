// module_entry.h - the module handle, the module's only state.
//
//   ModuleEntry(handle, reason);   // what DllMain does; returns 1 always
//   ModuleHandle();                // the handle stored at process attach
//
// Reason 1 (process attach) stores the handle; 0, 2 and 3 (process detach,
// thread attach, thread detach) do nothing. The handle is written before
// either export can be called and only read afterwards.
#pragma once

#include <cstdint>

namespace peel {

constexpr uint32_t kProcessAttach = 1;

int32_t ModuleEntry(void* handle, uint32_t reason);
void* ModuleHandle();

}  // namespace peel
