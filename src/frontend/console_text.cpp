// Text output to a Windows console in UTF-16. A byte stream into a console
// would be read in the console's code page and turn every other name into
// question marks.
#include "frontend/console_text.h"

#include <algorithm>
#include <csignal>
#include <iostream>

#ifdef _WIN32
#include <io.h>

#include "common/utf16.h"
#include "common/windows_api.h"
#endif

namespace vo {

namespace {

// One standard output per process: its line is open between a character
// other than a newline and the next newline.
volatile std::sig_atomic_t lineOpen = 0;

}  // namespace

bool outputLineOpen() { return lineOpen != 0; }

LineKeeper::LineKeeper(std::streambuf* target, LineKeeper* owner)
    : target_(target), owner_(owner) {}

void LineKeeper::before(char first) {
    if (!owner_ || !lineOpen || first == '\n') return;
    owner_->target_->sputc('\n');
    owner_->target_->pubsync();
    lineOpen = 0;
}

void LineKeeper::after(char last) {
    if (!owner_) lineOpen = last != '\n';
}

LineKeeper::int_type LineKeeper::overflow(int_type c) {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char ch = traits_type::to_char_type(c);
    before(ch);
    const int_type put = target_->sputc(ch);
    after(ch);
    return put;
}

std::streamsize LineKeeper::xsputn(const char* s, std::streamsize n) {
    if (n <= 0) return 0;
    before(s[0]);
    const std::streamsize put = target_->sputn(s, n);
    after(s[n - 1]);
    return put;
}

int LineKeeper::sync() { return target_->pubsync(); }

std::string takeCompleteCharacters(std::string& text) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    // Back over at most three continuation bytes to the lead byte of the last
    // sequence.
    size_t i = text.size();
    for (int back = 0; back < 3 && i > 0 && (byte(i - 1) & 0xC0) == 0x80; ++back) --i;
    std::string ready;
    if (i > 0 && byte(i - 1) >= 0xC0) {
        const unsigned char lead = byte(i - 1);
        const size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        if (text.size() - (i - 1) < need) {
            ready = text.substr(0, i - 1);
            text.erase(0, i - 1);
            return ready;
        }
    }
    ready.swap(text);
    return ready;
}

#ifdef _WIN32

namespace {

// Hands the text on as it comes: as UTF-16 to a console, as bytes to the C
// stream otherwise (the WAV data of -console goes through the same C stream,
// so the order of the two is kept). Only a character cut between two writes
// waits for its last bytes.
class ConsoleBuffer final : public std::streambuf {
  public:
    explicit ConsoleBuffer(std::FILE* stream) : stream_(stream) {
        const intptr_t handle = _get_osfhandle(_fileno(stream));
        DWORD mode = 0;
        if (handle != -1 && GetConsoleMode(reinterpret_cast<HANDLE>(handle), &mode))
            console_ = reinterpret_cast<HANDLE>(handle);
    }

  protected:
    int_type overflow(int_type c) override {
        if (c != traits_type::eof()) {
            pending_ += traits_type::to_char_type(c);
            if (!send(false)) return traits_type::eof();
        }
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        pending_.append(s, static_cast<size_t>(n));
        if (!send(false)) return 0;
        return n;
    }
    int sync() override { return send(true) ? 0 : -1; }

  private:
    bool send(bool flush) {
        if (!console_) {
            const bool written =
                pending_.empty() ||
                std::fwrite(pending_.data(), 1, pending_.size(), stream_) == pending_.size();
            pending_.clear();
            return written && (!flush || std::fflush(stream_) == 0);
        }
        std::fflush(stream_);
        std::string ready = takeCompleteCharacters(pending_);
        if (flush && !pending_.empty()) {
            ready += pending_;  // a broken sequence at a flush: shown as it is
            pending_.clear();
        }
        std::u16string units;
        if (!utf8ToUtf16(ready, units)) {
            units.clear();
            for (unsigned char b : ready) units += static_cast<char16_t>(b < 0x80 ? b : 0xFFFD);
        }
        const std::wstring text(units.begin(), units.end());
        size_t done = 0;
        while (done < text.size()) {
            DWORD wrote = 0;
            const DWORD step = static_cast<DWORD>(std::min<size_t>(text.size() - done, 8192));
            if (!WriteConsoleW(console_, text.data() + done, step, &wrote, nullptr) || wrote == 0)
                return false;
            done += wrote;
        }
        return true;
    }

    std::FILE* stream_;
    HANDLE console_ = nullptr;
    std::string pending_;
};

}  // namespace

ConsoleText::ConsoleText()
    : outBuffer_(std::make_unique<ConsoleBuffer>(stdout)),
      errBuffer_(std::make_unique<ConsoleBuffer>(stderr)),
      outKeeper_(std::make_unique<LineKeeper>(outBuffer_.get(), nullptr)),
      errKeeper_(std::make_unique<LineKeeper>(errBuffer_.get(), outKeeper_.get())),
      ownOut_(std::make_unique<std::ostream>(outKeeper_.get())),
      ownErr_(std::make_unique<std::ostream>(errKeeper_.get())),
      out_(ownOut_.get()),
      err_(ownErr_.get()) {}

ConsoleText::~ConsoleText() {
    out_->flush();
    err_->flush();
}

#else

ConsoleText::ConsoleText()
    : outKeeper_(std::make_unique<LineKeeper>(std::cout.rdbuf(), nullptr)),
      errKeeper_(std::make_unique<LineKeeper>(std::cerr.rdbuf(), outKeeper_.get())),
      ownOut_(std::make_unique<std::ostream>(outKeeper_.get())),
      ownErr_(std::make_unique<std::ostream>(errKeeper_.get())),
      out_(ownOut_.get()),
      err_(ownErr_.get()) {}

ConsoleText::~ConsoleText() {
    out_->flush();
    err_->flush();
}

#endif

}  // namespace vo
