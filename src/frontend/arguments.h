// The program's argument list. POSIX shells expand "*" and "?" themselves, so
// there the arguments are taken as given; on Windows the program reads its own
// command line and expands the patterns, which needs to know which arguments
// were quoted. The splitting and matching are plain functions so they can be
// exercised on any platform.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace vo {

struct CommandArgument {
    std::string text;
    bool quoted = false;  // some part of it stood between double quotes
};

// Splits a Windows command line with the C runtime's rules (backslashes are
// literal unless they precede a double quote; 2n backslashes and a quote give
// n backslashes and toggle quoting, 2n+1 give n and a literal quote; "" inside
// quotes is a literal quote). The first word, the program name, is dropped.
std::vector<CommandArgument> splitCommandLine(const std::string& line);

bool hasWildcard(const std::string& text);

// '*' matches any run of characters, '?' exactly one; letters match without
// regard to case, as Windows file names do.
bool wildcardMatch(const std::string& pattern, const std::string& name);

// Lists the names in a directory ("" is the current directory; otherwise the
// directory part of a pattern, ending in its separator).
using DirectoryLister = std::function<std::vector<std::string>(const std::string& directory)>;

// Replaces every unquoted argument that holds a wildcard in its file-name part
// by the matching names of its directory, the directory part kept, "." and
// ".." left out, sorted without regard to case. A pattern that matches
// nothing, or one with a wildcard in its directory part, is passed on as
// written, as is every quoted argument.
std::vector<std::string> expandWildcards(const std::vector<CommandArgument>& args,
                                         const DirectoryLister& list);

// The program's arguments without its name.
std::vector<std::string> programArguments(int argc, char** argv);

}  // namespace vo
