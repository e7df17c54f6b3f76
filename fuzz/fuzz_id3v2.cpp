// Fuzz target: ID3v2 tags in front of a compressed file. The bytes are read
// as a tag alone, and as the start of a compressed file opened over memory
// (the tag stepped over, then the header checked). Inputs may raise Error,
// nothing else; the parser never reads outside what it is given.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "codec/compressed_file.h"
#include "codec/id3v2_frames.h"
#include "codec/id3v2_tag.h"
#include "codec/tag_writer.h"
#include "common/error.h"
#include "io/input_source.h"

namespace {

class Bytes final : public vo::InputSource {
  public:
    Bytes(const uint8_t* data, size_t size, bool seeks) : data_(data), size_(size), seeks_(seeks) {}
    size_t read(void* buffer, size_t n) override {
        const size_t take = std::min(n, size_ - at_);
        std::memcpy(buffer, data_ + at_, take);
        at_ += take;
        return take;
    }
    bool canSeek() const override { return seeks_; }
    bool seek(int64_t offset, Whence whence) override {
        const int64_t to = whence == Whence::start ? offset : static_cast<int64_t>(size_) + offset;
        if (to < 0 || to > static_cast<int64_t>(size_)) return false;
        at_ = static_cast<size_t>(to);
        return true;
    }
    int64_t tell() override { return static_cast<int64_t>(at_); }

  private:
    const uint8_t* data_;
    size_t size_;
    bool seeks_;
    size_t at_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size >= vo::id3v2HeaderSize && vo::id3v2TagSize(data) > 0) {
        const std::string body(reinterpret_cast<const char*>(data) + vo::id3v2HeaderSize,
                               size - vo::id3v2HeaderSize);
        const vo::TagText text = vo::parseId3v2(data, body);
        vo::Id3Tag tag;
        vo::fillTag(tag, text);
        if (std::strlen(tag.title) > 30 || std::strlen(tag.track) > 3) __builtin_trap();
        // The frames as the tag editor reads them, edited and written again,
        // read back the same.
        std::vector<vo::Id3v2Frame> frames = vo::readId3v2Frames(data, body);
        vo::applyTagChanges(frames,
                            {{"title", "t"}, {"comment", ""}, {"REPLAYGAIN_TRACK_GAIN", "g"}});
        const std::string written = vo::id3v2TagBytes(frames, 16);
        const auto* h = reinterpret_cast<const uint8_t*>(written.data());
        const std::vector<vo::Id3v2Frame> again = vo::readId3v2Frames(h, written.substr(10));
        if (again.size() != frames.size()) __builtin_trap();
        for (size_t i = 0; i < again.size(); ++i)
            if (again[i].id != frames[i].id || again[i].data != frames[i].data) __builtin_trap();
        if (vo::parseId3v2(h, written.substr(10)).title != "t") __builtin_trap();
        (void)vo::id3v2FramesEnd(body);
    }
    for (bool seeks : {true, false}) {
        Bytes source(data, size, seeks);
        try {
            vo::CompressedFile file(source, "fuzz");
            if (file.id3v2Bytes > static_cast<int64_t>(size)) __builtin_trap();
        } catch (const vo::Error&) {
        }
    }
    return 0;
}
