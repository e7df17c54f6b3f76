// Kernel-form helpers for the tests that compare the forms.
#pragma once

#include <vector>

#include "transforms/kernels.h"

namespace vo::test {

// The forms this build and processor run, scalar first.
inline std::vector<KernelForm> supportedKernelForms() {
    std::vector<KernelForm> forms;
    for (KernelForm f :
         {KernelForm::scalar, KernelForm::sse2, KernelForm::sse41, KernelForm::avx2}) {
        if (kernelFormSupported(f)) forms.push_back(f);
    }
    return forms;
}

// Restores the process's kernel form when a test that switches it ends.
class KernelFormGuard {
  public:
    KernelFormGuard() : saved_(currentKernelForm()) {}
    ~KernelFormGuard() { setKernelForm(saved_); }
    KernelFormGuard(const KernelFormGuard&) = delete;
    KernelFormGuard& operator=(const KernelFormGuard&) = delete;

  private:
    KernelForm saved_;
};

}  // namespace vo::test
