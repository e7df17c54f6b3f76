// Measuring ReplayGain with libebur128, when the build has it.
#include "drivers/replay_gain.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <type_traits>

#include "codec/compressed_file.h"
#include "codec/decoder.h"
#include "common/error.h"
#include "io/wav_file.h"

#ifdef VO_HAVE_EBUR128
#include <ebur128.h>
#endif

namespace vo {

#ifdef VO_HAVE_EBUR128

struct TrackLoudness::Measurement {
    explicit Measurement(ebur128_state* s) : state(s) {}
    ~Measurement() { ebur128_destroy(&state); }
    Measurement(const Measurement&) = delete;
    Measurement& operator=(const Measurement&) = delete;
    ebur128_state* state;
};

bool replayGainAvailable() { return true; }

std::string replayGainMissingReason() { return ""; }

namespace {

[[noreturn]] void measureFailed(const std::string& name, int status) {
    throw Error(ErrorKind::internal,
                "Error - " + name + ": the loudness measurement failed (" +
                    (status == EBUR128_ERROR_NOMEM ? std::string("out of memory")
                                                   : "libebur128 error " + std::to_string(status)) +
                    ").");
}

}  // namespace

TrackLoudness measureTrack(const std::string& name, int32_t threads) {
    CompressedFile file(name);
    if (file.channels < 1 || file.sampleRate < 1)
        throw Error(ErrorKind::format,
                    "Error - " + name + ": its header gives no channels or sample rate.");
    ebur128_state* state = ebur128_init(static_cast<unsigned>(file.channels),
                                        static_cast<unsigned long>(file.sampleRate),
                                        EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK);
    if (state == nullptr) measureFailed(name, EBUR128_ERROR_NOMEM);
    TrackLoudness track;
    track.measurement = std::make_unique<TrackLoudness::Measurement>(state);

    // A decoded frame need not end on a whole sample frame (five channels,
    // say): the rest waits for the next one. A last half sample frame is
    // left out.
    const size_t channels = static_cast<size_t>(file.channels);
    std::vector<double> pending;
    uint32_t crc = 0xFFFFFFFF;
    FrameHandlers handlers;
    handlers.frame = [&](int32_t, const auto& samples) {
        updateCrc(crc, samples);
        // Full scale is 1.0: a 16-bit sample's range is 32768 each way.
        using Sample = typename std::decay_t<decltype(samples)>::value_type;
        static_assert(sizeof(Sample) == 2, "wider samples need their own full scale here");
        constexpr double scale = 1.0 / 32768.0;
        for (const Sample sample : samples) pending.push_back(sample * scale);
        const size_t frames = pending.size() / channels;
        if (frames == 0) return;
        const int status = ebur128_add_frames_double(state, pending.data(), frames);
        if (status != EBUR128_SUCCESS) measureFailed(name, status);
        pending.erase(pending.begin(), pending.begin() + static_cast<ptrdiff_t>(frames * channels));
    };
    decodeFrames(file, threads, handlers);
    if (crc != file.storedCrc)
        throw Error(ErrorKind::corrupt, "Error - " + name +
                                            ": its samples do not match the stored CRC; not "
                                            "measured.");

    int status = ebur128_loudness_global(state, &track.loudness);
    if (status != EBUR128_SUCCESS) measureFailed(name, status);
    for (unsigned c = 0; c < channels; ++c) {
        double peak = 0;
        status = ebur128_true_peak(state, c, &peak);
        if (status != EBUR128_SUCCESS) measureFailed(name, status);
        track.peak = std::max(track.peak, peak);
    }
    return track;
}

double albumLoudness(const std::vector<const TrackLoudness*>& tracks) {
    std::vector<ebur128_state*> states;
    for (const TrackLoudness* t : tracks)
        if (t->measurement) states.push_back(t->measurement->state);
    double loudness = -std::numeric_limits<double>::infinity();
    if (!states.empty() && ebur128_loudness_global_multiple(states.data(), states.size(),
                                                            &loudness) != EBUR128_SUCCESS)
        throw Error(ErrorKind::internal, "Error - the album's loudness could not be measured.");
    return loudness;
}

#else

struct TrackLoudness::Measurement {};

bool replayGainAvailable() { return false; }

std::string replayGainMissingReason() {
    return "this vo was built without libebur128, the EBU R128 loudness library it measures "
           "with (install libebur128-dev and build again)";
}

TrackLoudness measureTrack(const std::string& name, int32_t) {
    throw Error(ErrorKind::unsupported, "Error - " + name + ": cannot measure ReplayGain: " +
                                            replayGainMissingReason() + ".");
}

double albumLoudness(const std::vector<const TrackLoudness*>&) {
    return -std::numeric_limits<double>::infinity();
}

#endif

TrackLoudness::TrackLoudness() = default;
TrackLoudness::~TrackLoudness() = default;
TrackLoudness::TrackLoudness(TrackLoudness&&) noexcept = default;
TrackLoudness& TrackLoudness::operator=(TrackLoudness&&) noexcept = default;

double albumPeak(const std::vector<const TrackLoudness*>& tracks) {
    double peak = 0;
    for (const TrackLoudness* t : tracks) peak = std::max(peak, t->peak);
    return peak;
}

std::string gainText(double loudness) {
    const double gain = std::isfinite(loudness) ? replayGainReference - loudness : 0.0;
    // Rounded first, so that a gain just below zero is written "0.00", not
    // "-0.00".
    double rounded = std::round(gain * 100.0) / 100.0;
    if (rounded == 0) rounded = 0;
    char text[32];
    std::snprintf(text, sizeof text, "%.2f dB", rounded);
    return text;
}

std::string peakText(double peak) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6f", peak);
    return text;
}

}  // namespace vo
