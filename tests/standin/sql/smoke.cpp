#include <iostream>
#include "EngineHarness.h"
int main(int argc, char** argv) {
    standin::test::EngineHarness h;
    for (int i = 1; i < argc; ++i) {
        auto r = h.run(argv[i]);
        for (auto& e : r.events) std::cout << e << "\n";
        std::cout << "----\n";
    }
}
