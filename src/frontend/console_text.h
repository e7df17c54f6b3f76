// The streams the program's text goes to. The text is UTF-8 inside. On
// Windows a console is given it as UTF-16 (WriteConsoleW), so that every name
// shows as written whatever the console's code page; a pipe or a file gets
// the UTF-8 bytes. Elsewhere these are the standard streams as they are.
#pragma once

#include <cstdio>
#include <memory>
#include <ostream>
#include <streambuf>
#include <string>

namespace vo {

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
    std::unique_ptr<std::ostream> ownOut_, ownErr_;
    std::ostream* out_ = nullptr;
    std::ostream* err_ = nullptr;
};

// Splits UTF-8 text into what can be converted now and an incomplete
// sequence at its end, which is left in text for the next piece.
std::string takeCompleteCharacters(std::string& text);

}  // namespace vo
