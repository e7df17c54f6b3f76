// ReplayGain 2.0 figures of compressed files: each file is decoded and its
// integrated loudness and true peak measured by EBU R128 (libebur128); an
// album's loudness is that of all its tracks' audio taken together, its peak
// the highest of theirs. The gain brings the loudness to the reference,
// -18 LUFS.
//
// libebur128 is optional when building: without it replayGainAvailable() is
// false and measureTrack refuses with replayGainMissingReason().
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vo {

class CompressedFile;

// The loudness ReplayGain 2.0 brings every track to, in LUFS.
constexpr double replayGainReference = -18.0;

// The fields a measurement writes, as ID3v2 user texts.
constexpr const char* replayGainFields[] = {"REPLAYGAIN_TRACK_GAIN", "REPLAYGAIN_TRACK_PEAK",
                                            "REPLAYGAIN_ALBUM_GAIN", "REPLAYGAIN_ALBUM_PEAK"};

bool replayGainAvailable();

// Why this build cannot measure loudness ("" when it can).
std::string replayGainMissingReason();

// What was measured of one track. Holds the measurement itself, so that an
// album's loudness can be taken over its tracks' audio.
class TrackLoudness {
  public:
    TrackLoudness();
    ~TrackLoudness();
    TrackLoudness(TrackLoudness&&) noexcept;
    TrackLoudness& operator=(TrackLoudness&&) noexcept;

    // Integrated loudness in LUFS; -infinity for a track that has no block
    // above the absolute gate (-70 LUFS): silence, or near it.
    double loudness = 0;
    // The highest true peak of any channel, 1.0 being full scale.
    double peak = 0;

    struct Measurement;
    std::unique_ptr<Measurement> measurement;
};

// Decodes the compressed file on threads threads and measures it. Throws
// Error naming the file: unreadable, damaged, or samples that do not match
// the stored CRC; and when this build cannot measure.
TrackLoudness measureTrack(const std::string& name, int32_t threads);

// The loudness of the tracks taken as one album (-infinity when every one is
// silent) and their highest peak.
double albumLoudness(const std::vector<const TrackLoudness*>& tracks);
double albumPeak(const std::vector<const TrackLoudness*>& tracks);

// The gain as written: reference minus loudness, two decimals and " dB"
// ("-6.48 dB", "3.20 dB"). Silence has no loudness to bring to the
// reference and is left as it is: "0.00 dB".
std::string gainText(double loudness);
// The peak as written, six decimals ("0.988553").
std::string peakText(double peak);

}  // namespace vo
