#pragma once
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "pelk/request.hpp"

namespace pelk_test {

// Reads request text; a parse failure of the text itself fails the test.
inline std::expected<pelk::request::Request, pelk::request::UsageError> read(const std::string& text) {
    auto doc = pelk::request::parse_document(text);
    EXPECT_TRUE(doc.has_value()) << text << "\n" << (doc ? "" : doc.error().message);
    if (!doc) return std::unexpected(doc.error());
    return pelk::request::Request::from_json(*doc);
}

// A whole document of `verb` with `inputs`, `options` and further top-level members (JSON texts).
inline std::string doc(const std::string& verb, const std::string& options,
                       const std::string& inputs = R"([{"path":"in.docx"}])", const std::string& extra = "") {
    std::string t = R"({"contract_version":"v1","document_kind":"request","verb":")" + verb + R"(","inputs":)" + inputs +
                    R"(,"output_dir":"out","options":)" + options;
    if (!extra.empty()) t += "," + extra;
    return t + "}";
}

struct Refusal {
    std::string text;
    std::string message;
    std::string argument;
};

inline void expect_refusals(const std::vector<Refusal>& cases) {
    for (const Refusal& c : cases) {
        auto r = read(c.text);
        if (r.has_value()) {
            ADD_FAILURE() << "accepted: " << c.text;
            continue;
        }
        EXPECT_EQ(r.error().message, c.message) << c.text;
        EXPECT_EQ(r.error().argument, c.argument) << c.text;
    }
}

inline void expect_accepted(const std::vector<std::string>& texts) {
    for (const std::string& t : texts) {
        auto r = read(t);
        EXPECT_TRUE(r.has_value()) << t << "\n" << (r ? "" : r.error().message);
    }
}

}  // namespace pelk_test
