// Linux: dlopen, the loader's own search and its dlerror text.
#include "shared_library.h"

#include <dlfcn.h>

namespace tabload {

std::vector<std::string> SystemClientLibraryNames() { return {"libfbclient.so.2"}; }

std::optional<SharedLibrary> SharedLibrary::Load(const std::string& name, std::string& whyNot) {
    void* handle = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!handle) {
        const char* reason = ::dlerror();
        whyNot = reason ? reason : "unknown reason";
        return std::nullopt;
    }
    return SharedLibrary(handle);
}

void* SharedLibrary::Find(const char* symbol) const noexcept {
    ::dlerror();
    return ::dlsym(handle_.get(), symbol);
}

// RTLD_NODELETE keeps the code mapped; the handle's count still goes.
void SharedLibrary::Closer::operator()(void* handle) const noexcept {
    if (handle) ::dlclose(handle);
}

}  // namespace tabload
