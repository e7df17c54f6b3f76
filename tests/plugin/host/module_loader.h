// Loads a copy of the plug-in module as the player does and hands out its
// record, with the host's fields filled in and Init called.
#pragma once

#include <string>

#include "plugin/host_records.h"

namespace vo::plugintest {

class LoadedModule {
  public:
    // Throws std::runtime_error when the module or its export is missing.
    explicit LoadedModule(const std::string& path);
    ~LoadedModule();
    LoadedModule(const LoadedModule&) = delete;
    LoadedModule& operator=(const LoadedModule&) = delete;

    In_Module& record() { return *record_; }
    In_Module* operator->() { return record_; }

  private:
    void* handle_ = nullptr;
    In_Module* record_ = nullptr;
};

// The module built beside the test host (set by main from the command line
// or the host's own folder).
std::string& builtModulePath();

// The file name of the module on this platform.
std::string moduleFileName();

}  // namespace vo::plugintest
