// Base behaviour shared by all transforms.
#include "transforms/transform.h"

namespace vo {

// Works on a copy, so the caller's blocks stay unchanged; the adaptive state of this object still
// moves on.
std::vector<SampleBlock> Transform::transform(const std::vector<SampleBlock>& blocks) {
    std::vector<SampleBlock> copy = blocks;
    for (SampleBlock& block : copy) transformBlock(block);
    return copy;
}

std::vector<SampleBlock> Transform::inverseTransform(const std::vector<SampleBlock>& blocks) {
    std::vector<SampleBlock> copy = blocks;
    for (SampleBlock& block : copy) inverseTransformBlock(block);
    return copy;
}

void SampleTransform::transformFast(Frame& samples) {
    for (int16_t& s : samples) s = calcResidual(s);
}

void SampleTransform::inverseTransformFast(Frame& residuals) {
    for (int16_t& r : residuals) r = calcOriginal(r);
}

// The difference wraps to 16 bits and the inverse wraps back: p = 40000 and x = -30000 give 70000,
// stored as 4464; then 40000 - 4464 = 35536, which is -30000 again.
int16_t Predictor::calcResidual(int16_t x) {
    const int32_t p = predict(last, 0);
    last = x;
    return toInt16(subWrap(p, x));
}

int16_t Predictor::calcOriginal(int16_t r) {
    const int32_t p = predict(last, 0);
    const int16_t x = toInt16(subWrap(p, r));
    // Keeps the restored sample, not the residual, so the next predict sees what calcResidual saw.
    last = x;
    return x;
}

}  // namespace vo
