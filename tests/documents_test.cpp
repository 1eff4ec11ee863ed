#include <fstream>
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

std::string textOf(const std::string& file) {
    std::string text;
    for (const std::string& line : linesOf(file)) {
        text += line + "\n";
    }
    return text;
}

// The rows "| number | text |" of the README's table under the given header line.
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

Rows failureCodes() {
    Rows rows;
    for (const FailureCodeMeaning& row : failureCodeMeanings) {
        rows.emplace_back(std::to_string(numberOf(row.code)), std::string(row.meaning));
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
    EXPECT_EQ(readmeTable("| code | cause |"), failureCodes());
    EXPECT_EQ(readmeTable("| stage | step |"), stages());
}

TEST(DocumentsTest, TheManualGivesEveryFailureCodeAndStageAsTheProgramDoes) {
    EXPECT_EQ(manualList(".SH FAILURE CODES"), failureCodes());
    EXPECT_EQ(manualList("The stage in a log entry tells where the run failed:"), stages());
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
        const std::string text = textOf(document);
        EXPECT_THAT(text, ::testing::HasSubstr(notice)) << document;
        EXPECT_THAT(text, ::testing::HasSubstr("MIT License")) << document;
    }
}

}  // namespace
}  // namespace tlq
