// Loading the plug-in with the platform's loader.
#include "host/module_loader.h"

#include <stdexcept>

#include "host/fake_host.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace vo::plugintest {

namespace {
using GetModule = In_Module*(VO_CDECL*)(void);
}

// Loads the module, asks its export for the record, attaches the fake host and only then calls
// Init, which may already use the host's fields.
LoadedModule::LoadedModule(const std::string& path) {
#ifdef _WIN32
    HMODULE library = LoadLibraryA(path.c_str());
    if (library == nullptr)
        throw std::runtime_error("cannot load " + path + ": error " +
                                 std::to_string(GetLastError()));
    handle_ = library;
    auto get = reinterpret_cast<GetModule>(
        reinterpret_cast<void*>(GetProcAddress(library, "winampGetInModule2")));
#else
    // RTLD_NOW makes an unresolved symbol fail here instead of in the middle of a test, and
    // RTLD_LOCAL keeps the symbols of the two copies apart.
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) throw std::runtime_error("cannot load " + path + ": " + dlerror());
    auto get = reinterpret_cast<GetModule>(dlsym(handle_, "winampGetInModule2"));
#endif
    if (get == nullptr) throw std::runtime_error(path + " does not export winampGetInModule2");
    record_ = get();
    FakeHost::instance().attach(record_, handle_);
    record_->Init();
}

LoadedModule::~LoadedModule() {
    // Quit is the module's own code, so it has to run before the unload.
    record_->Quit();
#ifdef _WIN32
    FreeLibrary(static_cast<HMODULE>(handle_));
#else
    dlclose(handle_);
#endif
}

// Returns a reference to one shared string: main assigns it before the tests, and copyModule reads
// it.
std::string& builtModulePath() {
    static std::string path;
    return path;
}

std::string moduleFileName() {
#ifdef _WIN32
    return "in_vo.dll";
#else
    return "in_vo.so";
#endif
}

}  // namespace vo::plugintest
