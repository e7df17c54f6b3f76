// Damage reports of the salvaging decoder.
#include "codec/damage_report.h"

#include <algorithm>
#include <cstdio>

#include "codec/compressed_file.h"
#include "codec/format_version.h"
#include "codec/vo_format.h"

namespace vo {

namespace {

// A rate of zero or less gives "0.000 s" instead of a division by zero. sample counts per channel,
// so callers divide by the channel count first.
std::string seconds(int64_t sample, int32_t rate) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f s", rate > 0 ? static_cast<double>(sample) / rate : 0.0);
    return text;
}

}  // namespace

// Frames count the samples of all channels together, so both bounds are divided by the channel
// count. With 2 channels, a frameLength of 1000, 4500 samples in total and frames 3 to 5 (5
// excluded), first is 3000 / 2 = 1500 and end is min(5000, 4500) / 2 = 2250, told as samples 1500
// to 2249.
std::string damageSpan(const CompressedFile& file, const Damage& damage, bool withSamples) {
    const int64_t channels = std::max(file.channels, 1);
    // Widened before multiplying, since the sample position in a long file can exceed 32 bits.
    const int64_t first = int64_t{damage.firstFrame} * file.frameLength / channels;
    // The last frame may be short, so the end is held to totalSamples. It is exclusive: the sample
    // text prints end - 1, the time text end itself.
    const int64_t end =
        std::min<int64_t>(int64_t{damage.endFrame} * file.frameLength, file.totalSamples) /
        channels;
    std::string text = damage.restLost ? "frame " + std::to_string(damage.firstFrame)
                                       : "segment " + std::to_string(damage.segment);
    text += " (";
    if (withSamples)
        text += "samples " + std::to_string(first) + " to " + std::to_string(end - 1) + ", ";
    text += seconds(first, file.sampleRate) + " to " + seconds(end, file.sampleRate) + ")";
    return text;
}

std::string damageCauseText(DamageCause cause) {
    switch (cause) {
        case DamageCause::seekTable:
            return "its bounds in the seek table are damaged";
        case DamageCause::cutShort:
            return "the file is cut short";
        case DamageCause::codedData:
            break;
    }
    // Reached by codedData and by a value the switch does not name.
    return "its coded data does not decode";
}

std::string damageWarning(const CompressedFile& file, const Damage& damage,
                          const std::string& shownName) {
    return "Warning: " + shownName + ": " + damageSpan(file, damage, true) + " is damaged (" +
           damageCauseText(damage.cause) +
           (damage.restLost ? "); the rest of the file is lost and replaced by silence.\n"
                            : "); replaced by silence.\n");
}

// Since frames come in order, delivered is also the index of the frame that failed.
std::string decodingFailure(const CompressedFile& file, int32_t delivered, std::string reason,
                            const std::string& shown) {
    if (reason.find(shown) == std::string::npos) reason += " (" + shown + ")";
    Damage damage;
    if (file.format().hasTrailerOffset && file.seekable) {
        // Rounds down to the segment holding the failed frame: with 16 frames a segment, delivered
        // 37 gives segment 2, starting at frame 32.
        damage.segment = delivered / framesPerSegment;
        damage.firstFrame = damage.segment * framesPerSegment;
        damage.endFrame =
            damage.firstFrame + segmentFrameCount(damage.firstFrame, file.frameCount, true);
    } else {
        // Nothing after the damage can be decoded.
        damage.firstFrame = delivered;
        damage.endFrame = file.frameCount;
        // Makes damageSpan name the frame instead of a segment, and adds " to the end" below.
        damage.restLost = true;
    }
    // Standard input that ends in the failing segment is cut short there, as
    // a file says at open; damage before it comes first.
    if (file.cutShortBy() > 0 && damage.segment >= file.cutSegment())
        return reason + "\nError - file " + shown +
               " is damaged: " + CompressedFile::cutShortReason(file.cutShortBy()) + ".";
    return reason + "\nError - " + shown + ": damaged in " + damageSpan(file, damage, false) +
           (damage.restLost ? " to the end" : "") + "; use -salvage to save the rest";
}

std::string trailerCutMessage(const std::string& shownName, int64_t missing) {
    return "Error - file " + shownName + " is damaged: it is cut short (" +
           std::to_string(missing) + " bytes missing); use -salvage to save the rest.";
}

}  // namespace vo
