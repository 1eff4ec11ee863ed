// The Windows programs as a Windows user meets them: folder names beyond the ANSI code page,
// on a console as in a file, paths beyond 260 characters, link counts, and the version and
// manifest each carries.
#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "errlog/exit_status.hpp"
#include "platform/file_system.hpp"
#include "support/console_run.hpp"
#include "support/data_set.hpp"
#include "support/program.hpp"
#include "support/run_helpers.hpp"
#include "support/temp_dir.hpp"

namespace tlq {
namespace {

using namespace test;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

// A path as the programs take it: in UTF-8.
std::string utf8Of(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

const fs::path folder = fs::path(u8"Prøve mappe ünï 名前");

constexpr char nothingToDo[] = "a run has nothing to do\n";

ProgramRun start(const TempDir& dir, const std::string& program,
                 std::vector<std::string> arguments) {
    ProgramOptions options;
    options.program = program;
    options.arguments = std::move(arguments);
    return runProgram(dir, options);
}

// Twenty entries in descending order, one of them blank, in `directory` beneath dir.
void generate(const TempDir& dir, const std::string& directory) {
    const ProgramRun run =
        start(dir, "tlqgen", {"--count", "20", "--blank", "5", "--order", "descending", directory});
    ASSERT_EQ(run.status, 0) << run.errors;
}

void expectSortedByARunIn(const TempDir& dir, const fs::path& directory) {
    const ProgramRun before = start(dir, "tlqdump", {"--check", utf8Of(directory)});
    EXPECT_EQ(before.status, 1) << before.errors;
    EXPECT_THAT(before.output, HasSubstr("in name order (out of order from entry 2 on)"));
    EXPECT_EQ(runWith(*openDirectory(utf8Of(directory))), 0);
    const ProgramRun after = start(dir, "tlqdump", {"--check", utf8Of(directory)});
    EXPECT_EQ(after.status, 0) << after.output << after.errors;
    EXPECT_EQ(after.output, nothingToDo);
}

std::wstring longForm(const fs::path& path) {
    return LR"(\\?\)" + path.wstring();
}

// Directories nested in the scratch directory to a path of more than 320 characters, made and
// removed in the "\\?\" form, so that the test needs no long-path setting of the system.
class LongDirectory {
  public:
    explicit LongDirectory(const TempDir& dir) : top_(dir.path() / name(1)) {
        std::wstring path = dir.path().wstring();
        for (int n = 1; path.size() < 320; ++n) {
            path += L"\\" + name(n);
            EXPECT_TRUE(CreateDirectoryW(longForm(path).c_str(), nullptr)) << GetLastError();
        }
        path_ = path;
    }
    ~LongDirectory() { removeTree(longForm(top_)); }
    LongDirectory(const LongDirectory&) = delete;
    LongDirectory& operator=(const LongDirectory&) = delete;

    const fs::path& path() const { return path_; }

  private:
    // The C++ library's remove_all reaches no path this long, in either form.
    static void removeTree(const std::wstring& path) {
        WIN32_FIND_DATAW item{};
        const HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &item);
        if (search != INVALID_HANDLE_VALUE) {
            do {
                const std::wstring name = item.cFileName;
                if (name == L"." || name == L"..") {
                    continue;
                }
                if ((item.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
                    removeTree(path + L"\\" + name);
                } else {
                    DeleteFileW((path + L"\\" + name).c_str());
                }
            } while (FindNextFileW(search, &item));
            FindClose(search);
        }
        RemoveDirectoryW(path.c_str());
    }

    static std::wstring name(int n) {
        return L"a-directory-name-of-forty-characters-" + std::to_wstring(n);
    }

    fs::path top_;
    fs::path path_;
};

TEST(WindowsProgramsTest, AFolderNamedBeyondTheAnsiCodePageWorksThroughBothTools) {
    TempDir dir;
    generate(dir, utf8Of(folder));
    EXPECT_EQ(fs::file_size(dir.path() / folder / "TAMBERL.TLQ"), 20 * entryLength);

    const ProgramRun listing = start(dir, "tlqdump", {utf8Of(folder)});
    EXPECT_EQ(listing.status, 0) << listing.errors;
    EXPECT_THAT(listing.output, HasSubstr("Directory " + utf8Of(folder) + "\n"));
    EXPECT_THAT(listing.output, HasSubstr("Entries: 20\n"));
    expectSortedByARunIn(dir, dir.path() / folder);
}

// The lines of a program's output as a console shows them: without the spaces to their right,
// and without the empty lines after the last.
std::string asOnAScreen(const std::string& output) {
    std::string screen;
    std::size_t start = 0;
    while (start < output.size()) {
        const std::size_t end = std::min(output.find('\n', start), output.size());
        const std::string_view line(output.data() + start, end - start);
        screen.append(line.substr(0, line.find_last_not_of(' ') + 1)) += '\n';
        start = end + 1;
    }
    while (screen.ends_with("\n\n")) {
        screen.pop_back();
    }
    return screen;
}

std::string withoutSpaces(std::string text) {
    std::erase(text, ' ');
    return text;
}

// A console in its OEM code page shows UTF-8 bytes as other characters ("Prøve" as "Pr├╕ve"
// in 437): on a console the programs show the characters themselves, the folder's and the
// names' decoded from the application's code page, each line whole and as in a file.
TEST(WindowsProgramsTest, AFolderAndNamesBeyondAsciiShowOnAConsoleAsInARedirectedFile) {
    TempDir dir;
    // Letters of one cell each: a console gives a wide letter two.
    const fs::path letters = fs::path(u8"Prøve mappe ünï");
    const std::string shown = utf8Of(letters);
    {
        TempDir source;
        DataSet data;  // "Åberg, Björn" and "Müller, Anna" in 437, out of order
        data.entries = {makeEntry("\x8F"
                                  "berg, Bj\x94rn",
                                  1),
                        makeEntry("M\x81ller, Anna", 2)};
        writeDataSet(source, data);
        fs::copy(source.path(), dir.path() / letters);
    }
    struct Case {
        std::string program;
        std::vector<std::string> arguments;
        std::vector<std::string> shows;  // on the screen and in the file, each on a line
    };
    const Case cases[] = {
        {"tlqdump",
         {shown},
         {"Directory " + shown, "    1  \u00c5berg, Bj\u00f6rn", "    2  M\u00fcller, Anna"}},
        {"tlqdump", {"--check", shown}, {"a run keeps 2 entries in name order"}},
        {"tlqdump", {shown + "\\f\u00f8rst"}, {"f\u00f8rst"}},
        {"tlqdump", {"--codepage", "850", shown, shown}, {"'" + shown + "'"}},
        {"tlqsort", {shown}, {"cd /d \"" + shown + "\""}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.program + " " + test.arguments.back());
        ProgramOptions options;
        options.program = test.program;
        options.arguments = test.arguments;
        const ProgramRun file = runProgram(dir, options);
        const std::optional<ConsoleRun> console = runOnConsole(dir, options);
        if (!console) {
            GTEST_SKIP() << noPseudoConsole;
        }
        EXPECT_EQ(console->status, file.status);
        // A run writes on one of the two streams only, which a console shows together.
        EXPECT_TRUE(file.output.empty() || file.errors.empty()) << file.output << file.errors;
        EXPECT_EQ(console->screen, asOnAScreen(file.output + file.errors));
        for (const std::string& text : test.shows) {
            EXPECT_THAT(file.output + file.errors, HasSubstr(text));
            EXPECT_THAT(console->terminal, HasSubstr(withoutSpaces(text)));
        }
    }
}

// The run reaches the directory by its own calls, in the "\\?\" form, whether or not the
// system allows long paths in the plain form.
TEST(WindowsProgramsTest, TheRunWorksInADirectoryBeyond260CharactersWhateverTheSystemAllows) {
    TempDir dir;
    const LongDirectory deep(dir);
    const fs::path data = deep.path() / "data";
    generate(dir, "data");
    ASSERT_TRUE(MoveFileW(longForm(dir.path() / "data").c_str(), longForm(data).c_str()));

    std::unique_ptr<FileSystem> other = openDirectory(utf8Of(data));
    other->lockDirectory();
    EXPECT_TRUE(directoryLockHeld(utf8Of(data)));
    EXPECT_EQ(runWith(*openDirectory(utf8Of(data))), exit_status::failureLogged);
    other.reset();  // the lock goes
    EXPECT_FALSE(directoryLockHeld(utf8Of(data)));
    EXPECT_EQ(runWith(*openDirectory(utf8Of(data))), exit_status::success);

    ASSERT_TRUE(MoveFileW(longForm(data).c_str(), longForm(dir.path() / "data").c_str()));
    // The failure comes first, then that it is past: mended, or nothing left for a run.
    const ProgramRun check = start(dir, "tlqdump", {"--check", "data"});
    EXPECT_EQ(check.status, 0) << check.output;
    EXPECT_THAT(check.output, ::testing::StartsWith("the last failure, "));
    EXPECT_THAT(check.output, ::testing::EndsWith(nothingToDo));
    EXPECT_EQ(dir.read("data/KORVELT.ERR"), "Error 55 in line 0       ");
}

// The tools reach it through the C++ library, in the plain form, which the system must allow:
// Wine does, and so do Windows 10 and later with long paths enabled.
TEST(WindowsProgramsTest, TheToolsWorkInADirectoryBeyond260CharactersWhereTheSystemAllows) {
    TempDir dir;
    const LongDirectory deep(dir);
    if (GetFileAttributesW(deep.path().c_str()) == INVALID_FILE_ATTRIBUTES) {
        GTEST_SKIP() << "the system allows no path of " << deep.path().wstring().size()
                     << " characters in the plain form";
    }
    const fs::path data = deep.path() / "data";
    generate(dir, utf8Of(data));
    expectSortedByARunIn(dir, data);
    ASSERT_TRUE(CreateHardLinkW(longForm(data / "INDEX.BAK").c_str(),
                                longForm(data / "INDEX.TLQ").c_str(), nullptr));
    EXPECT_THAT(start(dir, "tlqdump", {"--check", utf8Of(data)}).output,
                HasSubstr("INDEX.TLQ has 2 names (hard links)"));
}
// A working directory that long needs a system that allows it: Windows 10 and later with long
// paths enabled do, for a program that declares itself aware of them.
TEST(WindowsProgramsTest, AWorkingDirectoryBeyond260CharactersWorksWhereTheSystemAllowsOne) {
    TempDir dir;
    const LongDirectory deep(dir);
    const fs::path data = deep.path() / "data";
    generate(dir, "data");
    ASSERT_TRUE(MoveFileW(longForm(dir.path() / "data").c_str(), longForm(data).c_str()));
    if (!SetCurrentDirectoryW(data.c_str())) {
        GTEST_SKIP() << "the system allows no working directory of " << data.wstring().size()
                     << " characters (Windows error " << GetLastError() << ")";
    }
    const int status = runWith(*openDirectory("."));
    SetCurrentDirectoryW(dir.path().c_str());
    EXPECT_EQ(status, exit_status::success);
    ASSERT_TRUE(MoveFileW(longForm(data).c_str(), longForm(dir.path() / "data").c_str()));
    EXPECT_EQ(start(dir, "tlqdump", {"--check", "data"}).output, nothingToDo);
}

std::wstring versionValue(const std::vector<char>& info, const std::wstring& name) {
    void* value = nullptr;
    UINT length = 0;
    const std::wstring key = L"\\StringFileInfo\\040904B0\\" + name;
    if (!VerQueryValueW(info.data(), key.c_str(), &value, &length) || length == 0) {
        return L"(none)";
    }
    return std::wstring(static_cast<const wchar_t*>(value));
}

std::string manifestOf(const fs::path& file) {
    const HMODULE module = LoadLibraryExW(
        file.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (module == nullptr) {
        return "(cannot load " + file.string() + ")";
    }
    std::string text = "(no manifest)";  // resource 1 of type 24, RT_MANIFEST
    if (const HRSRC resource = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24))) {
        const char* bytes = static_cast<const char*>(LockResource(LoadResource(module, resource)));
        text.assign(bytes, SizeofResource(module, resource));
    }
    FreeLibrary(module);
    return text;
}

TEST(WindowsProgramsTest, EachProgramCarriesTheVersionItsDescriptionAndTheManifest) {
    const fs::path version(TLQ_VERSION);
    for (const std::string program : {"tlqsort", "tlqdump", "tlqgen"}) {
        SCOPED_TRACE(program);
        const fs::path file = programFile(program);
        DWORD ignored = 0;
        const DWORD size = GetFileVersionInfoSizeW(file.c_str(), &ignored);
        ASSERT_NE(size, 0u) << "no version resource";
        std::vector<char> info(size);
        ASSERT_TRUE(GetFileVersionInfoW(file.c_str(), 0, size, info.data()));
        void* fixed = nullptr;
        UINT length = 0;
        ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", &fixed, &length));
        const auto* numbers = static_cast<const VS_FIXEDFILEINFO*>(fixed);
        EXPECT_EQ(std::to_string(HIWORD(numbers->dwFileVersionMS)) + "." +
                      std::to_string(LOWORD(numbers->dwFileVersionMS)) + "." +
                      std::to_string(HIWORD(numbers->dwFileVersionLS)),
                  TLQ_VERSION);
        EXPECT_EQ(versionValue(info, L"ProductName"), L"tlqsort");
        EXPECT_EQ(versionValue(info, L"FileVersion"), version.wstring());
        EXPECT_EQ(versionValue(info, L"ProductVersion"), version.wstring());
        EXPECT_EQ(versionValue(info, L"OriginalFilename"), file.filename().wstring());
        EXPECT_THAT(versionValue(info, L"FileDescription"), HasSubstr(L"Tamberlund"));

        const std::string manifest = manifestOf(file);
        EXPECT_THAT(manifest, HasSubstr(">true</longPathAware>"));
        EXPECT_THAT(manifest, HasSubstr(">UTF-8</activeCodePage>"));
    }
}

}  // namespace
}  // namespace tlq
