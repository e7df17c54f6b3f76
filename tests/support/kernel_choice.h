// The kernel form a run of the test program was told to use: with
// --kernels=scalar|sse2|sse41|avx2 every test runs on that form, in this process
// and in the vo programs the tests start (support/run_vo.h), so that the
// golden-file tests show a form that drifts from the others.
#pragma once

#include <string>

namespace vo::test {

// The form's name, as given; empty when none was (every test then runs on the
// form the processor's features pick).
const std::string& chosenKernelForm();

// What the test program's main does with --kernels=name: false for a name
// that is no form. Otherwise the form is current from now on when the
// processor has it, and supported says whether it has.
bool chooseKernelForm(const std::string& name, bool& supported);

}  // namespace vo::test
