// The one dispatch point of the vector kernels: the form is picked once from
// the CPU's features and can be switched by tests and benchmarks.
#include "transforms/kernels.h"

#include <atomic>
#include <cstring>
#include <initializer_list>

namespace vo {
namespace {

// Forms left out of this build fall to the default, so true means both compiled in and runnable.
bool cpuHas(KernelForm form) {
    switch (form) {
        case KernelForm::scalar:
            return true;
#ifdef VO_HAVE_X86_KERNELS
        case KernelForm::sse2:
            return __builtin_cpu_supports("sse2");
        case KernelForm::sse41:
            return __builtin_cpu_supports("sse4.1");
        case KernelForm::avx2:
            return __builtin_cpu_supports("avx2");
#elif defined(VO_HAVE_SSE2_KERNELS)
        case KernelForm::sse2:
            return true;  // a SIMD module does not load without SIMD
#endif
        default:
            return false;
    }
}

// A function-local static is initialised on first use, thread-safely, so callers during static
// initialisation also find a valid table.
std::atomic<const VectorKernels*>& current() {
    static std::atomic<const VectorKernels*> kernels{&vectorKernels(bestKernelForm())};
    return kernels;
}

}  // namespace

bool kernelFormSupported(KernelForm form) {
    // Indexed by the enum's numeric values, where avx2 is 2 and sse41 is 3; the order here must
    // follow them.
    static const bool supported[4] = {cpuHas(KernelForm::scalar), cpuHas(KernelForm::sse2),
                                      cpuHas(KernelForm::avx2), cpuHas(KernelForm::sse41)};
    const int32_t i = static_cast<int32_t>(form);
    return i >= 0 && i < 4 && supported[i];
}

// Preference is spelled out because the enum values do not rank the forms.
KernelForm bestKernelForm() {
    if (kernelFormSupported(KernelForm::avx2)) return KernelForm::avx2;
    if (kernelFormSupported(KernelForm::sse41)) return KernelForm::sse41;
    if (kernelFormSupported(KernelForm::sse2)) return KernelForm::sse2;
    return KernelForm::scalar;
}

const VectorKernels& vectorKernels(KernelForm form) {
    switch (form) {
#ifdef VO_HAVE_SSE2_KERNELS
        case KernelForm::sse2:
            return sse2Kernels;
#endif
#ifdef VO_HAVE_X86_KERNELS
        case KernelForm::sse41:
            return sse41Kernels;
        case KernelForm::avx2:
            return avx2Kernels;
#endif
        default:
            return scalarKernels;
    }
}

// Relaxed order is enough: the pointer is the only thing that changes, and the tables it leads to
// are constant.
const VectorKernels& vectorKernels() { return *current().load(std::memory_order_relaxed); }

KernelForm currentKernelForm() { return vectorKernels().form; }

// The support test comes first, since storing an unsupported form would lead later predictors into
// instructions the CPU lacks.
bool setKernelForm(KernelForm form) {
    if (!kernelFormSupported(form)) return false;
    current().store(&vectorKernels(form), std::memory_order_relaxed);
    return true;
}

const char* kernelFormName(KernelForm form) {
    switch (form) {
        case KernelForm::sse2:
            return "sse2";
        case KernelForm::sse41:
            return "sse41";
        case KernelForm::avx2:
            return "avx2";
        default:
            return "scalar";
    }
}

// Matches exactly, case included, and leaves form untouched on failure. Success says nothing about
// support: "avx2" parses on any machine, and setKernelForm still has to accept it. The name must
// not be null.
bool parseKernelForm(const char* name, KernelForm& form) {
    for (KernelForm f :
         {KernelForm::scalar, KernelForm::sse2, KernelForm::sse41, KernelForm::avx2}) {
        if (std::strcmp(name, kernelFormName(f)) == 0) {
            form = f;
            return true;
        }
    }
    return false;
}

}  // namespace vo
