#include "driver/run.hpp"

int main() {
    return tlq::runInWorkingDirectory();
}
