// The benchmark's yardstick on Windows: what crash_safe_floor does, in Win32 calls. Copies the
// four files (entry, index, name, latest) of the working directory to temporaries in 64 KiB
// blocks and flushes each; writes a small commit record and flushes it; renames the four
// temporaries over their originals, each rename written through; removes the record.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

const wchar_t* const names[] = {L"TAMBERL", L"INDEX", L"NAME", L"LATEST"};
constexpr const wchar_t* commitRecord = L"TLQSORT.JNL";

bool copyAndFlush(const std::wstring& from, const std::wstring& to) {
    const HANDLE in = CreateFileW(from.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    const HANDLE out = CreateFileW(to.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
    if (in == INVALID_HANDLE_VALUE || out == INVALID_HANDLE_VALUE) {
        return false;
    }
    static char buffer[1 << 16];
    DWORD got = 0;
    while (ReadFile(in, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        DWORD put = 0;
        if (!WriteFile(out, buffer, got, &put, nullptr) || put != got) {
            return false;
        }
    }
    return FlushFileBuffers(out) && CloseHandle(out) && CloseHandle(in);
}

// What a commit record holds: for each file, its size and two 128-bit checksums.
bool writeCommitRecord() {
    char record[4 * (8 + 16 + 16)] = {};
    const HANDLE out = CreateFileW(commitRecord, GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD put = 0;
    return out != INVALID_HANDLE_VALUE && WriteFile(out, record, sizeof record, &put, nullptr) &&
           put == sizeof record && FlushFileBuffers(out) && CloseHandle(out);
}

}  // namespace

int main() {
    for (const std::wstring name : names) {
        if (!copyAndFlush(name + L".TLQ", name + L".TMP")) {
            std::fprintf(stderr, "cannot copy %ls: error %lu\n", name.c_str(), GetLastError());
            return 1;
        }
    }
    if (!writeCommitRecord()) {
        std::fprintf(stderr, "cannot write the commit record: error %lu\n", GetLastError());
        return 1;
    }
    for (const std::wstring name : names) {
        if (!MoveFileExW((name + L".TMP").c_str(), (name + L".TLQ").c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            std::fprintf(stderr, "cannot rename %ls: error %lu\n", name.c_str(), GetLastError());
            return 1;
        }
    }
    if (!DeleteFileW(commitRecord)) {
        std::fprintf(stderr, "cannot remove the commit record: error %lu\n", GetLastError());
        return 1;
    }
    return 0;
}
