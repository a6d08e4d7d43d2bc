// The operations the public interfaces declare, read from the headers in Interface/ when a test
// runs, so that a relation test judges an operation added later too.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace ZelTest {

// The operations declared in Interface/*.h, as "Interface::Operation" (overloads once).
inline std::set<std::string> InterfaceOperations() {
    const std::filesystem::path folder =
        std::filesystem::path(ZEL_TESTS_SOURCE_DIR).parent_path() / "Interface";
    std::vector<std::filesystem::path> headers;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().extension() == ".h")
            headers.push_back(entry.path());
    std::sort(headers.begin(), headers.end());
    const std::regex classLine(R"(^\s*(?:class|struct)\s+(\w+)\b[^;]*$)");
    const std::regex operation(R"(\bvirtual\s+(?!~)[^;(]*?\b(\w+)\s*\()");
    std::set<std::string> operations;
    for (const auto& header : headers) {
        std::ifstream in(header);
        std::string line, current;
        std::smatch match;
        while (std::getline(in, line)) {
            if (std::regex_search(line, match, classLine))
                current = match[1];
            else if (!current.empty() && std::regex_search(line, match, operation))
                operations.insert(current + "::" + std::string(match[1]));
        }
    }
    return operations;
}

// What a relation test says of the declared operations it asks about (asks, all when empty): each
// is a row of its own (rows) or listed with the reason it is not (reasons), never both; and every
// row and reason names a declared operation. The texts follow the operation's name in a failure.
struct OperationJudgement {
    std::function<bool(const std::string&)> asks;
    std::set<std::string> rows;
    std::map<std::string, const char*> reasons;
    const char* unjudged;    // neither a row nor listed
    const char* twice;       // a row and listed
    const char* undeclared;  // a row or reason the headers do not declare
};

inline void ExpectEachOperationJudged(const std::set<std::string>& declared,
                                      const OperationJudgement& judged) {
    for (const std::string& operation : declared) {
        if (judged.asks && !judged.asks(operation))
            continue;
        const bool row = judged.rows.count(operation) != 0;
        const bool listed = judged.reasons.count(operation) != 0;
        EXPECT_TRUE(row || listed) << operation << judged.unjudged;
        EXPECT_FALSE(row && listed) << operation << judged.twice;
    }
    for (const std::string& row : judged.rows)
        EXPECT_EQ(declared.count(row), 1u) << row << judged.undeclared;
    for (const auto& [operation, reason] : judged.reasons)
        EXPECT_EQ(declared.count(operation), 1u)
            << operation << " (" << reason << ")" << judged.undeclared;
}

}  // namespace ZelTest
