// The long sign-sign predictors: construction and the instances. Their
// per-sample rules are inline in the header, where the wrappers' block loops
// take them in whole.
#include "transforms/long_sign_predictors.h"

#include "transforms/sign_tables.h"

namespace vo {
namespace {

// Spare room of the 16-bit histories: the newest entries are copied to the
// front once per this many pushes.
constexpr int32_t historySpare = 512;

}  // namespace

template <int32_t Taps, bool Stereo, int32_t CrossShift, int32_t OutputShift, bool Bias>
LongSignPredictor<Taps, Stereo, CrossShift, OutputShift, Bias>::LongSignPredictor()
    : kernels_(&vectorKernels()),
      own_(Taps, historySpare),
      cross_(Stereo ? Taps : 16, historySpare),
      ownSigns_(Taps, historySpare),
      crossSigns_(Stereo ? Taps : 16, historySpare) {}

template class LongSignPredictor<64, true, 1, 10, false>;
template class LongSignPredictor<64, true, 0, 7, false>;
template class LongSignPredictor<64, false, 0, 9, false>;
template class LongSignPredictor<64, false, 0, 7, false>;
template class LongSignPredictor<256, false, 0, 8, true>;

DecimatedSignPredictor320::DecimatedSignPredictor320()
    : kernels_(&vectorKernels()), samples_(4, taps, true), signs_(4, taps, true) {}

}  // namespace vo
