// The version table. A row here is all that a new format version needs to be
// recognised, written and read; its differences from the others are the
// fields below, each of which the code asks.
#include "codec/format_version.h"

#include <cstring>
#include <utility>

#include "codec/compressed_file.h"
#include "common/error.h"

namespace vo {

namespace {

FormatVersion version2() {
    FormatVersion v{};
    v.number = 2;
    v.magic = "VO02";
    v.hasTrailerOffset = false;
    v.hasLongHeader = false;
    v.stages = StageList::version2;
    v.stageCount = 8;
    v.coder = CoderRules::version2;
    v.writable = false;
    return v;
}

FormatVersion version3() {
    FormatVersion v{};
    v.number = 3;
    v.magic = "VO03";
    v.hasTrailerOffset = true;
    v.hasLongHeader = false;
    v.stages = StageList::version3;
    v.stageCount = 9;
    v.coder = CoderRules::version3;
    v.writable = true;
    return v;
}

// Version 3's layout and stages with every frame rule on.
FormatVersion version4() {
    FormatVersion v = version3();
    v.number = 4;
    v.magic = "VO04";
    v.hasLongHeader = true;
    v.rules.roundedSwitch = true;
    v.rules.differenceWithoutSide = true;
    v.rules.mirroredSignTable = true;
    v.rules.wastedBits = true;
    v.rules.silentWithoutSide = true;
    v.rules.antiPhase = true;
    v.rules.splitHistograms = true;
    v.eightBitSamples = true;
    v.wideSamples = true;
    return v;
}

std::vector<FormatVersion> buildTable() {
    std::vector<FormatVersion> table{version2(), version3(), version4()};
#ifdef VO_TEST_FORMAT_VERSION
    // A test build's extra row: version 3 under another number and magic,
    // to show that a row is all a version needs.
    FormatVersion test = version3();
    test.number = VO_TEST_FORMAT_VERSION;
    test.magic = VO_TEST_FORMAT_MAGIC;
    table.push_back(test);
#endif
    return table;
}

}  // namespace

std::string formatRuleNames(const FormatRules& rules) {
    const std::pair<bool, const char*> named[] = {
        {rules.roundedSwitch, "rounded-switch"},
        {rules.differenceWithoutSide, "difference-without-side"},
        {rules.mirroredSignTable, "mirrored-sign-table"},
        {rules.wastedBits, "wasted-bits"},
        {rules.silentWithoutSide, "silent-without-side"},
        {rules.antiPhase, "anti-phase"},
        {rules.splitHistograms, "split-histograms"},
    };
    std::string names;
    for (const auto& [on, name] : named) {
        if (!on) continue;
        if (!names.empty()) names += ", ";
        names += name;
    }
    return names.empty() ? "none" : names;
}

const std::vector<FormatVersion>& formatVersions() {
    static const std::vector<FormatVersion> table = buildTable();
    return table;
}

const FormatVersion* findFormatVersion(int32_t number) {
    for (const FormatVersion& v : formatVersions())
        if (v.number == number) return &v;
    return nullptr;
}

const FormatVersion& formatVersionOfFile(const char* magic, const std::string& fileName) {
    for (const FormatVersion& v : formatVersions())
        if (std::memcmp(magic, v.magic, 4) == 0) return v;
    throw Error(ErrorKind::version,
                "Error - file " + fileName +
                    " appears to compressed by a different version of Vo.\nVisit " + updateSite +
                    " to retrieve the latest version.");
}

const FormatVersion& writableFormatVersion(int32_t number) {
    const FormatVersion* v = findFormatVersion(number);
    if (v != nullptr && v->writable) return *v;
    std::string known;
    for (const FormatVersion& w : formatVersions()) {
        if (!w.writable) continue;
        if (!known.empty()) known += ", ";
        known += std::to_string(w.number);
    }
    throw Error(ErrorKind::usage, "Error - vo cannot write format version " +
                                      std::to_string(number) + " (it writes " + known + ").");
}

}  // namespace vo
