// Building the damage table from a good compressed file.
#include "support/damage_table.h"

#include <algorithm>

#include "codec/compressed_file.h"
#include "support/test_files.h"

namespace vo::test {

namespace {

// 1179648 values over all channels, so index / segmentSamples is the segment: 1179647 is in
// segment 0 and 1179648 in segment 1.
constexpr size_t segmentSamples = 16 * 73728;

}  // namespace

// Takes the bytes from readFile and the offsets from opening the same file, then edits one full
// copy of the bytes per case. The file must have at least one segment, as the first case and the
// cut use its offsets.
std::vector<DamageCase> damageTable(const std::string& path) {
    const std::string good = readFile(path);
    CompressedFile file(path);
    const std::vector<int64_t>& table = file.seekTable;
    const int32_t segments = static_cast<int32_t>(table.size());
    const auto start = [&](int32_t j) {
        return static_cast<size_t>(table[static_cast<size_t>(j)]);
    };
    // A segment ends where the next one starts, and the last one ends at the trailer.
    const auto end = [&](int32_t j) {
        return j + 1 < segments ? start(j + 1) : static_cast<size_t>(file.trailerOffset);
    };
    std::vector<DamageCase> cases;
    struct Where {
        const char* name;
        int32_t segment;
    };
    // One segment gives only "first", two give "first" and "last", three give segments 0, 1 and 2.
    // No segment is listed twice, since segments / 2 lies strictly between the first and the last
    // once there are more than two.
    std::vector<Where> places{{"first", 0}};
    if (segments > 2) places.push_back({"middle", segments / 2});
    if (segments > 1) places.push_back({"last", segments - 1});
    for (const Where& w : places) {
        const size_t from = start(w.segment);
        const size_t to = end(w.segment);
        const size_t middle = from + (to - from) / 2;
        DamageCase flip{std::string("flip_") + w.name, good, {w.segment}};
        // An exclusive or changes the byte whatever its value, so the flip can't turn out to be no
        // damage.
        flip.bytes[middle] = static_cast<char>(flip.bytes[middle] ^ 0x10);
        cases.push_back(flip);
        DamageCase eight{std::string("bytes_") + w.name, good, {w.segment}};
        // Stops at the segment's end, so that only the listed segment is touched.
        std::fill(eight.bytes.begin() + static_cast<std::ptrdiff_t>(middle),
                  eight.bytes.begin() + static_cast<std::ptrdiff_t>(std::min(middle + 8, to)),
                  '\x55');
        cases.push_back(eight);
        // The block may reach into the next segment: then that one is
        // damaged too.
        DamageCase zeroed{std::string("zeroed_") + w.name, good, {w.segment}};
        // Kept in front of the trailer, so the trailer stays whole and the case still passes a
        // strict open.
        const size_t blockEnd = std::min(middle + 4096, static_cast<size_t>(file.trailerOffset));
        std::fill(zeroed.bytes.begin() + static_cast<std::ptrdiff_t>(middle),
                  zeroed.bytes.begin() + static_cast<std::ptrdiff_t>(blockEnd), '\0');
        // A segment that starts exactly at blockEnd is untouched and not listed. The numbers are
        // added in ascending order, the order in which differingSegments returns them.
        for (int32_t j = w.segment + 1; j < segments && start(j) < blockEnd; ++j)
            zeroed.segments.push_back(j);
        cases.push_back(zeroed);
    }
    // Cut in the middle of a middle segment (or of the only one): that
    // segment and all after it are lost, and so is the trailer.
    const int32_t cutSegment = segments / 2;
    DamageCase cut;
    cut.name = "truncated";
    cut.bytes = good.substr(0, start(cutSegment) + (end(cutSegment) - start(cutSegment)) / 2);
    for (int32_t j = cutSegment; j < segments; ++j) cut.segments.push_back(j);
    cut.headerDamaged = true;
    cases.push_back(cut);
    if (segments > 2) {
        // Entry 2 points far past the end: segment 1 has no known end and
        // segment 2 no start.
        DamageCase entry{"seek_entry", good, {1, 2}};
        // Entry j is stored at the start of the seek table plus 4 (j - 1).
        const size_t tableStart =
            static_cast<size_t>(table[0]) - 4 - 4 * static_cast<size_t>(segments - 1);
        // With three segments and the first at byte 100, the table starts at 100 - 4 - 8 = 88, and
        // entry 2 is at 92. Entry 0 is not stored, and entry 2 exists only from three segments on.
        const size_t field = tableStart + 4;
        // Four bytes replace four, so nothing else in the file moves.
        entry.bytes.replace(field, 4, le32(0x7FFFFFF0u));
        entry.headerDamaged = true;
        cases.push_back(entry);
    }
    return cases;
}

std::string compareOutsideSegments(const Frame& original, const Frame& decoded,
                                   const std::vector<int32_t>& segments) {
    // Must come first: the loop below indexes decoded by the original's length.
    if (decoded.size() != original.size())
        return std::to_string(decoded.size()) + " samples instead of " +
               std::to_string(original.size());
    for (size_t i = 0; i < original.size(); ++i) {
        const int32_t segment = static_cast<int32_t>(i / segmentSamples);
        if (std::find(segments.begin(), segments.end(), segment) != segments.end()) continue;
        if (decoded[i] != original[i])
            return "sample " + std::to_string(i) + " of segment " + std::to_string(segment) +
                   " differs";
    }
    return "";
}

std::vector<int32_t> differingSegments(const Frame& original, const Frame& decoded) {
    std::vector<int32_t> segments;
    for (size_t i = 0; i < std::min(original.size(), decoded.size()); ++i) {
        const int32_t segment = static_cast<int32_t>(i / segmentSamples);
        // Indexes only grow, so looking at the last entry is enough to list each segment once and
        // in ascending order. Samples beyond the shorter input are not compared.
        if (decoded[i] != original[i] && (segments.empty() || segments.back() != segment))
            segments.push_back(segment);
    }
    return segments;
}

}  // namespace vo::test
