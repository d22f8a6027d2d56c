// What the fuzz targets share: the entry point every target defines, and a
// check that stops the run on a broken property (so that libFuzzer saves
// the input and the corpus replay fails).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/support/RecordingPrompt.h"
#include "tests/support/TempDir.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

#define QN_FUZZ_CHECK(cond)                                                               \
    do {                                                                                  \
        if (!(cond)) {                                                                    \
            std::fprintf(stderr, "%s:%d: property broken: %s\n", __FILE__, __LINE__, #cond); \
            std::abort();                                                                 \
        }                                                                                 \
    } while (0)

// A private folder with a home (settings, Desktop) and a recording prompt,
// kept for the whole fuzzing process.
struct FuzzHome {
    qn::test::TempDir root;
    qn::test::ScopedHome home{root.Path() + "/home"};
    qn::test::RecordingPrompt prompt;
    qn::test::ScopedPrompt scoped{prompt};
};
