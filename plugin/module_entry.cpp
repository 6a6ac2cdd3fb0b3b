/*
 * Keeps the handle from process attach so that LoadEffText can reach the module's string table.
 */
#include "plugin/module_entry.h"

namespace peel {
namespace {

void* moduleHandle = nullptr;

}  // namespace

int32_t ModuleEntry(void* handle, uint32_t reason) {
  if (reason == kProcessAttach) moduleHandle = handle;
  return 1;
}

void* ModuleHandle() { return moduleHandle; }

}  // namespace peel
