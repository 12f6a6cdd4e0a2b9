#include "platform/shared_library.hpp"

#include <dlfcn.h>
#include <fmt/format.h>

namespace quorvex_lib::platform {
namespace {

// dlerror() is per thread and cleared by reading it.
std::string loader_reason() {
  const char* reason = ::dlerror();
  return reason != nullptr ? std::string(reason) : std::string("unknown reason");
}

}  // namespace

Result<SharedLibrary> SharedLibrary::open(std::string_view file_name) {
  std::string name(file_name);
  // Local symbols: what is loaded later never binds to these by accident.
  void* handle = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return fail(fmt::format("could not load {}: {}", name, loader_reason()));
  return SharedLibrary(std::move(name), handle);
}

Result<void*> SharedLibrary::symbol(const char* name) const {
  ::dlerror();
  void* address = ::dlsym(handle_, name);
  if (address == nullptr) return fail(fmt::format("{} has no function {}: {}", file_name_, name, loader_reason()));
  return address;
}

}  // namespace quorvex_lib::platform
