// The long adaptive FIR predictor. Every step below is part of the version 2
// format: the decoder reproduces the encoder's predictions only if each
// shift, rounding and the order of adaptation, recording and prediction match.
#include "transforms/long_fir_predictor.h"

#include <string>

#include "common/error.h"
#include "transforms/sign_tables.h"

namespace vo {
namespace {

int32_t checkedLength(int32_t length) {
    require(length > 0 && length % 16 == 0, ErrorKind::internal,
            "Invalid FIR predictor length " + std::to_string(length) +
                ": it must be a positive multiple of 16");
    return length;
}

int32_t checkedDecimation(int32_t decimation) {
    require(decimation >= 1, ErrorKind::internal,
            "Invalid FIR predictor decimation " + std::to_string(decimation));
    return decimation;
}

// The rounding term is 2^(shift - 4) and the result shift is shift - 3: both
// must be defined 32-bit shifts.
int32_t checkedResultShift(int32_t shift) {
    require(shift >= 4 && shift <= 34, ErrorKind::internal,
            "Invalid FIR predictor shift " + std::to_string(shift));
    return shift - 3;
}

int32_t checkedSideShift(int32_t sideShift) {
    require(sideShift >= 0 && sideShift <= 31, ErrorKind::internal,
            "Invalid FIR predictor side shift " + std::to_string(sideShift));
    return sideShift;
}

}  // namespace

LongFirPredictor::LongFirPredictor(int32_t sides, int32_t length, int32_t shift, int32_t decimation,
                                   int32_t sideShift)
    : sides_(sides),
      length_(checkedLength(length)),
      resultShift_(checkedResultShift(shift)),
      decimation_(checkedDecimation(decimation)),
      sideShift_(checkedSideShift(sideShift)),
      signShift_(decimation_ == 1 ? 0 : 2),
      kernels_(&vectorKernels()),
      ownSamples_(length_, decimation_),
      sideSamples_(length_, decimation_),
      ownSigns_(length_, decimation_),
      sideSigns_(length_, decimation_),
      ownWeights_(static_cast<size_t>(length_), 0),
      sideWeights_(static_cast<size_t>(length_), 0) {}

// Decimated histories sum k sign entries, so each entry is scaled down by 4
// (format-critical: an arithmetic shift, exact since the entries are multiples
// of 4).
int16_t LongFirPredictor::signEntry(int16_t sample) const {
    return static_cast<int16_t>(longSign(sample) >> signShift_);
}

// A sign entry keeps its full size for four samples, half for the next four
// and a quarter after that (format-critical: arithmetic shifts of 16-bit
// values at ages 4 and 8).
void LongFirPredictor::fade(LongFirHistory& signs) const {
    int16_t& age4 = signs.at(4);
    age4 = static_cast<int16_t>(age4 >> 1);
    int16_t& age8 = signs.at(8);
    age8 = static_cast<int16_t>(age8 >> 1);
}

int32_t LongFirPredictor::predict(int16_t lastSample, int16_t side) {
    const bool twoSides = sides_ == 2;
    int32_t d;
    if (calls_ == 0) {
        // The first call neither adapts nor records anything.
        d = kernels_->dot(ownSamples_.window(), ownWeights_.data(), length_);
        if (twoSides) {
            d = addWrap(d, kernels_->dot(sideSamples_.window(), sideWeights_.data(), length_) >>
                               sideShift_);
        }
    } else {
        const int32_t e = subWrap(lastSample, prediction_);
        const int32_t magnitude = e < 0 ? negWrap(e) : e;
        errors_.push(magnitude);
        const int32_t mean = errors_.sum() / LongFirErrorRing::span;  // truncating
        const int32_t bound = addWrap(mean, 256);
        // The step is 8 above 8 * bound, else 6 above 2 * bound, else 4 above
        // bound, else 2 above mean / 8 + 32, else 1. Written as selects in
        // rising priority (the last true test wins, as the highest test of an
        // if-chain would) so the unpredictable choice costs no branch.
        int32_t mu = magnitude > mean / 8 + 32 ? 2 : 1;
        mu = magnitude > bound ? 4 : mu;
        mu = magnitude > mulWrap(2, bound) ? 6 : mu;
        mu = magnitude > mulWrap(8, bound) ? 8 : mu;
        if (e < 0) mu = -mu;  // a zero error still steps by +1

        // The weights adapt with the sign windows as they stood when the
        // previous prediction was made, and the new prediction reads the
        // sample windows after last (and side) are recorded. The sample and
        // sign histories are separate, so the sample push can come first and
        // each filter's update and dot product run as one pass; the newest
        // sample entry is handed to the kernel and stored after it.
        const int16_t* ownSigns = ownSigns_.window();
        const int16_t ownNewest = ownSamples_.pushAllButNewest(lastSample);
        const int16_t* ownWindow = ownSamples_.window();
        d = kernels_->updateDotEnds(ownWeights_.data(), ownSigns, mu, ownWindow, length_,
                                    ownWindow[0], ownNewest);
        ownSamples_.setNewest(ownNewest);
        ownSigns_.push(signEntry(lastSample));
        if (decimation_ == 1) fade(ownSigns_);

        if (twoSides) {
            const int16_t* sideSigns = sideSigns_.window();
            const int16_t sideNewest = sideSamples_.pushAllButNewest(side);
            const int16_t* sideWindow = sideSamples_.window();
            const int32_t dy = kernels_->updateDotEnds(
                sideWeights_.data(), sideSigns, mu, sideWindow, length_, sideWindow[0], sideNewest);
            sideSamples_.setNewest(sideNewest);
            d = addWrap(d, dy >> sideShift_);
            sideSigns_.push(signEntry(side));
            if (decimation_ == 1) fade(sideSigns_);
        }
    }
    ++calls_;
    // Format-critical rounding: add 2^(shift - 4), then shift right by shift - 3.
    prediction_ = addWrap(d, shlWrap(1, resultShift_ - 1)) >> resultShift_;
    return prediction_;
}

}  // namespace vo
