// The effect's texts from the module's string table, in the ANSI code page.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "plugin/eff_info.h"
#include "plugin/module_entry.h"

namespace peel {

void LoadEffText(uint32_t id, char* buffer, int32_t capacity) {
  if (capacity <= 0) return;
  // An id that cannot be loaded leaves the empty text, not the host's bytes.
  buffer[0] = '\0';
  LoadStringA(static_cast<HINSTANCE>(ModuleHandle()), id, buffer, capacity);
}

}  // namespace peel
