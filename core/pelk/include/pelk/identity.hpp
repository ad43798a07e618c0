#pragma once
// Engine identities stamped into receipts and reports.
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace pelk::identity {

struct Engine {
    std::string name;
    std::string version;  // "major.minor.patch"
    std::string commit;   // 40 lower-case hexadecimal digits

    // {commit, name, version}
    nlohmann::json to_json() const;
    friend bool operator==(const Engine&, const Engine&) = default;

    // The identities of this build: "pelk" (the core), "pelkrender", "pelkxl",
    // "pelkdocx", "pelkppt", "pelkpdf".
    static Engine named(std::string_view name);
};

inline Engine core() { return Engine::named("pelk"); }

}  // namespace pelk::identity
