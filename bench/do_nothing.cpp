// The smallest C++ program that uses the standard library, built and linked like tlqsort: the
// benchmark's floor for resident memory.
#include <string>

int main(int argc, char** argv) {
    return static_cast<int>(std::string(argv[0]).size()) == argc ? 1 : 0;
}
