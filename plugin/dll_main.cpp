// The module entry, and the module's entry point: nothing of the C runtime
// runs at load, so loading allocates nothing and starts nothing.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "plugin/module_entry.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID /*reserved*/) {
  return peel::ModuleEntry(instance, reason);
}
