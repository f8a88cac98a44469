/*
 * Keeps the names and the two addresses of one replaced function, set in the constructor and only
 * read afterwards. The addresses are not owned, so destroying the object does not undo the
 * replacement.
 */
#include "proxy/detour_function.h"

#include <utility>

namespace vell {

DetourFunction::DetourFunction(std::string module, std::string function, void* trampoline,
                               void* replacement)
    : module_(std::move(module)),
      function_(std::move(function)),
      trampoline_(trampoline),
      replacement_(replacement) {}

DetourFunction::~DetourFunction() = default;

void* DetourFunction::Trampoline() const {
  return trampoline_;
}

void* DetourFunction::Replacement() const {
  return replacement_;
}

}  // namespace vell
