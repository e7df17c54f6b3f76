// The 16-bit vector kernels of the long sign-sign filters, in three forms
// (portable scalar reference, SSE2, AVX2) that give bit-identical results,
// and the one place that picks the form for the process.
//
// The form is chosen once, on first use, from the CPU's features: the best
// one it has. Nothing outside the program decides it; tests and benchmarks
// switch forms with setKernelForm. A predictor takes the current table when
// it is built and keeps using it, so switching never changes a running
// stream.
#pragma once

#include <cstdint>

namespace vo {

// sse41: the SSE2 filter kernels, with the short predictors' stages built for
// SSE4.1 (32-bit products in one instruction).
enum class KernelForm : int32_t { scalar = 0, sse2 = 1, avx2 = 2, sse41 = 3 };

// Every kernel wraps exactly as its definition says, whatever the form.
// REQUIRES for all: n is a positive multiple of 16; w does not overlap the
// other arrays.
struct VectorKernels {
    KernelForm form;
    // The sum of a[i] * b[i] for i < n, each product a 32-bit product of two
    // signed 16-bit values, the sum taken modulo 2^32, then shifted right by 5
    // (arithmetic).
    int32_t (*dot)(const int16_t* a, const int16_t* b, int32_t n);
    // w[i] = w[i] - g[i] * s for i < n, product and difference modulo 2^16.
    void (*update)(int16_t* w, const int16_t* g, int32_t n, int32_t s);
    // update(w, g, n, s) followed by dot(x, w, n), in one pass over w.
    int32_t (*updateDot)(int16_t* w, const int16_t* g, int32_t s, const int16_t* x, int32_t n);
    // updateDot with x[0] read as `oldest` and x[n-1] as `newest`. A caller
    // passes values it is about to store there: a vector load of memory that
    // was just written lane by lane would stall until the stores complete.
    int32_t (*updateDotEnds)(int16_t* w, const int16_t* g, int32_t s, const int16_t* x, int32_t n,
                             int16_t oldest, int16_t newest);
};

// The kernels of the current form.
const VectorKernels& vectorKernels();
// The kernels of one form. REQUIRES: kernelFormSupported(form).
const VectorKernels& vectorKernels(KernelForm form);

// True when this build has the form and the CPU can run it.
bool kernelFormSupported(KernelForm form);
// The best form this CPU supports.
KernelForm bestKernelForm();
KernelForm currentKernelForm();
// Makes form current for predictors built from now on. Returns false, and
// changes nothing, when the form is not supported.
bool setKernelForm(KernelForm form);
// "scalar", "sse2", "sse41" or "avx2".
const char* kernelFormName(KernelForm form);
// Parses one of the names above; false for anything else.
bool parseKernelForm(const char* name, KernelForm& form);

// The per-form tables; only the dispatch and the equivalence tests use them
// directly. The SIMD tables exist in x86 builds, and the SSE2 one also in
// WebAssembly builds with SIMD, where the compiler maps SSE2 onto 128-bit
// WebAssembly vectors.
extern const VectorKernels scalarKernels;
#if defined(__x86_64__) || defined(__i386__)
#define VO_HAVE_X86_KERNELS 1
#define VO_HAVE_SSE2_KERNELS 1
extern const VectorKernels sse2Kernels;
extern const VectorKernels sse41Kernels;
extern const VectorKernels avx2Kernels;
#elif defined(__EMSCRIPTEN__) && defined(__wasm_simd128__)
#define VO_HAVE_SSE2_KERNELS 1
extern const VectorKernels sse2Kernels;
#endif

}  // namespace vo
