// Damage reports of the salvaging decoder.
#include "codec/damage_report.h"

#include <algorithm>
#include <cstdio>

#include "codec/compressed_file.h"
#include "codec/vo_format.h"

namespace vo {

namespace {

std::string seconds(int64_t sample, int32_t rate) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f s", rate > 0 ? static_cast<double>(sample) / rate : 0.0);
    return text;
}

}  // namespace

std::string damageSpan(const CompressedFile& file, const Damage& damage, bool withSamples) {
    const int64_t channels = std::max(file.channels, 1);
    const int64_t first = int64_t{damage.firstFrame} * samplesPerFrame / channels;
    const int64_t end =
        std::min<int64_t>(int64_t{damage.endFrame} * samplesPerFrame, file.totalSamples) / channels;
    std::string text = damage.restLost ? "frame " + std::to_string(damage.firstFrame)
                                       : "segment " + std::to_string(damage.segment);
    text += " (";
    if (withSamples)
        text += "samples " + std::to_string(first) + " to " + std::to_string(end - 1) + ", ";
    text += seconds(first, file.sampleRate) + " to " + seconds(end, file.sampleRate) + ")";
    return text;
}

std::string damageWarning(const CompressedFile& file, const Damage& damage,
                          const std::string& shownName) {
    return "Warning: " + shownName + ": " + damageSpan(file, damage, true) +
           (damage.restLost ? " is damaged; the rest of the file is lost and replaced by silence.\n"
                            : " is damaged; replaced by silence.\n");
}

std::string trailerCutMessage(const std::string& shownName, int64_t missing) {
    return "Error - file " + shownName + " is damaged: it is cut short (" +
           std::to_string(missing) + " bytes missing); use -salvage to save the rest.";
}

}  // namespace vo
