// Libraries opened at first use. A command that never reads a key or makes a
// request then never maps the keyring or HTTP library, nor the dozens of
// libraries those pull in. An opened library stays for the life of the
// process: GLib's type system and libcurl's global state cannot be unloaded.
#pragma once

#include "core/error.hpp"

#include <string>
#include <string_view>

namespace quorvex_lib::platform {

class SharedLibrary {
 public:
  // Opens the library by its file name ("libcurl.so.4"). A library that is
  // not installed is an error naming it, with the loader's own reason.
  static Result<SharedLibrary> open(std::string_view file_name);

  const std::string& file_name() const { return file_name_; }

  // Binds `slot` to the function `name` of this library or of a library it
  // depends on. The slot's type is the function's declared type, so a typed
  // table is filled with one call per entry.
  template <typename Function>
  Result<void> bind(Function*& slot, const char* name) const {
    void* address = TRY(symbol(name));
    slot = reinterpret_cast<Function*>(address);
    return {};
  }

 private:
  SharedLibrary(std::string file_name, void* handle) : file_name_(std::move(file_name)), handle_(handle) {}
  Result<void*> symbol(const char* name) const;

  std::string file_name_;
  void* handle_ = nullptr;
};

}  // namespace quorvex_lib::platform
