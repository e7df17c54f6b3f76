// Measuring ReplayGain with libebur128, when the build has it.
#include "drivers/replay_gain.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <type_traits>
#include <vector>

#include "codec/channel_streams.h"
#include "codec/compressed_file.h"
#include "codec/decoder.h"
#include "common/error.h"
#include "io/wav_file.h"
#include "io/wav_format.h"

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

// What libebur128 takes channel c for. The WAV mask names the speaker of
// each channel in turn (the usual layout for the count when it names none);
// loudness weights them by where they stand: the low-frequency channels are
// not counted, the surrounds at the listener's sides (the back pair of a
// layout without side channels, as 5.1 and quad have it, or the side pair)
// count 1.41 times, everything else once. A channel the mask has no speaker
// for counts once.
int loudnessChannel(uint32_t mask, unsigned c) {
    unsigned seen = 0;
    int position = -1;
    for (int bit = 0; bit < 32; ++bit) {
        if ((mask >> bit & 1) == 0) continue;
        if (seen++ == c) {
            position = bit;
            break;
        }
    }
    const bool hasSides = (mask & 0x600) != 0;
    switch (position) {
        case 0:
            return EBUR128_Mp030;  // front left
        case 1:
            return EBUR128_Mm030;  // front right
        case 2:
            return EBUR128_Mp000;  // front centre
        case 3:
            return EBUR128_UNUSED;  // low frequency
        case 4:
            return hasSides ? EBUR128_Mp135 : EBUR128_Mp110;  // back left
        case 5:
            return hasSides ? EBUR128_Mm135 : EBUR128_Mm110;  // back right
        case 6:
            return EBUR128_MpSC;  // front left of centre
        case 7:
            return EBUR128_MmSC;  // front right of centre
        case 8:
            return EBUR128_Mp180;  // back centre
        case 9:
            return EBUR128_Mp090;  // side left
        case 10:
            return EBUR128_Mm090;  // side right
        case 12:
            return EBUR128_Up030;  // top front left
        case 14:
            return EBUR128_Um030;  // top front right
        case 15:
            return EBUR128_Up135;  // top back left
        case 16:
            return EBUR128_Up180;  // top back centre
        case 17:
            return EBUR128_Um135;  // top back right
        default:
            return EBUR128_Up000;  // top centres, and channels without a speaker
    }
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

    // Mono and stereo keep libebur128's own map: front left (and right).
    PcmLayout layout;
    const std::string problem = pcmLayoutProblem(file.formatChunks, layout);
    if (file.channels > 2) {
        const uint32_t mask =
            layout.channelMask != 0 ? layout.channelMask : usualMask(file.channels);
        for (unsigned c = 0; c < static_cast<unsigned>(file.channels); ++c) {
            const int status = ebur128_set_channel(state, c, loudnessChannel(mask, c));
            if (status != EBUR128_SUCCESS) measureFailed(name, status);
        }
    }
    // Full scale is 1.0: the decoded values of a 16-bit or 8-bit file (the
    // latter coded as (u - 128) * 256) range over 2^15 each way, those of a
    // wider container over 2^(valid bits - 1).
    const int valueBits = problem.empty() && layout.containerBytes > 2 ? layout.validBits : 16;
    const double scale = 1.0 / static_cast<double>(int64_t{1} << (valueBits - 1));

    // A decoded frame need not end on a whole sample frame (five channels,
    // say): the rest waits for the next one. A last half sample frame is
    // left out.
    const size_t channels = static_cast<size_t>(file.channels);
    std::vector<double> pending;
    uint32_t crc = 0xFFFFFFFF;
    std::vector<uint8_t> bytes;
    const auto take = [&](const auto& samples) {
        // The CRC is over the file's bytes (3- and 4-byte containers as
        // the WAV file holds them).
        bool done = false;
        if constexpr (std::is_same_v<std::decay_t<decltype(samples)>, std::vector<int16_t>>) {
            if (file.sampleWidth <= 2) {
                updateCrc(crc, samples, file.sampleWidth);
                done = true;
            }
        }
        if (!done) {
            file.sampleBytes(samples, bytes);
            updateCrc(crc, bytes.data(), bytes.size());
        }
        for (const auto sample : samples) pending.push_back(sample * scale);
        const size_t frames = pending.size() / channels;
        if (frames == 0) return;
        const int status = ebur128_add_frames_double(state, pending.data(), frames);
        if (status != EBUR128_SUCCESS) measureFailed(name, status);
        pending.erase(pending.begin(), pending.begin() + static_cast<ptrdiff_t>(frames * channels));
    };
    FrameHandlers handlers;
    handlers.frame = [&](int32_t, const std::vector<int16_t>& samples) { take(samples); };
    handlers.wideFrame = [&](int32_t, const std::vector<int32_t>& samples) { take(samples); };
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
