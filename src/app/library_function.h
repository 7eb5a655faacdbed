// The library's own definition of a function the app replaces: the app's
// definitions take the place of PAPPL's (and libcups' and avahi's) where
// the library calls through its procedure linkage table, and call the
// original through this.
#pragma once

#include <dlfcn.h>

namespace velfilter::app {

template <typename Function>
Function* libraryFunction(const char* name) {
  return reinterpret_cast<Function*>(dlsym(RTLD_NEXT, name));
}

}  // namespace velfilter::app
