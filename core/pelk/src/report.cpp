#include "pelk/report.hpp"

#include <nlohmann/json.hpp>

#include "base/debug_text.hpp"
#include "base/utf8.hpp"
#include "pelk/members.hpp"

namespace pelk::exec::report {

using nlohmann::json;
using pelkrender_adapters::engine::Record;

ErrorMessage ErrorMessage::of(const Failure& f) {
    return ErrorMessage{std::string(f.code), f.message, f.argument, f.path};
}

json errors_json(std::span<const ErrorMessage> errors) {
    json list = json::array();
    for (const ErrorMessage& e : errors) {
        json item = {{"code", e.code}, {"message", e.message}};
        if (e.argument) item["argument"] = *e.argument;
        if (e.path) item["path"] = *e.path;
        list.push_back(std::move(item));
    }
    return list;
}

json errors_json(std::span<const Failure> failures) {
    std::vector<ErrorMessage> errors;
    errors.reserve(failures.size());
    for (const Failure& f : failures) errors.push_back(ErrorMessage::of(f));
    return errors_json(errors);
}

std::string debug_text(std::span<const ErrorMessage> errors) {
    auto optional = [](const std::optional<std::string>& v) { return v ? base::debug_quoted(*v) : std::string("none"); };
    std::string out = "[";
    for (std::size_t i = 0; i < errors.size(); ++i) {
        const ErrorMessage& e = errors[i];
        if (i) out += ", ";
        out += "ErrorMessage { code: " + base::debug_quoted(e.code) + ", message: " + base::debug_quoted(e.message) +
               ", argument: " + optional(e.argument) + ", path: " + optional(e.path) + " }";
    }
    return out + "]";
}

json omissions_json(std::span<const Record> records) {
    json list = json::array();
    for (const Record& r : records) {
        json item = {{"locator", r.locator},
                     {"kind", r.kind},
                     {"reason", r.reason},
                     {"severity", std::string(base::wire::name(r.severity))}};
        if (r.page) item["page"] = *r.page;
        list.push_back(std::move(item));
    }
    return list;
}

std::string output_path_text(const std::filesystem::path& output_dir, std::string_view file_name) {
    return base::utf8::lossy((output_dir / std::filesystem::path(std::string(file_name))).native());
}

OutputSummary summarize(const std::filesystem::path& output_dir, std::string_view file_name, bool to_stdout,
                        std::span<const Record> omissions, std::span<const Record> approximations,
                        std::span<const pelkrender_adapters::engine::FontSubstitution> font_substitutions) {
    OutputSummary s;
    s.path = to_stdout ? std::string("-") : output_path_text(output_dir, file_name);
    s.omitted = omissions.size();
    for (const Record& r : omissions)
        if (r.severity == pelkrender_adapters::engine::Severity::Error) ++s.omitted_errors;
    s.approximated = approximations.size();
    s.font_substitutions = font_substitutions.size();
    return s;
}

json summary_json(const OutputSummary& s) {
    return json{{"path", s.path},
                {"omitted", s.omitted},
                {"omitted_errors", s.omitted_errors},
                {"approximated", s.approximated},
                {"font_substitutions", s.font_substitutions}};
}

std::optional<OutputSummary> read_summary_item(const json& item) {
    if (!item.is_object()) return std::nullopt;
    auto path = item.find("path");
    if (path == item.end() || !path->is_string()) return std::nullopt;
    OutputSummary s;
    s.path = path->get<std::string>();
    for (auto [name, slot] : {std::pair{"omitted", &s.omitted},
                              {"omitted_errors", &s.omitted_errors},
                              {"approximated", &s.approximated},
                              {"font_substitutions", &s.font_substitutions}}) {
        auto it = item.find(name);
        if (it == item.end()) return std::nullopt;
        auto n = request::as_unsigned(*it);
        if (!n) return std::nullopt;
        *slot = *n;
    }
    return s;
}

std::optional<ErrorMessage> read_error_item(const json& item) {
    if (!item.is_object()) return std::nullopt;
    auto code = item.find("code");
    auto message = item.find("message");
    if (code == item.end() || !code->is_string() || message == item.end() || !message->is_string()) return std::nullopt;
    ErrorMessage e{code->get<std::string>(), message->get<std::string>(), std::nullopt, std::nullopt};
    if (auto a = item.find("argument"); a != item.end() && a->is_string()) e.argument = a->get<std::string>();
    if (auto p = item.find("path"); p != item.end() && p->is_string()) e.path = p->get<std::string>();
    return e;
}

Failure malformed_result() {
    return Failure::make("the session worker sent a malformed result", "internal-error", status::kInternal);
}

}  // namespace pelk::exec::report
