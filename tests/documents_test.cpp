#include <algorithm>
#include <cctype>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "errlog/failure_words.hpp"
#include "errlog/stages.hpp"
#include "platform/failure_codes.hpp"

namespace tlq {
namespace {

using ::testing::HasSubstr;
using Rows = std::vector<std::pair<std::string, std::string>>;

std::vector<std::string> linesOf(const std::string& file) {
    std::ifstream in(std::string(TLQ_SOURCE_DIR) + "/" + file);
    EXPECT_TRUE(in) << "cannot read " << file;
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The rows "| number | text | ... |" of the README's table under the given header line, each
// cell after the number joined to the next by " | ".
Rows readmeTable(const std::string& header) {
    const std::vector<std::string> lines = linesOf("README.md");
    Rows rows;
    std::size_t i = 0;
    while (i < lines.size() && lines[i] != header) {
        ++i;
    }
    for (i += 2; i < lines.size() && lines[i].starts_with("| "); ++i) {
        const std::string& line = lines[i];
        const std::size_t bar = line.find(" | ");
        rows.emplace_back(line.substr(2, bar - 2), line.substr(bar + 3, line.size() - bar - 5));
    }
    return rows;
}

// The pairs ".B number" and text of the manual's list that follows the given line.
Rows manualList(const std::string& after) {
    const std::vector<std::string> lines = linesOf("man/tlqsort.1");
    Rows rows;
    std::size_t i = 0;
    while (i < lines.size() && lines[i] != after) {
        ++i;
    }
    for (++i; i < lines.size() && lines[i] != ".PD"; ++i) {
        if (lines[i].starts_with(".B ") && i + 1 < lines.size()) {
            rows.emplace_back(lines[i].substr(3), lines[i + 1]);
        }
    }
    return rows;
}

// Each code with the texts the given one of its columns holds, in the table's order.
Rows failureCodes(const std::function<std::string(const FailureCodeMeaning&)>& column) {
    Rows rows;
    for (const FailureCodeMeaning& row : failureCodeMeanings) {
        rows.emplace_back(std::to_string(numberOf(row.code)), column(row));
    }
    return rows;
}

std::string causeAndRemedy(const FailureCodeMeaning& row) {
    return std::string(row.meaning) + " | " + std::string(row.remedy);
}

std::string remedy(const FailureCodeMeaning& row) {
    return std::string(row.remedy);
}

// As the Windows README gives it: the failure in tlqdump's words, then the remedy.
std::string inWordsAndRemedy(const FailureCodeMeaning& row) {
    std::string text = std::string(row.inWords) + ": " + std::string(row.remedy) + ".";
    text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    return text;
}

// Text as a reader sees it: no markup, one space wherever the lines break.
std::string asRead(const std::string& text) {
    std::string plain = std::regex_replace(text, std::regex(R"(\\-)"), "-");
    plain = std::regex_replace(plain, std::regex(R"(\\&|`)"), "");
    plain = std::regex_replace(plain, std::regex(R"(\s+)"), " ");
    std::transform(plain.begin(), plain.end(), plain.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return plain;
}

std::string wholeText(const std::string& file) {
    std::string text;
    for (const std::string& line : linesOf(file)) {
        text += line + "\n";
    }
    return text;
}

// The list "  CODE  text" of a Windows text's section on failures, each entry's lines joined.
Rows windowsRemedyList(const std::string& file, const std::string& heading) {
    const std::vector<std::string> lines = linesOf(file);
    static const std::regex entry(R"( *([0-9]+) +(.*))");
    Rows rows;
    std::size_t i = 0;
    while (i < lines.size() && lines[i] != heading) {
        ++i;
    }
    for (; i < lines.size() && !lines[i].starts_with("At 881") && !lines[i].starts_with("  At 881");
         ++i) {
        std::smatch parts;
        if (lines[i].starts_with("  ") && !lines[i].starts_with("        ") &&
            std::regex_match(lines[i], parts, entry)) {
            rows.emplace_back(parts[1], parts[2]);
        } else if (!rows.empty() && lines[i].starts_with("        ")) {
            rows.back().second += " " + lines[i].substr(8);
        }
    }
    return rows;
}

Rows stages() {
    Rows rows;
    for (const StageMeaning& row : stageMeanings) {
        rows.emplace_back(std::to_string(static_cast<int>(row.stage)), std::string(row.step));
    }
    return rows;
}

// A code or a stage is one edit in the program; the documents must follow it.
TEST(DocumentsTest, TheReadmeGivesEveryFailureCodeAndStageAsTheProgramDoes) {
    EXPECT_EQ(readmeTable("| code | cause | what to do |"), failureCodes(causeAndRemedy));
    EXPECT_EQ(readmeTable("| stage | step |"), stages());
}

TEST(DocumentsTest, TheManualGivesEveryFailureCodeAndStageAsTheProgramDoes) {
    EXPECT_EQ(manualList(".SH FAILURE CODES"),
              failureCodes([](const FailureCodeMeaning& row) { return std::string(row.meaning); }));
    EXPECT_EQ(manualList(".SH WHAT TO DO AFTER A FAILURE"), failureCodes(remedy));
    EXPECT_EQ(manualList("The stage in a log entry tells where the run failed:"), stages());
}

// One advice everywhere: what a person reads for a code is what tlqdump says for it.
TEST(DocumentsTest, TheWindowsTextsGiveEveryRemedyAsTheProgramDoes) {
    EXPECT_EQ(windowsRemedyList("packaging/windows/README.txt", "What to do after a failure"),
              failureCodes(inWordsAndRemedy));
    EXPECT_EQ(
        windowsRemedyList("packaging/windows/manuals/tlqsort.txt", "WHAT TO DO AFTER A FAILURE"),
        failureCodes(inWordsAndRemedy));
}

// A Windows user has folders, attributes and programs holding files open.
TEST(DocumentsTest, TheWindowsTextsSpeakWindows) {
    static const std::regex elsewhere(
        R"(symbolic link|sticky|\blease|fifo|\([0-9]\)|/dev/|permission bits|\bmode\b|\broot\b)");
    for (const char* document :
         {"packaging/windows/README.txt", "packaging/windows/manuals/tlqsort.txt",
          "packaging/windows/manuals/tlqdump.txt", "packaging/windows/manuals/tlqgen.txt"}) {
        std::smatch found;
        const std::string text = asRead(wholeText(document));
        EXPECT_FALSE(std::regex_search(text, found, elsewhere)) << document << ": " << found.str();
    }
}

// After a failure at 881 the commit record and the temporaries may hold the only copy of the
// new files: every document says not to delete them by hand, and what to do with an old backup.
// A temporary deleted by name is the advice that mixes old files with new ones.
TEST(DocumentsTest, EveryDocumentGivesTheAdviceAfterAFailureAtTheReplacement) {
    static const std::regex temporaryDeletedByName(R"((delete|remove)s? (the )?[a-z]+\.tmp)");
    for (const char* document :
         {"README.md", "man/tlqsort.1", "man/tlqdump.1", "packaging/windows/README.txt",
          "packaging/windows/manuals/tlqsort.txt", "packaging/windows/manuals/tlqdump.txt"}) {
        const std::string text = asRead(wholeText(document));
        EXPECT_THAT(text, HasSubstr(asRead(std::string(adviceAfterAFailureAt881)))) << document;
        EXPECT_FALSE(std::regex_search(text, temporaryDeletedByName)) << document;
    }
}

// The document's words as a person reads them: one space between words, the manual's escaped
// hyphens as hyphens.
std::string wordsOf(const std::string& file) {
    std::string words;
    for (const std::string& line : linesOf(file)) {
        std::istringstream in(line);
        for (std::string word; in >> word;) {
            for (std::size_t at; (at = word.find("\\-")) != std::string::npos;) {
                word.erase(at, 1);
            }
            words += word + " ";
        }
    }
    return words;
}

// Each document shows the line a failed run leaves on standard error as the run prints it, from
// the tables of codes and stages.
TEST(DocumentsTest, EachDocumentShowsTheLineAFailedRunPrintsAsTheProgramDoes) {
    const std::string line =
        failureNotice(numberOf(FailureCode::diskFull), static_cast<int>(Stage::rewrite));
    for (const char* document : {"README.md", "man/tlqsort.1", "packaging/windows/README.txt"}) {
        EXPECT_NE(wordsOf(document).find(line), std::string::npos) << document << " lacks " << line;
    }
}

// The licence's notice is one line of LICENSE; the documents a user reads repeat it.
TEST(DocumentsTest, TheReadmeAndTheManualsGiveTheLicenceAndItsNotice) {
    const std::vector<std::string> licence = linesOf("LICENSE");
    ASSERT_GE(licence.size(), 3u);
    ASSERT_EQ(licence[0], "MIT License");
    const std::string& notice = licence[2];
    ASSERT_TRUE(notice.starts_with("Copyright (c) ")) << notice;
    for (const char* document : {"README.md", "man/tlqsort.1", "man/tlqdump.1", "man/tlqgen.1"}) {
        const std::string text = wholeText(document);
        EXPECT_THAT(text, HasSubstr(notice)) << document;
        EXPECT_THAT(text, HasSubstr("MIT License")) << document;
    }
}

}  // namespace
}  // namespace tlq
