// The smallest C++ program, built like tlqsort: the benchmark's floor for resident memory.
int main() {
    return 0;
}
