// Console text held back: two streams whose writes are kept in the order they
// were made, for a caller that codes several files at once and shows each
// file's text whole, in file order, once the file is done.
#pragma once

#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include "drivers/drivers.h"

namespace vo {

class RecordedConsole {
  public:
    RecordedConsole();
    RecordedConsole(const RecordedConsole&) = delete;
    RecordedConsole& operator=(const RecordedConsole&) = delete;

    // The driver's streams: out and err of the returned sinks record here.
    RunSinks sinks(Diagnostics* diagnostics = nullptr) { return RunSinks{out_, err_, diagnostics}; }

    // Writes what was recorded to out and err, in the order it was written,
    // flushing a stream whenever the other one takes over; then forgets it.
    void replay(std::ostream& out, std::ostream& err);

  private:
    enum class Channel { out, err };
    struct Piece {
        Channel channel;
        std::string text;
    };
    class Recorder final : public std::streambuf {
      public:
        Recorder(RecordedConsole& owner, Channel channel) : owner_(owner), channel_(channel) {}

      protected:
        int_type overflow(int_type c) override;
        std::streamsize xsputn(const char* s, std::streamsize n) override;

      private:
        RecordedConsole& owner_;
        Channel channel_;
    };

    void append(Channel channel, const char* s, size_t n);

    std::vector<Piece> pieces_;
    Recorder outRecorder_;
    Recorder errRecorder_;
    std::ostream out_;
    std::ostream err_;
};

}  // namespace vo
