// Console text recorded in order and replayed later.
#include "drivers/recorded_console.h"

namespace vo {

// The recorders only store the reference to this object here. They are declared ahead of the
// streams, which need their buffers built first.
RecordedConsole::RecordedConsole()
    : outRecorder_(*this, Channel::out),
      errRecorder_(*this, Channel::err),
      out_(&outRecorder_),
      err_(&errRecorder_) {}

// No put area is ever set, so characters arrive at once and the order across both streams is kept.
RecordedConsole::Recorder::int_type RecordedConsole::Recorder::overflow(int_type c) {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char ch = traits_type::to_char_type(c);
    owner_.append(channel_, &ch, 1);
    return c;
}

std::streamsize RecordedConsole::Recorder::xsputn(const char* s, std::streamsize n) {
    if (n > 0) owner_.append(channel_, s, static_cast<size_t>(n));
    return n;
}

// Consecutive writes to one channel share a piece; a change of channel starts a new one.
void RecordedConsole::append(Channel channel, const char* s, size_t n) {
    if (pieces_.empty() || pieces_.back().channel != channel) pieces_.push_back({channel, {}});
    pieces_.back().text.append(s, n);
}

void RecordedConsole::replay(std::ostream& out, std::ostream& err) {
    for (const Piece& piece : pieces_) {
        std::ostream& to = piece.channel == Channel::out ? out : err;
        to << piece.text;
        to.flush();
    }
    // Leaves the object ready to record again.
    pieces_.clear();
}

}  // namespace vo
