// The operations the public interfaces declare, read from the headers in Interface/ when a test
// runs, so that a relation test judges an operation added later too.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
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

}  // namespace ZelTest
