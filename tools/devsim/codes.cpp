/*
 * Resolves a device code to its family's payload table, with only code 2 heeding the form, and
 * finds a write command's slots by scanning the table's writes in order.
 */
#include "devsim/codes.h"

namespace corvane::devsim {

std::span<const Slot> CodeLayout::WriteSlots(std::uint8_t command) const {
  for (const WriteLayout& w : writes) {
    if (w.command == command) return w.slots;
  }
  return {};
}

const CodeLayout* FindCodeLayout(std::uint8_t code, Code2Form form) {
  switch (code) {
    case 2:
      return &Code2Layout(form);
    case 6:
      return &Code6Layout();
    case 135:
      return &Code135Layout();
    case 138:
      return &Code138Layout();
    case 139:
      return &Code139Layout();
    default:
      return nullptr;
  }
}

}  // namespace corvane::devsim
