// The benchmark's yardstick for a run with nothing to do (see name_file_read.hpp). Built as
// do_nothing is, with the C++ library, so that both take as long to start.
#include <cstdio>

#include "name_file_read.hpp"

int main() {
    if (!bench::readNameFile()) {
        std::perror("NAME.TLQ");
        return 1;
    }
    return 0;
}
