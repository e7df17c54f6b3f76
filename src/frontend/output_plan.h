// The files of a run: each input with the output it is written to. Output
// names are made here only, and a batch in which two outputs would be one
// file, or an output would be one of the inputs, is found here before any
// file is touched.
#pragma once

#include <string>
#include <vector>

#include "frontend/batch_runner.h"
#include "frontend/request.h"

namespace vo {

// The inputs of the request with their outputs, in command-line order. An
// input's output is the name given, or the input's name with its extension
// replaced (".wav" by ".vo" and back, cut where the extension first occurs
// in the last path component, in any case); under -outdir its last
// component in that folder. An empty input is standard input, an empty
// output standard output (and none under -test and -info).
std::vector<BatchJob> planJobs(const Request& request);

// "" when every output is a file of its own; otherwise the refusal, naming
// both arguments. Names are compared as the file system compares them:
// through hard and symbolic links, and without regard to case where the
// folder folds case.
std::string findCollision(const std::vector<BatchJob>& jobs);

}  // namespace vo
