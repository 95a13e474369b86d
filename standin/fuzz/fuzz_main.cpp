// One libFuzzer executable per target: FUZZ_TARGET names the function.
#include "FuzzTargets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    standin::fuzz::FUZZ_TARGET(data, size);
    return 0;
}
