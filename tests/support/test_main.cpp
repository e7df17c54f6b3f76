// The test program's entry point: GoogleTest's, with --kernels=FORM on top
// (support/kernel_choice.h). A form this processor lacks skips every test,
// saying which form was not tested.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "support/kernel_choice.h"
#include "transforms/kernels.h"

namespace vo::test {

namespace {

// The function-local static is built on first use and stays empty until a form name has parsed.
std::string& chosen() {
    static std::string name;
    return name;
}

class FormMissing : public ::testing::Environment {
  public:
    void SetUp() override {
        GTEST_SKIP() << "this processor has no " << chosenKernelForm()
                     << " kernels: nothing was tested on them";
    }
};

}  // namespace

const std::string& chosenKernelForm() { return chosen(); }

// Returns false only for a name that does not parse, leaving the stored name and supported
// untouched. A known form that cannot be set still returns true, with supported false and its name
// stored for the skip message.
bool chooseKernelForm(const std::string& name, bool& supported) {
    KernelForm form;
    if (!parseKernelForm(name.c_str(), form)) return false;
    chosen() = name;
    supported = setKernelForm(form);
    return true;
}

}  // namespace vo::test

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    const char* const flag = "--kernels=";
    // InitGoogleTest has already removed the flags it recognises from argv, so what remains must
    // be a kernel choice.
    for (int i = 1; i < argc; ++i) {
        bool supported = false;
        if (std::strncmp(argv[i], flag, std::strlen(flag)) != 0 ||
            !vo::test::chooseKernelForm(argv[i] + std::strlen(flag), supported)) {
            std::fprintf(stderr, "unknown argument %s (--kernels=scalar|sse2|sse41|avx2)\n",
                         argv[i]);
            return 2;
        }
        // GoogleTest takes ownership of the environment, so nothing here deletes it.
        if (!supported) ::testing::AddGlobalTestEnvironment(new vo::test::FormMissing);
    }
    return RUN_ALL_TESTS();
}
