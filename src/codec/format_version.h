// The format versions vo knows, as one table: for each version the magic that
// starts its files, the header fields it stores, the stage list and coder
// rules of its frames and the frame rules it adds. Whatever depends on the
// version asks its row; nothing else compares version numbers, and an unknown
// magic is refused here alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/format_rules.h"
#include "transforms/stage_factory.h"

namespace vo {

// Which residual coder codes the frames.
enum class CoderRules {
    version2,  // no rate field, the fixed level update
    version3,  // a 2-bit adaptation rate per frame
};

struct FormatVersion {
    int32_t number;
    const char* magic;  // the file's first four bytes
    // The header stores the length of the WAV header it keeps (otherwise
    // that is a fixed 24 bytes) and the trailer offset, which bounds the
    // last segment: segments can then be read ahead and decoded apart, and
    // the WAV file's bytes after its samples are kept.
    bool hasTrailerOffset;
    // A file of more than two channels or of more sample bytes than an
    // int32 counts has the long header: a 64-bit count and offsets, and a
    // stream table that codes the channels in pairs (codec/vo_format.h).
    bool hasLongHeader;
    StageList stages;
    size_t stageCount;  // of stages, for any channel count
    CoderRules coder;
    bool writable;  // the encoder writes it
    // 8-bit PCM files: each sample u is coded as the 16-bit value
    // (u - 128) * 256, whose zero low byte the wasted-bit rule takes out;
    // the sample count and the CRC count the file's 1-byte samples.
    bool eightBitSamples;
    // PCM files of 3- and 4-byte containers: samples of W = max(valid bits,
    // 16) bits through the wide stage list and coder (W > 16) or the
    // 16-bit ones; the count and the CRC count the file's containers.
    bool wideSamples;
    FormatRules rules;

    // What the stage factory builds for it.
    StageRecipe stageRecipe() const { return StageRecipe{stages, rules}; }
};

// The version written unless another is asked for.
constexpr int32_t defaultFormatVersion = 3;

// The row whose magic the four bytes at magic are. Throws Error (version),
// naming fileName, for any other magic that starts with "VO".
const FormatVersion& formatVersionOfFile(const char* magic, const std::string& fileName);

// The row of a version the encoder can write. Throws Error (usage) for any
// other number.
const FormatVersion& writableFormatVersion(int32_t number);

// The row of version number, or null.
const FormatVersion* findFormatVersion(int32_t number);

// The frame rules by name ("rounded-switch, wasted-bits", ...), "none"
// without any: what -info shows of a file's version.
std::string formatRuleNames(const FormatRules& rules);

// Every row, oldest version first.
const std::vector<FormatVersion>& formatVersions();

}  // namespace vo
