// The description entry: three texts and nine fixed integers, nothing else.
#include "plugin/eff_info.h"

namespace peel {

void FillEffInfo(EffInfo& info, TextLoader load) {
  // Each capacity is the whole field, terminator included, so effName holds at most 24 bytes of
  // text.
  load(kQualifiedNameTextId, info.effQualifiedName, sizeof info.effQualifiedName);
  load(kNameTextId, info.effName, sizeof info.effName);
  load(kDescriptionTextId, info.effDescription, sizeof info.effDescription);
  info.infoC4 = 0;
  // 240 is 0xF0, the four bits CornerFromFlags tests: 0x10, 0x20, 0x40 and 0x80.
  info.infoC8 = 240;
  info.infoCC = 64;
  info.infoD0 = 64;
  info.infoD4 = 9;
  info.infoD8 = 0;
  info.infoDC = 1;
  info.infoF8 = 0;
  info.info108 = 40;
}

}  // namespace peel

extern "C" int32_t PEEL_CDECL vxDLLGetEffInfo(EffInfo* info) {
  if (info == nullptr) return 1;
  peel::FillEffInfo(*info, peel::LoadEffText);
  return 1;
}
