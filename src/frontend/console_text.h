// The streams the program's text goes to. The text is UTF-8 inside. On
// Windows a console is given it as UTF-16 (WriteConsoleW), so that every name
// shows as written whatever the console's code page; a pipe or a file gets
// the UTF-8 bytes. Elsewhere these are the standard streams. Either way an
// error never lands on the progress bar's line (LineKeeper).
#pragma once

#include <cstdio>
#include <memory>
#include <ostream>
#include <streambuf>
#include <string>

namespace vo {

// A stream buffer that hands everything on to target and keeps track of
// whether the line it writes is still open (a progress bar is drawn without
// a newline). Text for the other stream of the pair (errors, warnings) first
// closes that line, unless it starts with a newline of its own, so that no
// message is printed onto the bar.
class LineKeeper final : public std::streambuf {
  public:
    // owner: the buffer whose line is kept (the standard output one), or
    // null for that buffer itself.
    LineKeeper(std::streambuf* target, LineKeeper* owner);

  protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int sync() override;

  private:
    void before(char first);
    void after(char last);
    std::streambuf* target_;
    LineKeeper* owner_;
};

class ConsoleText {
  public:
    ConsoleText();
    ~ConsoleText();
    ConsoleText(const ConsoleText&) = delete;
    ConsoleText& operator=(const ConsoleText&) = delete;

    std::ostream& out() { return *out_; }
    std::ostream& err() { return *err_; }

  private:
    std::unique_ptr<std::streambuf> outBuffer_, errBuffer_;
    std::unique_ptr<LineKeeper> outKeeper_, errKeeper_;
    std::unique_ptr<std::ostream> ownOut_, ownErr_;
    std::ostream* out_ = nullptr;
    std::ostream* err_ = nullptr;
};

// Whether the program's standard output line is open (read by the
// interrupt handler, which closes it).
bool outputLineOpen();

// Splits UTF-8 text into what can be converted now and an incomplete
// sequence at its end, which is left in text for the next piece.
std::string takeCompleteCharacters(std::string& text);

}  // namespace vo
