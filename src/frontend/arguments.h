// The program's argument list. POSIX shells expand "*" and "?" themselves, so
// there the arguments are taken as given; on Windows the program reads its own
// command line (as UTF-16) and expands the patterns, which needs to know which
// arguments were quoted and which name files as they stand. The splitting and matching are plain
// functions so they can be exercised on any platform.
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

// '*' matches any run of characters, '?' exactly one (a whole UTF-8
// sequence); ASCII letters match without regard to case.
bool wildcardMatch(const std::string& pattern, const std::string& name);

// Lists the names in a directory ("" is the current directory; otherwise the
// directory part of a pattern, ending in its separator).
using DirectoryLister = std::function<std::vector<std::string>(const std::string& directory)>;

// What wildcard expansion asks of the file system.
struct FileLookup {
    std::function<bool(const std::string& name)> exists;
    DirectoryLister list;
    // Applied to the pattern and to every listed name before they are
    // compared, for a system that folds the case of more than ASCII. None:
    // compared as they are.
    std::function<std::string(const std::string&)> fold;
};

struct ExpandedArguments {
    std::vector<std::string> names;
    // The first pattern that matched nothing, when one did; names is then
    // incomplete and must not be used.
    std::string unmatched;
};

// Replaces every unquoted argument that holds "*" or "?" and names no
// existing file by the matching names of its directory, the directory part
// kept, "." and ".." left out, sorted without regard to case. An argument that
// names a file, a quoted one, and one without a wildcard are passed on as
// written ("[" is no wildcard). A pattern that matches nothing, also one with
// a wildcard in its directory part, stops the expansion: it is reported in
// unmatched.
ExpandedArguments expandWildcards(const std::vector<CommandArgument>& args,
                                  const FileLookup& files);

// The program's arguments without its name, as UTF-8. On Windows they are
// read from the wide command line and expanded.
ExpandedArguments programArguments(int argc, char** argv);

// The message for a pattern that matched no file, in the style of every
// other message that names an argument: "Error - PATTERN: no file matches
// this pattern (nothing was done)", the folder as written.
std::string unmatchedPatternMessage(const std::string& pattern);

}  // namespace vo
